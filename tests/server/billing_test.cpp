/*
 * Exercises the company-admin billing and member endpoints through the test server: the billing
 * settings, the company name, and member role, limit and removal. Each test takes fresh tokens
 * from the fixture, changes state with PATCH or DELETE, then reads it back through GET or a fresh
 * sign-in. A write counts as done only once another endpoint shows it.
 */
#include "server_fixture.h"

namespace orvell::server::test {
namespace {

using BillingTest = ServerTest;

// Settings are written under one set of names (rechargeThreshold, rechargeAmount) and read back
// under another (autoRechargeThreshold, autoRechargeAmount). Both sets are pinned here, so a
// rename on either side fails the test.
TEST_F(BillingTest, SettingsAreReadWithTheirAnswerNamesAndChangedWithTheChangeNames)
{
    std::string admin = admin_token();
    auto initial = call("GET", "/api/billing/settings", std::nullopt, admin).body;
    EXPECT_EQ(initial["plan"], "Business");
    EXPECT_EQ(initial["vatRate"], 2100);
    EXPECT_TRUE(initial["autoRechargeThreshold"].is_null());
    EXPECT_TRUE(initial["autoRechargeAmount"].is_null());

    // Turning auto-recharge on sends both amounts, while the reminder fields go as null because
    // the email reminder is off.
    Json on { { "autoRecharge", true }, { "rechargeThreshold", 1'234'567 }, { "rechargeAmount", 5'000'000 },
        { "emailReminder", false }, { "reminderThreshold", nullptr }, { "reminderEmail", nullptr } };
    ASSERT_EQ(call("PATCH", "/api/billing/settings", on, admin).status, 200);
    auto read = call("GET", "/api/billing/settings", std::nullopt, admin).body;
    EXPECT_EQ(read["autoRechargeThreshold"], 1'234'567);
    EXPECT_EQ(read["autoRechargeAmount"], 5'000'000);

    // This is the reverse switch: with auto-recharge off its two amounts are sent as null and must
    // read back as null, while the reminder fields now carry values.
    Json off { { "autoRecharge", false }, { "rechargeThreshold", nullptr }, { "rechargeAmount", nullptr },
        { "emailReminder", true }, { "reminderThreshold", 2'000'000 }, { "reminderEmail", "billing@fixture.test" } };
    ASSERT_EQ(call("PATCH", "/api/billing/settings", off, admin).status, 200);
    read = call("GET", "/api/billing/settings", std::nullopt, admin).body;
    EXPECT_TRUE(read["autoRechargeThreshold"].is_null());
    EXPECT_TRUE(read["autoRechargeAmount"].is_null());
    EXPECT_EQ(read["emailReminder"], true);
    EXPECT_EQ(read["reminderThreshold"], 2'000'000);
    EXPECT_EQ(read["reminderEmail"], "billing@fixture.test");

    // Each body breaks one rule: a string for the flag, a missing threshold while recharge is on,
    // a negative threshold, and a number for the email.
    const Json bad[] = {
        Json { { "autoRecharge", "yes" } },
        Json { { "autoRecharge", true }, { "rechargeThreshold", nullptr }, { "rechargeAmount", 5'000'000 } },
        Json { { "autoRecharge", true }, { "rechargeThreshold", -1 }, { "rechargeAmount", 5'000'000 } },
        Json { { "autoRecharge", false }, { "reminderEmail", 5 } },
    };
    for (const auto& body : bad)
        EXPECT_EQ(call("PATCH", "/api/billing/settings", body, admin).status, 400) << body.dump();
    // Comparing the whole settings object with the last good read shows that no refused body wrote
    // even part of itself.
    EXPECT_EQ(call("GET", "/api/billing/settings", std::nullopt, admin).body, read) << "a refused change left traces";
}

TEST_F(BillingTest, CompanyRenameReachesTheNextSignIn)
{
    std::string admin = admin_token();
    // The spaces around the name are trimmed before saving, as the member's next login reply
    // shows.
    EXPECT_EQ(call("PATCH", "/api/billing/company-name", Json { { "name", "  Acme Research  " } }, admin).status, 200);
    auto reply = call("POST", "/api/auth/login", Json { { "email", member_email }, { "password", member_password } });
    EXPECT_EQ(reply.body["user"]["companyName"], "Acme Research");
    // A name that is blank after trimming is refused, and so is a 300-character name.
    EXPECT_EQ(call("PATCH", "/api/billing/company-name", Json { { "name", "   " } }, admin).status, 400);
    EXPECT_EQ(call("PATCH", "/api/billing/company-name", Json { { "name", std::string(300, 'x') } }, admin).status, 400);
}

TEST_F(BillingTest, MembersRoleLimitAndRemoval)
{
    std::string admin = admin_token();
    std::string member = member_token();
    std::string id = member_id();

    // The fixture company holds exactly two members, the admin and the member, each with a string
    // id, name, email, role and status.
    auto members = call("GET", "/api/members", std::nullopt, admin).body;
    ASSERT_EQ(members.size(), 2u);
    for (const auto& m : members)
        for (const char* field : { "id", "name", "email", "role", "status" })
            EXPECT_TRUE(m[field].is_string()) << field;

    EXPECT_EQ(call("PATCH", "/api/members/" + id + "/limit", Json { { "monthlyLimit", 3'000'000 } }, admin).status, 200);
    EXPECT_EQ(call("PATCH", "/api/members/" + id + "/role", Json { { "role", "company_admin" } }, admin).status, 200);
    members = call("GET", "/api/members", std::nullopt, admin).body;
    for (const auto& m : members)
        if (m["id"] == id) {
            EXPECT_EQ(m["tokenLimitMonthly"], 3'000'000);
            EXPECT_EQ(m["role"], "company_admin");
        }
    // The member's token was issued before the promotion, yet the admin-only list opens for it at
    // once and closes again after the demotion.
    EXPECT_EQ(call("GET", "/api/members", std::nullopt, member).status, 200) << "the new role takes effect at once";
    EXPECT_EQ(call("PATCH", "/api/members/" + id + "/role", Json { { "role", "member" } }, admin).status, 200);
    EXPECT_EQ(call("GET", "/api/members", std::nullopt, member).status, 403);

    EXPECT_EQ(call("PATCH", "/api/members/" + id + "/role", Json { { "role", "owner" } }, admin).status, 400);
    EXPECT_EQ(call("PATCH", "/api/members/" + id + "/limit", Json { { "monthlyLimit", -1 } }, admin).status, 400);
    EXPECT_EQ(call("PATCH", "/api/members/" + id + "/limit", Json { { "monthlyLimit", "1000" } }, admin).status, 400);
    // An admin can neither demote nor delete themselves; both attempts are refused with 400 rather
    // than 403.
    EXPECT_EQ(call("PATCH", "/api/members/" + admin_id() + "/role", Json { { "role", "member" } }, admin).status, 400);
    EXPECT_EQ(call("DELETE", "/api/members/" + admin_id(), std::nullopt, admin).status, 400);
    EXPECT_EQ(call("PATCH", "/api/members/nobody/limit", Json { { "monthlyLimit", 100000 } }, admin).status, 404);

    // removal ends the member's access at once
    ASSERT_EQ(call("POST", "/api/conversations", Json { { "id", "c" }, { "model", "gpt-5.2" }, { "messages", Json::array() } }, member).status, 201);
    EXPECT_EQ(call("DELETE", "/api/members/" + id, std::nullopt, admin).status, 200);
    // The token issued before removal is now turned away with 401, and a second delete finds
    // nobody (404).
    EXPECT_EQ(call("GET", "/api/conversations", std::nullopt, member).status, 401);
    EXPECT_EQ(call("GET", "/api/members", std::nullopt, admin).body.size(), 1u);
    EXPECT_EQ(call("POST", "/api/auth/login", Json { { "email", member_email }, { "password", member_password } }).status, 401);
    EXPECT_EQ(call("DELETE", "/api/members/" + id, std::nullopt, admin).status, 404);
}

}
}
