/*
 * Handles passwords, sessions and invitations for the API. Passwords are hashed and checked with
 * libsodium's Argon2id at the interactive limits, and a counting semaphore allows at most four
 * such runs at once. Sign-in looks up an active user and verifies against the stored hash, or
 * against a decoy when the e-mail is unknown. Success writes a session row keyed by the hash of a
 * fresh token and returns the raw token only to the client. Invitations are stored by token hash
 * as well. Accepting one creates a member of the inviting company, marks the invitation accepted
 * and opens a session, all inside one database write.
 */
#include "auth.h"

#include <semaphore>

#include <sodium.h>

namespace orvell::server {

// Each Argon2id run takes 64 MiB; a burst of sign-ins must not take the memory of the machine.
static std::counting_semaphore<4> hashing_slots(4);

namespace {
// Holds one of the four slots for its lifetime. Because release runs in the destructor, the slot
// is also freed when hashing throws.
struct HashingSlot {
    HashingSlot() { hashing_slots.acquire(); }
    ~HashingSlot() { hashing_slots.release(); }
};
}

std::string hash_password(const std::string& password)
{
    HashingSlot slot;
    // Sized for libsodium's encoded hash string, which it writes NUL-terminated, so the return
    // converts it directly.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verify_password(const std::string& stored_hash, const std::string& password)
{
    HashingSlot slot;
    // Verifying runs the same costly hash, so it takes a slot too. Any non-zero result, including
    // a malformed stored hash, counts as no match.
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

// Verified against when the e-mail is unknown, so both failures take the same time.
static const std::string& decoy_hash()
{
    // The hash of a random token, which no sign-in password is expected to match. It is built on
    // the first unknown-email sign-in, so that one request pays for an extra hash.
    static const std::string hash = hash_password(new_secret_token());
    return hash;
}

std::string create_session(Db& db, const std::string& user_id, std::int64_t lifetime_ms)
{
    // Only the hash goes into the table; the raw token leaves through the return value alone.
    std::string token = new_secret_token();
    std::int64_t now = now_ms();
    auto st = db.prepare("INSERT INTO sessions (token_hash, user_id, expires_at, created_at) VALUES (?, ?, ?, ?)");
    st.bind_all(token_hash(token), user_id, now + lifetime_ms, now);
    st.run();
    // Each new session also deletes every session already expired, in the same statement sequence
    // as the insert.
    auto purge = db.prepare("DELETE FROM sessions WHERE expires_at <= ?");
    purge.bind_all(now);
    purge.run();
    return token;
}

Json user_json(const CurrentUser& user)
{
    return Json { { "id", user.id }, { "name", user.name }, { "email", user.email }, { "role", user.role },
        { "companyName", user.company_name } };
}

static std::optional<CurrentUser> load_user_by_email(Db& db, const std::string& email, std::string& password_hash)
{
    auto st = db.prepare("SELECT u.id, u.company_id, u.name, u.email, u.role, c.name, u.password_hash FROM users u "
                         "JOIN companies c ON c.id = u.company_id WHERE u.email = ? AND u.status = 'active'");
    st.bind_all(email);
    if (!st.step())
        return std::nullopt;
    // Column 6 goes out through password_hash. The other columns fill CurrentUser in query order:
    // id, company id, name, email, role, company name.
    password_hash = st.text(6);
    return CurrentUser { st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5) };
}

struct PendingInvitation {
    std::string id;
    std::string company_id;
    std::string email;
    std::string company_name;
};

// A token that is unknown, used, revoked or expired all answer the same refusal.
static PendingInvitation find_pending_invitation(Db& db, const std::string& token)
{
    // Matches only rows still pending whose expiry lies after now. Accepted, revoked and past-due
    // tokens all find nothing.
    auto st = db.prepare("SELECT i.id, i.company_id, i.email, c.name FROM invitations i JOIN companies c ON c.id = "
                         "i.company_id WHERE i.token_hash = ? AND i.status = 'pending' AND i.expires_at > ?");
    st.bind_all(token_hash(token), now_ms());
    if (!st.step())
        fail(404, "This invitation is invalid or has expired");
    return { st.text(0), st.text(1), st.text(2), st.text(3) };
}

void register_auth_routes(httplib::Server& server, Context& ctx)
{
    server.Post("/api/auth/login", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        Json body = parse_object_body(req);
        // The email is trimmed and the password is not, so surrounding spaces in a password are
        // part of it. Limits are 254 and 128 as passed to require_string.
        std::string email = trim(require_string(body, "email", 254));
        std::string password = require_string(body, "password", 128);
        bool remember = optional_bool(body, "rememberMe").value_or(false);
        if (email.empty() || password.empty())
            fail(400, "Email and password are required");

        std::string stored;
        auto user = ctx.db.read([&] { return load_user_by_email(ctx.db, email, stored); });
        // Verification always runs, against the decoy when no user was found. The unknown-email
        // and wrong-password cases then both cost one hash before the same 401.
        bool ok = verify_password(user ? stored : decoy_hash(), password);
        if (!user || !ok)
            fail(401, "Invalid email or password");

        // rememberMe picks the long or short lifetime, and it defaults to short when absent.
        std::int64_t lifetime = remember ? long_session_ms : short_session_ms;
        std::string token = ctx.db.write([&] { return create_session(ctx.db, user->id, lifetime); });
        // expiresAt is taken from a second now_ms reading, so it can differ by a few milliseconds
        // from the stored expiry.
        send_json(res, 200,
            Json { { "user", user_json(*user) }, { "accessToken", token },
                { "expiresAt", iso8601(now_ms() + lifetime) } });
    }));

