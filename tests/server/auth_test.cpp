/*
 * Checks sign-in and invitations through the HTTP API on a server fixture holding an admin and a
 * member. Sign-in tests cover the login reply, what the sessions and users tables store, session
 * lifetimes, refusal of bad credentials and malformed bodies, and email matching. InvitationTest
 * adds helpers that invite as the admin, take the token out of the invite URL and accept it. Its
 * tests follow invitations through pending, accepted, revoked and expired states and across two
 * companies.
 */
#include "auth.h"
#include "server_fixture.h"

namespace orvell::server::test {
namespace {

using AuthTest = ServerTest;

// The reply carries the user and a bearer token. The database must hold only token_hash of the
// token, and both users' passwords must be argon2id encodings, not the clear password. The token
// must then work on a member route.
TEST_F(AuthTest, SignInAnswersUserAndTokenAndStoresOnlyHashes)
{
    auto reply = call("POST", "/api/auth/login",
        Json { { "email", admin_email }, { "password", admin_password }, { "rememberMe", false } });
    ASSERT_EQ(reply.status, 200) << reply.raw;
    const Json& user = reply.body["user"];
    EXPECT_EQ(user["email"], admin_email);
    EXPECT_EQ(user["role"], "company_admin");
    EXPECT_EQ(user["name"], "Demo Admin");
    EXPECT_EQ(user["companyName"], "Demo Organisation");
    EXPECT_FALSE(user["id"].get<std::string>().empty());
    std::string token = reply.body["accessToken"];
    // The 43-character minimum follows from 32 bytes: 32 × 4 / 3 rounded up, with no padding.
    EXPECT_GE(token.size(), 43u); // 256 bits in base64url

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE token_hash = ?", token), 0) << "token stored in clear";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE token_hash = ?", token_hash(token)), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE password_hash LIKE '$argon2id$%'"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE password_hash = ?", admin_password), 0);
    EXPECT_EQ(call("GET", "/api/models", std::nullopt, token).status, 200);
}

TEST_F(AuthTest, SessionLifetimeFollowsRememberMe)
{
    // Expiry is bracketed by times taken before and after both logins, which allows for how long
    // the calls take. The expected lifetime is one day (86,400,000 ms) without rememberMe and
    // thirty days with it.
    std::int64_t before = now_ms();
    std::string short_token = login(member_email, member_password, false);
    std::string long_token = login(member_email, member_password, true);
    std::int64_t after = now_ms();
    auto expiry = [&](const std::string& token) {
        return scalar("SELECT expires_at FROM sessions WHERE token_hash = ?", token_hash(token));
    };
    EXPECT_GE(expiry(short_token), before + 86'400'000);
    EXPECT_LE(expiry(short_token), after + 86'400'000);
    EXPECT_GE(expiry(long_token), before + 30 * 86'400'000LL);
    EXPECT_LE(expiry(long_token), after + 30 * 86'400'000LL);
}

