/*
 * Small stateless helpers shared by the server. They cover UTC calendar arithmetic on milliseconds
 * since the epoch, random identifiers and tokens from libsodium, SHA-256 hashing of tokens, and
 * byte-level checks on text, UTF-8 and JSON. The calendar functions go through utc_tm and timegm,
 * so they work in UTC whatever the process time zone is.
 */
#include "util.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <sodium.h>

namespace orvell::server {

std::int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static std::tm utc_tm(std::int64_t ms)
{
    // Floors rather than truncates for negative values. For example, -1 ms becomes (-1 - 999) /
    // 1000 = -1 s, the last second before the epoch, rather than second 0.
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm {};
    gmtime_r(&secs, &tm);
    return tm;
}

std::string iso8601(std::int64_t ms)
{
    std::tm tm = utc_tm(ms);
    // Matches the flooring above. For -1 ms, ((-1 % 1000) + 1000) % 1000 = 999, which gives
    // 23:59:59.999.
    int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

static std::int64_t ms_from_utc(std::tm tm)
{
    // timegm reads tm as UTC and normalises its fields. The result is whole seconds, so the day,
    // week and month starts carry no milliseconds.
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

std::int64_t start_of_utc_day(std::int64_t ms)
{
    std::tm tm = utc_tm(ms);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    return ms_from_utc(tm);
}

std::int64_t start_of_utc_week(std::int64_t ms)
{
    std::tm tm = utc_tm(ms);
    // tm_wday counts from Sunday as 0. Adding 6 mod 7 makes Monday 0 and Sunday 6, so a Sunday
    // goes back six days.
    int days_since_monday = (tm.tm_wday + 6) % 7;
    return start_of_utc_day(ms) - static_cast<std::int64_t>(days_since_monday) * 86'400'000;
}

std::int64_t start_of_utc_month(std::int64_t ms)
{
    std::tm tm = utc_tm(ms);
    tm.tm_mday = 1;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    return ms_from_utc(tm);
}

std::string new_uuid()
{
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // Sets the version nibble to 4 and the top two bits of byte 8 to 10, which is the RFC 4122
    // variant.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
        b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string new_secret_token()
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // The macro size includes the terminating NUL, and 32 bytes encode to 43 characters.
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // Wipes the raw random bytes from the stack once they are encoded.
    sodium_memzero(raw, sizeof raw);
    return out;
}

std::string token_hash(std::string_view token)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    // The 32 digest bytes become 64 lower-case hex characters plus a NUL.
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && is_space(text[b]))
        ++b;
    while (e > b && is_space(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

bool looks_like_email(std::string_view text)
{
    auto at = text.find('@');
    // Rejects text with no '@', with '@' as the first character, or with more than one '@'.
    if (at == 0 || at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos)
        return false;
    for (char c : text)
        if (is_space(c))
            return false;
    auto domain = text.substr(at + 1);
    // a dot with at least one character on each side somewhere in the domain
    for (std::size_t i = 1; i + 1 < domain.size(); ++i)
        if (domain[i] == '.')
            return true;
    return false;
}

std::string to_lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string utf8_prefix(std::string_view text, std::size_t max_code_points)
{
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < max_code_points) {
        ++i;
        // Skips continuation bytes (10xxxxxx), so a multi-byte sequence counts as one code point.
        // For "é" (C3 A9), one code point moves i to 2.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        ++count;
    }
    return std::string(text.substr(0, i));
}

std::size_t utf8_length(std::string_view text)
{
    std::size_t count = 0;
    // Counts every byte that is not a continuation byte, so a stray continuation byte is never
    // counted.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::size_t json_nesting_depth(std::string_view text)
{
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        // Brackets inside strings are ignored. escaped remembers a backslash so that \" does not
        // end the string.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
        } else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

std::string dump(const Json& value)
{
    // Writes compact output without ASCII escaping, and replaces invalid UTF-8 instead of
    // throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}
