/*
 * Sends malformed, oddly typed, oversized and randomly mutated request bodies to the JSON
 * endpoints. Each one must be refused with a 4xx status and a JSON message, nothing may be
 * written, and the server must keep answering. One table of endpoints, each with a body it
 * accepts, drives both the parameterized test and the mutation test.
 */
#include <random>

#include "server_fixture.h"

namespace orvell::server::test {
namespace {

// One JSON endpoint: its method, its path, a body it accepts, and whether an admin token is
// needed.
struct Endpoint {
    const char* method;
    const char* path;
    const char* valid_body;
    bool admin;
};

// Lets GoogleTest print a parameter as "METHOD path" in failure output.
void PrintTo(const Endpoint& e, std::ostream* os) { *os << e.method << " " << e.path; }

// The valid bodies also serve as the seeds the mutation test edits.
const Endpoint json_endpoints[] = {
    { "POST", "/api/auth/login", R"({"email":"admin@fixture.test","password":"x","rememberMe":true})", false },
    { "POST", "/api/auth/accept-invite", R"({"token":"t","name":"n","password":"pppppp"})", false },
    { "POST", "/api/conversations", R"({"id":"c","title":"t","model":"m","messages":[{"id":"1","role":"user","content":"x"}],"folderId":null})", false },
    { "PATCH", "/api/conversations/c", R"({"title":"t","model":"m","messages":[],"folderId":null})", false },
    { "POST", "/api/conversations/folders", R"({"name":"f"})", false },
    { "POST", "/api/chat/completions", R"({"model":"gpt-5.2","messages":[{"role":"user","content":"/bench 2"}]})", false },
    { "POST", "/api/invitations", R"({"email":"a@b.co"})", true },
    { "PATCH", "/api/models/gpt-5.2/toggle", R"({"enabled":true})", true },
    { "PATCH", "/api/models/default", R"({"defaultModel":"gpt-5.2"})", true },
    { "PATCH", "/api/billing/settings", R"({"autoRecharge":true,"rechargeThreshold":1000000,"rechargeAmount":5000000,"emailReminder":false,"reminderThreshold":null,"reminderEmail":null})", true },
    { "PATCH", "/api/billing/company-name", R"({"name":"n"})", true },
    { "POST", "/api/tokens/purchase", R"({"amount":1000000,"description":"d"})", true },
};

// These cover empty input, broken syntax, top-level values that are not objects, a lone surrogate
// escape, objects where strings are expected, numbers beyond double and 64-bit integer range, and
// quote-laden strings shaped like SQL.
const char* const hostile_bodies[] = {
    "",
    "{",
    "}",
    "[]",
    "null",
    "42",
    "\"text\"",
    "{\"a\":}",
    "{\"email\":\"\\ud800\"}",
    "{\"name\":\"\xff\xfe\"}",
    "{\"id\":{\"$gt\":\"\"},\"model\":[],\"messages\":{}}",
    "{\"amount\":1e999}",
    "{\"amount\":-9223372036854775809}",
    "{\"monthlyLimit\":18446744073709551615}",
    "{\"email\":\"x'; DROP TABLE users; --@a.bc\",\"password\":\"' OR '1'='1\"}",
};

class HostileBodies : public ServerTest, public ::testing::WithParamInterface<Endpoint> { };

// A clean refusal is a status from 400 to 499 with an object body holding a string message.
void expect_clean_refusal(const Reply& reply, const std::string& what)
{
    EXPECT_GE(reply.status, 400) << what;
    EXPECT_LT(reply.status, 500) << what << ": " << reply.raw;
    EXPECT_TRUE(reply.body.is_object() && reply.body["message"].is_string()) << what << ": " << reply.raw;
}

TEST_P(HostileBodies, AnswerFourHundredsWithAMessageAndWriteNothing)
{
    const Endpoint& e = GetParam();
    std::string token = e.admin ? admin_token() : member_token();
    auto before_users = scalar("SELECT COUNT(*) FROM users");
    auto before_balance = scalar("SELECT token_balance FROM companies");
    for (const char* body : hostile_bodies)
        expect_clean_refusal(call_raw(e.method, e.path, body, token), std::string(e.path) + " <- " + body);

    // 100,000 nested arrays, sent bare and again inside a field, must still draw a clean 4xx
    // refusal.
    std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    expect_clean_refusal(call_raw(e.method, e.path, deep, token), "deep nesting");
    std::string deep_object = "{\"messages\":" + deep + "}";
    expect_clean_refusal(call_raw(e.method, e.path, deep_object, token), "deep nesting in a field");

    // Counts taken after the tokens were fetched must not change, and the tables that start empty
    // must stay empty.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), before_users);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM conversations"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM folders"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invitations"), 0);
    EXPECT_EQ(scalar("SELECT token_balance FROM companies"), before_balance);
    EXPECT_EQ(call("GET", "/api/health").status, 200);
}

// Names each instance from its method and path.
INSTANTIATE_TEST_SUITE_P(Endpoints, HostileBodies, ::testing::ValuesIn(json_endpoints),
    [](const auto& info) { return call_name(info.param.method, info.param.path); });

using HostileInputTest = ServerTest;

TEST_F(HostileInputTest, OversizedBodiesAreRefusedWith413)
{
    // 9u << 20 is 9 × 1,048,576 = 9,437,184 bytes of title.
    std::string huge = "{\"id\":\"big\",\"model\":\"m\",\"title\":\"" + std::string(9u << 20, 'a') + "\"}";
    auto reply = call_raw("POST", "/api/conversations", huge, member_token());
    EXPECT_EQ(reply.status, 413);
    EXPECT_TRUE(reply.body.is_object() && reply.body["message"].is_string()) << reply.raw;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM conversations"), 0);
    EXPECT_EQ(call("GET", "/api/health").status, 200);
}

TEST_F(HostileInputTest, UnknownRoutesAndMethodsAnswerJsonMessages)
{
    // Unknown paths, and known paths called with an unsupported method, both answer 404 with a
    // JSON message.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>> {
             { "GET", "/api/nothing-here" }, { "GET", "/" }, { "DELETE", "/api/models" },
             { "POST", "/api/health" }, { "GET", "/api/releases/latest.json" } }) {
        auto reply = call_raw(method, path, "", member_token());
        EXPECT_EQ(reply.status, 404) << method << " " << path;
        EXPECT_TRUE(reply.body.is_object() && reply.body["message"].is_string()) << reply.raw;
    }
}

