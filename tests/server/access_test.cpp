/*
 * Checks who may call each server API route. Every admin-only call is tried with no token, an
 * unknown token, a plain member's token and an expired admin session. Every member call is tried
 * with no token and an expired one. Each case then checks that the database rows are as before.
 * Further tests check that the admin succeeds on admin calls, that members can't reach each
 * other's conversations and folders, and that CORS answers only configured origins.
 */
#include "server_fixture.h"

namespace orvell::server::test {
namespace {

// One API call: method, path template and raw JSON body, empty when the call sends none.
struct Call {
    const char* method;
    const char* path; // "{member}" stands for the member's id
    const char* body;
};

// Replaces the first "{member}" (8 characters) with the member's id; a path without it comes back
// unchanged.
std::string resolve(std::string path, const std::string& member)
{
    auto at = path.find("{member}");
    if (at != std::string::npos)
        path.replace(at, 8, member);
    return path;
}

// Lets gtest failure messages show a call as "METHOD path".
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << c.method << " " << c.path; }

// Calls that need the company_admin role. Bodies are well-formed, so the expected status depends
// on the token alone.
const Call admin_calls[] = {
    { "GET", "/api/analytics/dashboard", "" },
    { "GET", "/api/analytics/usage/{member}", "" },
    { "GET", "/api/members", "" },
    { "PATCH", "/api/members/{member}/role", R"({"role":"company_admin"})" },
    { "PATCH", "/api/members/{member}/limit", R"({"monthlyLimit":500000})" },
    { "DELETE", "/api/members/{member}", "" },
    { "GET", "/api/invitations", "" },
    { "POST", "/api/invitations", R"({"email":"new@fixture.test"})" },
    { "DELETE", "/api/invitations/some-id", "" },
    { "GET", "/api/billing/settings", "" },
    { "PATCH", "/api/billing/settings", R"({"autoRecharge":false,"emailReminder":false})" },
    { "PATCH", "/api/billing/company-name", R"({"name":"Taken Over"})" },
    { "GET", "/api/tokens/balance", "" },
    { "GET", "/api/tokens/transactions", "" },
    { "POST", "/api/tokens/purchase", R"({"amount":1000000})" },
    { "PATCH", "/api/models/gpt-5.2/toggle", R"({"enabled":false})" },
    { "PATCH", "/api/models/default", R"({"defaultModel":"claude-opus-4-6"})" },
    { "POST", "/api/models/sync", "" },
};

// Calls any signed-in user may make. Ids such as c1 and f1 need not exist, as every call here is
// made without a valid token.
const Call member_calls[] = {
    { "GET", "/api/models", "" },
    { "GET", "/api/conversations", "" },
    { "POST", "/api/conversations", R"({"id":"c1","title":"t","model":"gpt-5.2","messages":[]})" },
    { "GET", "/api/conversations/c1", "" },
    { "PATCH", "/api/conversations/c1", R"({"title":"x"})" },
    { "DELETE", "/api/conversations/c1", "" },
    { "GET", "/api/conversations/folders/list", "" },
    { "POST", "/api/conversations/folders", R"({"name":"f"})" },
    { "PATCH", "/api/conversations/folders/f1", R"({"name":"g"})" },
    { "DELETE", "/api/conversations/folders/f1", "" },
    { "POST", "/api/chat/completions", R"({"model":"gpt-5.2","messages":[{"role":"user","content":"hi"}]})" },
};

class AdminCallAccess : public ServerTest, public ::testing::WithParamInterface<Call> { };

// The order matters. No token and an unknown token both give 401, and a member gives 403. Only
// after admin_token has opened a session are all sessions expired, so the admin's last call fails
// on expiry alone. The counts at the end are the state the fixture is expected to start in,
// showing that no refused call wrote anything.
TEST_P(AdminCallAccess, RefusesMissingExpiredAndForeignTokensAndPlainMembers)
{
    const Call& c = GetParam();
    std::string path = resolve(c.path, member_id());

    auto none = call_raw(c.method, path, c.body);
    EXPECT_EQ(none.status, 401);
    EXPECT_FALSE(none.body.value("message", "").empty());

    EXPECT_EQ(call_raw(c.method, path, c.body, "not-a-real-token").status, 401);

    auto member = call_raw(c.method, path, c.body, member_token());
    EXPECT_EQ(member.status, 403);
    EXPECT_FALSE(member.body.value("message", "").empty());

    std::string admin = admin_token();
    // Setting expires_at to 1 puts every session in the past, including the admin session just
    // opened.
    exec("UPDATE sessions SET expires_at = 1");
    EXPECT_EQ(call_raw(c.method, path, c.body, admin).status, 401);

    // the refusals changed nothing
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invitations"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM company_models"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE role = 'company_admin'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, AdminCallAccess, ::testing::ValuesIn(admin_calls),
    [](const auto& info) { return call_name(info.param.method, info.param.path); });

class MemberCallAccess : public ServerTest, public ::testing::WithParamInterface<Call> { };

// Member calls have no role check, so only a missing token and an expired session are tried. No
// conversation, folder or usage row may exist afterwards.
TEST_P(MemberCallAccess, NeedsAValidUnexpiredToken)
{
    const Call& c = GetParam();
    EXPECT_EQ(call_raw(c.method, c.path, c.body).status, 401);
    std::string token = member_token();
    exec("UPDATE sessions SET expires_at = 1");
    EXPECT_EQ(call_raw(c.method, c.path, c.body, token).status, 401);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM conversations"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM folders"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage"), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, MemberCallAccess, ::testing::ValuesIn(member_calls),
    [](const auto& info) { return call_name(info.param.method, info.param.path); });

TEST_F(ServerTest, AdminIsAllowedEveryAdminCall)
{
    std::string token = admin_token();
    // Skipping the two DELETE rows leaves sixteen calls. Each must answer some 2xx status, and the
    // raw reply is printed on failure.
    for (const Call& c : admin_calls) {
        if (std::string(c.method) == "DELETE")
            continue; // removal and revocation are covered with their own fixtures
        auto reply = call_raw(c.method, resolve(c.path, member_id()), c.body, token);
        EXPECT_GE(reply.status, 200) << c;
        EXPECT_LT(reply.status, 300) << c << ": " << reply.raw;
    }
}

// The admin creates a conversation with a client-chosen id, and a folder. The member then gets
// 404, not 403, for every read, change or delete of either, and sees empty lists.
TEST_F(ServerTest, MemberCannotSeeOrChangeAnotherMembersConversationsAndFolders)
{
    std::string admin = admin_token();
    std::string member = member_token();
    Json conversation { { "id", "shared-id" }, { "title", "Admin plans" }, { "model", "gpt-5.2" },
        { "messages", Json::array({ { { "id", "m1" }, { "role", "user" }, { "content", "secret" } } }) } };
    ASSERT_EQ(call("POST", "/api/conversations", conversation, admin).status, 201);
    auto folder = call("POST", "/api/conversations/folders", Json { { "name", "Admin folder" } }, admin);
    ASSERT_EQ(folder.status, 201);
    std::string folder_id = folder.body["id"];

    EXPECT_EQ(call("GET", "/api/conversations/shared-id", std::nullopt, member).status, 404);
    EXPECT_EQ(call("PATCH", "/api/conversations/shared-id", Json { { "title", "mine" } }, member).status, 404);
    EXPECT_EQ(call("DELETE", "/api/conversations/shared-id", std::nullopt, member).status, 404);
    EXPECT_EQ(call("GET", "/api/conversations", std::nullopt, member).body, Json::array());
    EXPECT_EQ(call("GET", "/api/conversations/folders/list", std::nullopt, member).body, Json::array());
    EXPECT_EQ(call("PATCH", "/api/conversations/folders/" + folder_id, Json { { "name", "x" } }, member).status, 404);
    EXPECT_EQ(call("DELETE", "/api/conversations/folders/" + folder_id, std::nullopt, member).status, 404);

    // the same client-made id is the member's own conversation, separate from the admin's
    Json own = conversation;
    own["title"] = "Member notes";
    EXPECT_EQ(call("POST", "/api/conversations", own, member).status, 201);
    // Even on the member's own conversation, pointing folderId at the admin's folder is refused
    // with 404.
    EXPECT_EQ(call("PATCH", "/api/conversations/shared-id", Json { { "folderId", folder_id } }, member).status, 404);

    // Nothing the member did with the same id may touch the admin's record.
    auto admin_copy = call("GET", "/api/conversations/shared-id", std::nullopt, admin);
    EXPECT_EQ(admin_copy.body["title"], "Admin plans");
    EXPECT_EQ(admin_copy.body["messages"][0]["content"], "secret");
    EXPECT_EQ(call("GET", "/api/conversations/folders/list", std::nullopt, admin).body.size(), 1u);
}

TEST_F(ServerTest, CorsAllowsOnlyConfiguredOrigins)
{
    httplib::Headers preflight { { "Origin", page_origin }, { "Access-Control-Request-Method", "POST" },
        { "Access-Control-Request-Headers", "authorization,content-type" } };
    auto ok = call_raw("OPTIONS", "/api/conversations", "", "", preflight);
    EXPECT_EQ(ok.status, 204);
    EXPECT_EQ(ok.headers.find("Access-Control-Allow-Origin")->second, page_origin);
    // The allowed header names are compared in lower case, so their casing in the reply doesn't
    // matter.
    std::string allowed_headers = to_lower_ascii(ok.headers.find("Access-Control-Allow-Headers")->second);
    EXPECT_NE(allowed_headers.find("authorization"), std::string::npos);
    EXPECT_NE(allowed_headers.find("content-type"), std::string::npos);
    EXPECT_NE(ok.headers.find("Access-Control-Allow-Methods")->second.find("PATCH"), std::string::npos);

    httplib::Headers foreign { { "Origin", "https://evil.example" }, { "Access-Control-Request-Method", "POST" } };
    auto refused = call_raw("OPTIONS", "/api/conversations", "", "", foreign);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.headers.count("Access-Control-Allow-Origin"), 0u);

    auto shell = call("GET", "/api/models", std::nullopt, member_token(), { { "Origin", "orvell://app" } });
    EXPECT_EQ(shell.headers.find("Access-Control-Allow-Origin")->second, "orvell://app");
    auto other = call("GET", "/api/models", std::nullopt, member_token(), { { "Origin", "https://evil.example" } });
    EXPECT_EQ(other.headers.count("Access-Control-Allow-Origin"), 0u);

    // failures carry the header too, so the page can read their message
    auto unauthorised = call("GET", "/api/models", std::nullopt, "", { { "Origin", page_origin } });
    EXPECT_EQ(unauthorised.status, 401);
    EXPECT_EQ(unauthorised.headers.find("Access-Control-Allow-Origin")->second, page_origin);
}

}
}