    server.Get(R"(/api/invitations/validate/([^/]+))",
        guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
            std::string token = req.matches[1];
            auto invitation = ctx.db.read([&] { return find_pending_invitation(ctx.db, token); });
            send_json(res, 200, Json { { "email", invitation.email }, { "companyName", invitation.company_name } });
        }));

    server.Post("/api/auth/accept-invite", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        Json body = parse_object_body(req);
        std::string token = require_string(body, "token", 200);
        std::string name = trim(require_string(body, "name", 100));
        std::string password = require_string(body, "password", 128);
        if (name.empty())
            fail(400, "Name is required");
        // The six-character minimum is counted with utf8_length, not in bytes.
        if (utf8_length(password) < 6)
            fail(400, "Password must be at least 6 characters");
        // Hashing takes a while; do it before taking the database.
        std::string hash = hash_password(password);

        // The lookup, duplicate check, insert, marking as accepted and session creation all run
        // inside one write callback. A refusal raised inside it stops the remaining steps.
        auto [user, access_token] = ctx.db.write([&] {
            PendingInvitation invitation = find_pending_invitation(ctx.db, token);
            // Checks the email across all companies, not just the inviting one.
            auto exists = ctx.db.prepare("SELECT 1 FROM users WHERE email = ?");
            exists.bind_all(invitation.email);
            if (exists.step())
                fail(409, "An account with this email already exists");
            CurrentUser created { new_uuid(), invitation.company_id, name, invitation.email, "member",
                invitation.company_name };
            auto insert = ctx.db.prepare("INSERT INTO users (id, company_id, name, email, password_hash, role, "
                                         "created_at) VALUES (?, ?, ?, ?, ?, 'member', ?)");
            insert.bind_all(created.id, created.company_id, created.name, created.email, hash, now_ms());
            insert.run();
            auto used = ctx.db.prepare("UPDATE invitations SET status = 'accepted', accepted_at = ? WHERE id = ?");
            used.bind_all(now_ms(), invitation.id);
            used.run();
            std::string session = create_session(ctx.db, created.id, long_session_ms);
            return std::pair { created, session };
        });
        send_json(res, 201,
            Json { { "user", user_json(user) }, { "accessToken", access_token },
                { "expiresAt", iso8601(now_ms() + long_session_ms) } });
    }));

    server.Get("/api/invitations", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json list = ctx.db.read([&] {
            auto st = ctx.db.prepare("SELECT id, email, status, created_at, expires_at, invited_by_name FROM "
                                     "invitations WHERE company_id = ? ORDER BY created_at DESC, id");
            st.bind_all(admin.company_id);
            Json out = Json::array();
            std::int64_t now = now_ms();
            while (st.step()) {
                std::string status = st.text(2);
                // A pending invitation past its expiry is reported as "expired". The stored status
                // stays "pending".
                if (status == "pending" && st.int64(4) <= now)
                    status = "expired";
                out.push_back(Json { { "id", st.text(0) }, { "email", st.text(1) }, { "status", status },
                    { "createdAt", iso8601(st.int64(3)) }, { "expiresAt", iso8601(st.int64(4)) },
                    { "invitedByName", st.text(5) } });
            }
            return out;
        });
        send_json(res, 200, list);
    }));

    // Administrators only. The raw token appears only in the inviteUrl of this response; the table
    // keeps its hash.
    server.Post("/api/invitations", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json body = parse_object_body(req);
        std::string email = trim(require_string(body, "email", 254));
        if (!looks_like_email(email))
            fail(400, "Invalid email address");
        std::string token = new_secret_token();
        std::string id = new_uuid();
        std::int64_t now = now_ms();
        std::int64_t expires = now + invitation_lifetime_ms;
        ctx.db.write([&] {
            auto exists = ctx.db.prepare("SELECT 1 FROM users WHERE email = ?");
            exists.bind_all(email);
            if (exists.step())
                fail(409, "A user with this email already exists");
            auto st = ctx.db.prepare("INSERT INTO invitations (id, company_id, email, token_hash, invited_by_name, "
                                     "status, created_at, expires_at) VALUES (?, ?, ?, ?, ?, 'pending', ?, ?)");
            st.bind_all(id, admin.company_id, email, token_hash(token), admin.name, now, expires);
            st.run();
        });
        // The link uses the first configured origin. With none, inviteUrl is only the path and
        // query.
        const std::string& origin = ctx.config.origins.empty() ? std::string() : ctx.config.origins.front();
        send_json(res, 201,
            Json { { "id", id }, { "email", email }, { "status", "pending" }, { "createdAt", iso8601(now) },
                { "expiresAt", iso8601(expires) }, { "invitedByName", admin.name }, { "emailSent", false },
                { "inviteUrl", origin + "/activate?invite=" + token } });
    }));

    // Refuses ids outside the administrator's company with 404, and accepted invitations with 409.
    // Pending, expired and already-revoked invitations all end up revoked.
    server.Delete(R"(/api/invitations/([^/]+))", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        std::string id = req.matches[1];
        ctx.db.write([&] {
            auto st = ctx.db.prepare("SELECT status FROM invitations WHERE id = ? AND company_id = ?");
            st.bind_all(id, admin.company_id);
            if (!st.step())
                fail(404, "Invitation not found");
            if (st.text(0) == "accepted")
                fail(409, "This invitation has already been accepted");
            auto revoke = ctx.db.prepare("UPDATE invitations SET status = 'revoked' WHERE id = ?");
            revoke.bind_all(id);
            revoke.run();
        });
        send_json(res, 200, Json { { "id", id }, { "status", "revoked" } });
    }));
}

}
