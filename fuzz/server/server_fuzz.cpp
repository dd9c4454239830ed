// Arbitrary bodies against the backend's JSON calls, through a real server on a loopback port over
// a scratch database. The first byte picks the call, the second the caller; the rest is the body.
// Any 5xx, a dropped connection or a failure without a JSON "message" is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "app.h"

namespace {

using orvell::server::App;
using orvell::server::Json;

// One target of the fuzzer. method is compared as "POST"; anything else is sent as PATCH.
struct Call {
    const char* method;
    std::string path;
};

// Built once and never freed. It holds the running server, one keep-alive client, both callers'
// tokens and the call table that the first byte indexes.
struct Fixture {
    std::unique_ptr<App> app;
    std::unique_ptr<httplib::Client> client;
    std::string admin;
    std::string member;
    std::vector<Call> calls;
};

std::string sign_in(httplib::Client& cli, const char* email, const char* password)
{
    Json body { { "email", email }, { "password", password } };
    auto res = cli.Post("/api/auth/login", body.dump(), "application/json");
    if (!res || res->status != 200)
        std::abort();
    return Json::parse(res->body)["accessToken"];
}

// The first input pays for the whole setup. The process then reuses the same server, database and
// sign-ins for every later input.
Fixture& fixture()
{
    static Fixture* f = [] {
        auto* fx = new Fixture;
        char dir_template[] = "/tmp/orvell-fuzz-server-XXXXXX";
        // Static so the captureless atexit lambda can reach the directory, which is removed with
        // its database when the process exits.
        static std::string dir = mkdtemp(dir_template);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        orvell::server::Config config;
        // Port 0 makes bind_api take a free port and return its number.
        config.listen_port = 0;
        config.db_path = dir + "/fuzz.db";
        config.demo_pace_ms = 0;
        config.workers = 4;
        config.origins = { "http://fuzz.test" };
        fx->app = App::create(config);
        // Set before seed_demo, which takes its accounts from these variables. Fixed passwords let
        // sign_in use them right after.
        setenv("ORVELL_DEMO_ADMIN_EMAIL", "admin@fuzz.test", 1);
        setenv("ORVELL_DEMO_ADMIN_PASSWORD", "admin-fuzz", 1);
        setenv("ORVELL_DEMO_MEMBER_EMAIL", "member@fuzz.test", 1);
        setenv("ORVELL_DEMO_MEMBER_PASSWORD", "member-fuzz", 1);
        std::ostringstream quiet;
        orvell::server::seed_demo(fx->app->db(), quiet);
        int port = fx->app->bind_api();
        // The listener runs on a detached thread. The loop below polls every 2 ms until it is
        // accepting, so the sign-ins never race the start.
        std::thread([fx] { fx->app->api().listen_after_bind(); }).detach();
        while (!fx->app->api().is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        fx->client = std::make_unique<httplib::Client>("127.0.0.1", port);
        fx->client->set_keep_alive(true);
        fx->client->set_tcp_nodelay(true);
        fx->admin = sign_in(*fx->client, "admin@fuzz.test", "admin-fuzz");
        fx->member = sign_in(*fx->client, "member@fuzz.test", "member-fuzz");
        // The member's real id goes into the member routes so those calls reach an existing user
        // instead of always missing.
        std::string member_id = fx->app->db().read([&] {
            auto st = fx->app->db().prepare("SELECT id FROM users WHERE email = 'member@fuzz.test'");
            st.step();
            return st.text(0);
        });
        // Sign-in and accepting an invitation hash passwords on purpose slowly; they are left out.
        fx->calls = {
            { "POST", "/api/conversations" },
            { "PATCH", "/api/conversations/c1" },
            { "POST", "/api/conversations/folders" },
            { "POST", "/api/chat/completions" },
            { "POST", "/api/invitations" },
            { "PATCH", "/api/models/gpt-5.2/toggle" },
            { "PATCH", "/api/models/default" },
            { "PATCH", "/api/billing/settings" },
            { "PATCH", "/api/billing/company-name" },
            { "POST", "/api/tokens/purchase" },
            { "PATCH", "/api/members/" + member_id + "/limit" },
            { "PATCH", "/api/members/" + member_id + "/role" },
        };
        return fx;
    }();
    return *f;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    Fixture& f = fixture();
    // Selected by the first byte modulo the 12 calls. For example, byte 13 gives index 1, PATCH
    // /api/conversations/c1.
    const Call& call = f.calls[data[0] % f.calls.size()];
    // The low bit of the second byte picks the caller: odd means administrator, even means member.
    const std::string& token = (data[1] & 1) ? f.admin : f.member;
    std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    httplib::Headers headers { { "Authorization", "Bearer " + token } };
    auto res = std::string(call.method) == "POST" ? f.client->Post(call.path, headers, body, "application/json")
                                                   : f.client->Patch(call.path, headers, body, "application/json");
    // No response at all means the connection dropped or failed.
    if (!res)
        __builtin_trap();
    if (res->status >= 500)
        __builtin_trap();
    if (res->status >= 400) {
        // Parsed without exceptions. Text that is not JSON yields a discarded value, which is not
        // an object and so traps.
        Json reply = Json::parse(res->body, nullptr, false);
        if (!reply.is_object() || !reply.contains("message") || !reply["message"].is_string())
            __builtin_trap();
    }
    return 0;
}
