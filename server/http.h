#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "db.h"
#include "util.h"

namespace orvell::server {

struct Config {
    std::string listen_host { "127.0.0.1" };
    int listen_port { 7001 };
    std::string db_path { "orvell.db" };
    std::vector<std::string> origins;
    std::string tls_host;
    int tls_port { 0 };
    std::string tls_cert;
    std::string tls_key;
    std::string releases_dir;
    bool seed_demo { false };
    int demo_pace_ms { 25 };
    std::size_t workers { 64 };
    std::size_t max_body_bytes { 8u << 20 };
};

struct CurrentUser {
    std::string id;
    std::string company_id;
    std::string name;
    std::string email;
    std::string role;
    std::string company_name;
    bool is_admin() const { return role == "company_admin"; }
};

// What every route file gets: the settings and the database.
struct Context {
    const Config& config;
    Db& db;
    // Set when the server shuts down; streamed replies end early instead of holding the shutdown.
    std::atomic<bool> stopping { false };
};

void send_json(httplib::Response& res, int status, const Json& body);
void send_error(httplib::Response& res, int status, const std::string& message);

void report_internal_error(const httplib::Request& req, const char* what) noexcept;

// Wraps a route so that any failure becomes a JSON answer; nothing escapes to the listener.
template<typename F>
httplib::Server::Handler guarded(F f)
{
    return [f = std::move(f)](const httplib::Request& req, httplib::Response& res) noexcept {
        try {
            f(req, res);
        } catch (const ApiError& e) {
            send_error(res, e.status(), e.what());
        } catch (const Json::exception&) {
            send_error(res, 400, "Invalid request body");
        } catch (const std::exception& e) {
            report_internal_error(req, e.what());
            send_error(res, 500, "Internal server error");
        } catch (...) {
            report_internal_error(req, "unknown exception");
            send_error(res, 500, "Internal server error");
        }
    };
}
// The signed-in member named by the bearer token; 401 otherwise.
CurrentUser authenticate(Context& ctx, const httplib::Request& req);
// The same, refused with 403 unless the member administers the company.
CurrentUser require_admin(Context& ctx, const httplib::Request& req);

// The body as a JSON object; 400 for anything else.
Json parse_object_body(const httplib::Request& req);

std::string require_string(const Json& body, const char* field, std::size_t max_code_points);
std::optional<std::string> optional_string(const Json& body, const char* field, std::size_t max_code_points);
bool require_bool(const Json& body, const char* field);
std::optional<bool> optional_bool(const Json& body, const char* field);
std::int64_t require_integer(const Json& body, const char* field, std::int64_t min, std::int64_t max);
// Absent and null both answer nullopt.
std::optional<std::int64_t> optional_integer(const Json& body, const char* field, std::int64_t min, std::int64_t max);

// An identifier taken from the path or a body: one safe path segment.
bool is_valid_id(const std::string& id);

}
