#pragma once

#include <string>
#include <string_view>

namespace orvell::pages {

// Decodes `bytes` as UTF-8 and writes it back as UTF-8, replacing every maximal invalid subpart
// with U+FFFD (the WHATWG decoder's behaviour). Valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

} // namespace orvell::pages
