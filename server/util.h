#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvell::server {

using Json = nlohmann::json;

// A refusal that reaches the caller as a JSON body {"message": ...} with the given status.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string message)
        : std::runtime_error(std::move(message))
        , m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};

[[noreturn]] inline void fail(int status, std::string message) { throw ApiError(status, std::move(message)); }

std::int64_t now_ms();

// "2026-12-15T04:04:32.123Z"
std::string iso8601(std::int64_t ms);

std::int64_t start_of_utc_day(std::int64_t ms);
// Monday 00:00 UTC of the week holding ms.
std::int64_t start_of_utc_week(std::int64_t ms);
std::int64_t start_of_utc_month(std::int64_t ms);

// Random version 4 UUID in lower-case hyphenated form.
std::string new_uuid();

// 256 random bits as unpadded base64url text.
std::string new_secret_token();

// Hex SHA-256 of the text; what is stored in place of a token.
std::string token_hash(std::string_view token);

std::string trim(std::string_view text);

// "^[^\s@]+@[^\s@]+\.[^\s@]+$"
bool looks_like_email(std::string_view text);

std::string to_lower_ascii(std::string_view text);

// Cuts at most max_code_points code points without splitting a UTF-8 sequence.
std::string utf8_prefix(std::string_view text, std::size_t max_code_points);
std::size_t utf8_length(std::string_view text);

// Deepest nesting of arrays and objects in a JSON text, ignoring string contents.
std::size_t json_nesting_depth(std::string_view text);

// JSON text that never throws on invalid UTF-8.
std::string dump(const Json& value);

}
