/*
 * Declares what the server tests share: the Reply and StreamedReply answer types, call_name for
 * building test names, fixed demo credentials and a page origin for seeding and CORS, and the
 * ServerTest fixture that runs a real server.
 */
#pragma once

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app.h"

namespace orvell::server::test {

struct Reply {
    int status { 0 };
    // Stays default when the answer body was empty; raw always keeps the text.
    Json body;
    std::string raw;
    httplib::Headers headers;
};

// One parsed "data: " line of a streamed reply.
struct StreamedReply {
    // 0 when no HTTP answer arrived at all.
    int status { 0 };
    std::vector<Json> chunks;
    bool body_complete { false }; // the chunked body ended normally
    // Everything received, before it was split into chunks.
    std::string raw;
    std::string text() const;
    bool has_done() const;
    const Json* error_chunk() const;
};

// A readable, stable test name for a call: "PATCH_api_members_member_role".
inline std::string call_name(const char* method, const char* path)
{
    // Skips the leading slash and turns every non-alphanumeric byte into '_', so GET with
    // "/api/models/sync" gives "GET_api_models_sync".
    std::string out = method;
    out += '_';
    for (const char* p = path + 1; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

inline constexpr const char* admin_email = "admin@fixture.test";
inline constexpr const char* admin_password = "admin-pass-1";
inline constexpr const char* member_email = "member@fixture.test";
inline constexpr const char* member_password = "member-pass-1";
inline constexpr const char* page_origin = "http://pages.fixture.test";

// A real server on an ephemeral loopback port over a fresh database with the demo organisation.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Reply call(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt,
        const std::string& token = "", const httplib::Headers& extra = {});
    Reply call_raw(const std::string& method, const std::string& path, const std::string& body,
        const std::string& token = "", const httplib::Headers& extra = {});
    StreamedReply stream(const Json& body, const std::string& token);

    std::string login(const std::string& email, const std::string& password, bool remember = false);
    std::string admin_token();
    std::string member_token();
    std::string member_id();
    std::string admin_id();

    std::int64_t scalar(const std::string& sql, const std::string& arg = "");
    void exec(const std::string& sql, const std::string& arg = "");

    // Hook for subclasses to change the config before the App is created; the default leaves it as
    // it is.
    virtual void adjust(Config&) { }

    std::filesystem::path m_dir;
    std::unique_ptr<App> m_app;
    std::thread m_thread;
    int m_port { 0 };
    // Both tokens start empty and are filled on first use by admin_token and member_token.
    std::string m_admin_token;
    std::string m_member_token;
};

}