// Random byte flips, truncations and insertions on valid bodies: never a 5xx, never a crash.
TEST_F(HostileInputTest, MutatedBodiesNeverFailTheServer)
{
    // A fixed seed makes every run draw the same 400 rounds of edits, so a failing body can be
    // reproduced.
    std::mt19937 rng(20261215);
    std::string admin = admin_token();
    std::string member = member_token();
    // The sizeof noise − 1 used below leaves out the terminator that the string literal adds.
    const char noise[] = "{}[]\",:0123456789.-eE\\ntrufalsxyz\x00\xc3\xa9\xff";
    for (int round = 0; round < 400; ++round) {
        const Endpoint& e = json_endpoints[rng() % std::size(json_endpoints)];
        std::string body = e.valid_body;
        // Each round makes one to four edits. Each edit replaces a byte, erases one to eight bytes
        // (erase stops at the end) or inserts a byte, and the loop stops early if the body becomes
        // empty.
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < edits && !body.empty(); ++i) {
            std::size_t at = rng() % body.size();
            switch (rng() % 3) {
            case 0: body[at] = noise[rng() % (sizeof noise - 1)]; break;
            case 1: body.erase(at, 1 + rng() % 8); break;
            default: body.insert(at, 1, noise[rng() % (sizeof noise - 1)]); break;
            }
        }
        auto reply = call_raw(e.method, e.path, body, e.admin ? admin : member);
        EXPECT_LT(reply.status, 500) << e.path << " <- " << body;
        // The status must be positive as well as below 500.
        EXPECT_GT(reply.status, 0);
        // Edited bodies may still succeed, but any refusal must carry a message.
        if (reply.status >= 400) {
            EXPECT_TRUE(reply.body.is_object() && reply.body.contains("message")) << e.path << " <- " << body;
        }
    }
    EXPECT_EQ(call("GET", "/api/health").status, 200);
}

}
}