// A wrong password, an unknown email and another user's password all answer 401 with the same
// message, so the reply doesn't tell which part was wrong. A missing password, a non-string email
// and a non-boolean rememberMe give 400. No case may open a session.
TEST_F(AuthTest, WrongCredentialsAreRefusedAlike)
{
    struct Case {
        Json body;
        int status;
    };
    const Case cases[] = {
        { Json { { "email", admin_email }, { "password", "wrong-password" } }, 401 },
        { Json { { "email", "nobody@fixture.test" }, { "password", admin_password } }, 401 },
        { Json { { "email", admin_email }, { "password", member_password } }, 401 },
        { Json { { "email", admin_email } }, 400 },
        { Json { { "email", 42 }, { "password", admin_password } }, 400 },
        { Json { { "email", admin_email }, { "password", admin_password }, { "rememberMe", "yes" } }, 400 },
    };
    for (const auto& c : cases) {
        auto reply = call("POST", "/api/auth/login", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body.dump();
        EXPECT_FALSE(reply.body.value("message", "").empty()) << c.body.dump();
        if (c.status == 401) {
            EXPECT_EQ(reply.body["message"], "Invalid email or password");
        }
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 0);
}

// Surrounding spaces must be trimmed and case ignored, so this mixed-case, padded address signs in
// with the admin's password.
TEST_F(AuthTest, EmailIsMatchedWithoutRegardToCaseOrSurroundingBlanks)
{
    auto reply = call("POST", "/api/auth/login", Json { { "email", "  ADMIN@Fixture.Test " }, { "password", admin_password } });
    EXPECT_EQ(reply.status, 200) << reply.raw;
}

class InvitationTest : public ServerTest {
protected:
    // Uses EXPECT rather than ASSERT, so a failed invitation still returns the reply body and the
    // test carries on.
    Json invite(const std::string& email)
    {
        auto reply = call("POST", "/api/invitations", Json { { "email", email } }, admin_token());
        EXPECT_EQ(reply.status, 201) << reply.raw;
        return reply.body;
    }
    // The token is everything after "invite=" (7 characters); a URL without that marker yields an
    // empty string.
    static std::string token_of(const Json& invitation)
    {
        std::string url = invitation["inviteUrl"];
        auto at = url.find("invite=");
        return at == std::string::npos ? std::string() : url.substr(at + 7);
    }
    // Accepts with the fixed password "fresh-pass", which the tests later use to sign in.
    Reply accept(const std::string& token, const std::string& name = "New Person")
    {
        return call("POST", "/api/auth/accept-invite",
            Json { { "token", token }, { "name", name }, { "password", "fresh-pass" } });
    }
};

// An invitation answers with emailSent false and a URL under page_origin; rfind at position 0 is a
// prefix check. The stored hash must differ from the token, the invitation lasts exactly seven
// days, and validation needs no sign-in.
TEST_F(InvitationTest, ValidInvitationCreatesAMemberOfTheInvitingCompany)
{
    Json invitation = invite("new.person@fixture.test");
    EXPECT_EQ(invitation["email"], "new.person@fixture.test");
    EXPECT_EQ(invitation["emailSent"], false);
    std::string url = invitation["inviteUrl"];
    EXPECT_EQ(url.rfind(std::string(page_origin) + "/activate?invite=", 0), 0u) << url;
    std::string token = token_of(invitation);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invitations WHERE token_hash = ?", token), 0) << "invite token stored in clear";

    std::int64_t expires = scalar("SELECT expires_at - created_at FROM invitations");
    EXPECT_EQ(expires, 7 * 86'400'000LL);

    auto valid = call("GET", "/api/invitations/validate/" + token);
    EXPECT_EQ(valid.status, 200);
    EXPECT_EQ(valid.body["email"], "new.person@fixture.test");

    auto listed = call("GET", "/api/invitations", std::nullopt, admin_token());
    ASSERT_EQ(listed.body.size(), 1u);
    EXPECT_EQ(listed.body[0]["status"], "pending");
    EXPECT_EQ(listed.body[0]["invitedByName"], "Demo Admin");
    EXPECT_EQ(listed.body[0]["expiresAt"], invitation["expiresAt"]);
    EXPECT_TRUE(listed.body[0]["createdAt"].is_string());

    // Accepting creates a member of the inviter's company with a session of at least thirty days,
    // the same as rememberMe, and the new password works for sign-in.
    std::int64_t before = now_ms();
    auto accepted = accept(token);
    ASSERT_EQ(accepted.status, 201) << accepted.raw;
    EXPECT_EQ(accepted.body["user"]["email"], "new.person@fixture.test");
    EXPECT_EQ(accepted.body["user"]["role"], "member");
    EXPECT_EQ(accepted.body["user"]["companyName"], "Demo Organisation");
    std::string session = accepted.body["accessToken"];
    EXPECT_GE(scalar("SELECT expires_at FROM sessions WHERE token_hash = ?", token_hash(session)),
        before + 30 * 86'400'000LL);
    EXPECT_EQ(call("GET", "/api/conversations", std::nullopt, session).status, 200);
    EXPECT_EQ(login("new.person@fixture.test", "fresh-pass").empty(), false);

    auto members = call("GET", "/api/members", std::nullopt, admin_token());
    // Three users now: the fixture's admin and member plus the new one.
    EXPECT_EQ(members.body.size(), 3u);
    EXPECT_EQ(call("GET", "/api/invitations", std::nullopt, admin_token()).body[0]["status"], "accepted");

    // used: neither valid nor acceptable again
    EXPECT_EQ(call("GET", "/api/invitations/validate/" + token).status, 404);
    EXPECT_EQ(accept(token, "Someone Else").status, 404);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 3);
    // Revoking an invitation that was already accepted is a conflict, 409, not a missing record.
    EXPECT_EQ(call("DELETE", "/api/invitations/" + invitation["id"].get<std::string>(), std::nullopt, admin_token()).status, 409);
}

