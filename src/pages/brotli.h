#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvell::pages {

// Decompresses one whole Brotli stream. Throws std::runtime_error when the stream is corrupt or
// truncated.
std::string brotli_decompress(std::span<const std::uint8_t> stream);

} // namespace orvell::pages
