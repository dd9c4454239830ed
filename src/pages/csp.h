#pragma once

#include "pages/page_store.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvell::pages {

// Replaces every occurrence of `placeholder` in `page` by a fresh nonce from `next_nonce` and
// returns the "'nonce-…'" source of each replacement in order.
std::vector<std::string> replace_nonce_placeholders(std::string& page, std::string_view placeholder,
                                                    const std::function<std::uint64_t()>& next_nonce);

// Appends `sources` to `directive`, creating the directive and giving it 'self' first when it
// lacks them. Does nothing when `sources` is empty.
void widen(Policy& policy, std::string_view directive, const std::vector<std::string>& sources);

// "directive source source; directive source …"
std::string to_header(const Policy& policy);

// A random 64-bit number from the system's cryptographic random source.
std::uint64_t random_nonce();

} // namespace orvell::pages