// Revocation, and an expires_at in the past, make a token invalid just like an unknown one.
// Validate and accept both answer 404 with a message, no user is created, and the listing reports
// each state.
TEST_F(InvitationTest, RevokedExpiredAndUnknownTokensAreInvalid)
{
    Json revoked = invite("revoked@fixture.test");
    Json expired = invite("expired@fixture.test");
    EXPECT_EQ(call("DELETE", "/api/invitations/" + revoked["id"].get<std::string>(), std::nullopt, admin_token()).status, 200);
    exec("UPDATE invitations SET expires_at = 1 WHERE email = ?", "expired@fixture.test");

    for (const std::string& token : { token_of(revoked), token_of(expired), std::string("unknown-token") }) {
        auto valid = call("GET", "/api/invitations/validate/" + token);
        EXPECT_EQ(valid.status, 404) << token;
        EXPECT_FALSE(valid.body.value("message", "").empty());
        EXPECT_EQ(accept(token).status, 404);
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 2);

    auto listed = call("GET", "/api/invitations", std::nullopt, admin_token()).body;
    std::map<std::string, std::string> status;
    for (const auto& i : listed)
        status[i["email"]] = i["status"];
    EXPECT_EQ(status["revoked@fixture.test"], "revoked");
    EXPECT_EQ(status["expired@fixture.test"], "expired");
}

// An address without "@" or without a dot is 400, and an existing member's address is 409. At
// acceptance, a 5-character password and a blank name are refused with 400. The invitation must
// still validate after both refusals.
TEST_F(InvitationTest, RefusesBadAddressesExistingMembersAndWeakAccounts)
{
    EXPECT_EQ(call("POST", "/api/invitations", Json { { "email", "no-at-sign" } }, admin_token()).status, 400);
    EXPECT_EQ(call("POST", "/api/invitations", Json { { "email", "a@nodot" } }, admin_token()).status, 400);
    EXPECT_EQ(call("POST", "/api/invitations", Json { { "email", member_email } }, admin_token()).status, 409);

    std::string token = token_of(invite("weak@fixture.test"));
    auto short_password = call("POST", "/api/auth/accept-invite",
        Json { { "token", token }, { "name", "Weak" }, { "password", "12345" } });
    EXPECT_EQ(short_password.status, 400);
    auto no_name = call("POST", "/api/auth/accept-invite",
        Json { { "token", token }, { "name", "   " }, { "password", "123456" } });
    EXPECT_EQ(no_name.status, 400);
    EXPECT_EQ(call("GET", "/api/invitations/validate/" + token).status, 200) << "a refused attempt used the invitation";
}

// A second company and its admin are inserted straight into the database. That admin sees no
// invitations and only itself among members. Every attempt on the first company's invitation or
// member answers 404, as if it didn't exist, and the first company's two users stay in place.
TEST_F(InvitationTest, InvitationsOfAnotherCompanyAreNotVisible)
{
    Json invitation = invite("x@fixture.test");
    // a second company with its own admin
    exec("INSERT INTO companies (id, name, plan, created_at) VALUES ('other', 'Other', 'Team', 0)");
    exec("INSERT INTO users (id, company_id, name, email, password_hash, role, created_at) VALUES ('other-admin', "
         "'other', 'Other Admin', 'other@fixture.test', ?, 'company_admin', 0)",
        hash_password("other-pass"));
    std::string other = login("other@fixture.test", "other-pass");
    EXPECT_EQ(call("GET", "/api/invitations", std::nullopt, other).body, Json::array());
    EXPECT_EQ(call("DELETE", "/api/invitations/" + invitation["id"].get<std::string>(), std::nullopt, other).status, 404);
    EXPECT_EQ(call("GET", "/api/members", std::nullopt, other).body.size(), 1u);
    EXPECT_EQ(call("PATCH", "/api/members/" + member_id() + "/limit", Json { { "monthlyLimit", 0 } }, other).status, 404);
    EXPECT_EQ(call("DELETE", "/api/members/" + member_id(), std::nullopt, other).status, 404);
    EXPECT_EQ(call("GET", "/api/analytics/usage/" + member_id(), std::nullopt, other).status, 404);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE company_id != 'other'"), 2);
}

}
}
