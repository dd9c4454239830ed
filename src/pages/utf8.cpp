/*
 * Validates and repairs UTF-8 with one scanner, sequence_length, which both public functions
 * share. is_valid_utf8 stops at the first bad sequence, while utf8_lossy swaps each bad run for
 * U+FFFD and keeps going.
 */
#include "pages/utf8.h"

#include <cstdint>

namespace orvell::pages {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the number of bytes of the
// maximal subpart that must be replaced by one U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;

    std::size_t need;
    // Only the first continuation byte gets a narrowed range. After E0 it starts at A0 and after
    // F0 at 90, excluding overlong forms; after ED it ends at 9F, excluding surrogates; after F4
    // it ends at 8F, staying within U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        // Covers C0, C1, F5 to FF and a continuation byte with no lead.
        bad = 1;
        return 0;
    }

    std::size_t k = 1;
    for (; k <= need; ++k) {
        // `bad` counts the lead plus the continuation bytes accepted so far. "E2 82" at the end
        // gives 2, one U+FFFD for both, while "E2 41" gives 1 and the "A" is decoded next.
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        std::uint8_t b = byte(i + k);
        if (b < lo || b > hi) {
            bad = k;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

} // namespace

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = sequence_length(bytes, i, bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(replacement);
            // `bad` is at least 1 here, so the loop always advances.
            i += bad;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

} // namespace orvell::pages
