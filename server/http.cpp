/*
 * Shared helpers for the HTTP routes: JSON responses, bearer-token authentication and checks on
 * fields of JSON request bodies. Authentication and validation report problems by calling fail
 * with a status and a message, and the code after each call relies on fail not returning, so a
 * handler can read its fields one after another and stop at the first bad one. authenticate looks
 * sessions up by the hash of the presented token, matching how sessions are stored.
 */
#include "http.h"

#include <cmath>
#include <cstdio>

namespace orvell::server {

void send_json(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(dump(body), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& message)
{
    send_json(res, status, Json { { "message", message } });
}

void report_internal_error(const httplib::Request& req, const char* what) noexcept
{
    // Logs only the method, the path and the error text, never the request body.
    std::fprintf(stderr, "orvell-server: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), what);
}

CurrentUser authenticate(Context& ctx, const httplib::Request& req)
{
    std::string header = req.get_header_value("Authorization");
    static constexpr std::string_view prefix = "Bearer ";
    // Needs the case-sensitive "Bearer " prefix and at least one character after it; a header that
    // is exactly "Bearer " is refused.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        fail(401, "Authentication required");
    std::string hash = token_hash(std::string_view(header).substr(prefix.size()));
    std::optional<CurrentUser> user = ctx.db.read([&]() -> std::optional<CurrentUser> {
        auto st = ctx.db.prepare(
            "SELECT u.id, u.company_id, u.name, u.email, u.role, c.name FROM sessions s "
            "JOIN users u ON u.id = s.user_id JOIN companies c ON c.id = u.company_id "
            "WHERE s.token_hash = ? AND s.expires_at > ? AND u.status = 'active'");
        // Expiry is compared with the current time, so expired rows are refused without being
        // deleted; users whose status is not 'active' are refused as well.
        st.bind_all(hash, now_ms());
        if (!st.step())
            return std::nullopt;
        return CurrentUser { st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5) };
    });
    if (!user)
        fail(401, "Your session has expired or is not valid. Please sign in again.");
    return *user;
}

CurrentUser require_admin(Context& ctx, const httplib::Request& req)
{
    CurrentUser user = authenticate(ctx, req);
    if (!user.is_admin())
        fail(403, "Only company administrators can do this");
    return user;
}

Json parse_object_body(const httplib::Request& req)
{
    // Depth is checked on the raw text before parsing, so deeply nested input never reaches the
    // parser.
    if (json_nesting_depth(req.body) > 64)
        fail(400, "Request body is nested too deeply");
    // With exceptions off, a parse error yields a discarded value instead of throwing.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded())
        fail(400, "Malformed JSON body");
    if (!body.is_object())
        fail(400, "Request body must be a JSON object");
    return body;
}

static std::string quoted(const char* field) { return std::string("\"") + field + "\""; }

std::string require_string(const Json& body, const char* field, std::size_t max_code_points)
{
    auto it = body.find(field);
    if (it == body.end() || !it->is_string())
        fail(400, quoted(field) + " must be a string");
    const auto& s = it->get_ref<const std::string&>();
    // The limit counts code points, not bytes.
    if (utf8_length(s) > max_code_points)
        fail(400, quoted(field) + " is too long");
    return s;
}

std::optional<std::string> optional_string(const Json& body, const char* field, std::size_t max_code_points)
{
    auto it = body.find(field);
    // An absent field and an explicit null both mean absent; any other non-string value still
    // fails in require_string.
    if (it == body.end() || it->is_null())
        return std::nullopt;
    return require_string(body, field, max_code_points);
}

bool require_bool(const Json& body, const char* field)
{
    auto it = body.find(field);
    if (it == body.end() || !it->is_boolean())
        fail(400, quoted(field) + " must be true or false");
    return it->get<bool>();
}

std::optional<bool> optional_bool(const Json& body, const char* field)
{
    auto it = body.find(field);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    return require_bool(body, field);
}

std::int64_t require_integer(const Json& body, const char* field, std::int64_t min, std::int64_t max)
{
    auto it = body.find(field);
    if (it == body.end())
        fail(400, quoted(field) + " is required");
    std::int64_t value = 0;
    if (it->is_number_integer()) {
        // Unsigned values above max are refused before get<int64_t>, which would turn values over
        // INT64_MAX into negatives.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(max))
            fail(400, quoted(field) + " is out of range");
        value = it->get<std::int64_t>();
    } else if (it->is_number_float()) {
        double d = it->get<double>();
        // 3.0 is taken as 3, while 3.5, NaN, infinity and values outside min..max are refused.
        if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) || d > static_cast<double>(max))
            fail(400, quoted(field) + " must be a whole number in range");
        value = static_cast<std::int64_t>(d);
    } else {
        fail(400, quoted(field) + " must be a number");
    }
    // Catches integers below min, and above max when they came in as signed values.
    if (value < min || value > max)
        fail(400, quoted(field) + " is out of range");
    return value;
}

std::optional<std::int64_t> optional_integer(const Json& body, const char* field, std::int64_t min, std::int64_t max)
{
    auto it = body.find(field);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    return require_integer(body, field, min, max);
}

bool is_valid_id(const std::string& id)
{
    // Allows 1 to 128 bytes with no spaces, control characters, slashes, backslashes, '?', '#' or
    // '%'; bytes from 0x80 up are allowed, so UTF-8 ids pass.
    if (id.empty() || id.size() > 128)
        return false;
    for (unsigned char c : id)
        if (c <= 0x20 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '%' || c == 0x7f)
            return false;
    return true;
}

}
