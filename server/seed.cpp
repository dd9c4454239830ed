/*
 * Fills an empty database with a model catalogue and with one demo organisation holding an admin
 * and a member. seed_catalogue and seed_demo each check, inside their write callback, whether
 * their table is empty and do nothing otherwise, so both can run on every start. Demo credentials
 * come from environment variables. When a password variable is unset, a random password is made
 * and printed once to the given stream.
 */
#include <cstdlib>
#include <ostream>

#include "app.h"
#include "auth.h"
#include "catalogue.h"

namespace orvell::server {

void seed_catalogue(Db& db)
{
    db.write([&] {
        auto count = db.prepare("SELECT COUNT(*) FROM models");
        count.step();
        // The catalogue is seeded only into an empty models table. Once any model exists, nothing
        // is added here.
        if (count.int64(0) == 0)
            add_missing_models(db, seeded_models(), true);
    });
}

namespace {

struct DemoAccount {
    std::string email;
    std::string password;
    bool generated;
};

DemoAccount account_from_env(const char* email_var, const char* password_var, const char* fallback_email)
{
    const char* email = std::getenv(email_var);
    const char* password = std::getenv(password_var);
    // An unset variable and an empty one are treated alike: the e-mail falls back to the given
    // default, and the password falls back to a generated one.
    DemoAccount account { email && *email ? email : fallback_email, "", false };
    if (password && *password) {
        account.password = password;
    } else {
        // The token is 43 base64url characters, and its first 20 are kept. generated marks the
        // password so the caller prints it.
        account.password = new_secret_token().substr(0, 20);
        account.generated = true;
    }
    return account;
}

// This amount is credited twice over: once as a transaction and once as the company's token
// balance.
constexpr std::int64_t demo_balance = 10'000'000;

}

bool seed_demo(Db& db, std::ostream& out)
{
    DemoAccount admin = account_from_env("ORVELL_DEMO_ADMIN_EMAIL", "ORVELL_DEMO_ADMIN_PASSWORD", "admin@demo.orvell.test");
    DemoAccount member
        = account_from_env("ORVELL_DEMO_MEMBER_EMAIL", "ORVELL_DEMO_MEMBER_PASSWORD", "member@demo.orvell.test");
    // The comparison ignores ASCII letter case, so two addresses that differ only in case count as
    // the same.
    if (!looks_like_email(admin.email) || !looks_like_email(member.email) || to_lower_ascii(admin.email) == to_lower_ascii(member.email))
        throw std::runtime_error("the demo e-mail addresses must be two different addresses");
    if (admin.password.size() < 6 || member.password.size() < 6)
        throw std::runtime_error("the demo passwords must have at least 6 characters");
    // Both passwords are validated and hashed before the write begins, so the callback only runs
    // the inserts.
    std::string admin_hash = hash_password(admin.password);
    std::string member_hash = hash_password(member.password);

    bool seeded = db.write([&] {
        auto count = db.prepare("SELECT COUNT(*) FROM companies");
        count.step();
        // Any existing company, demo or not, stops the seeding and makes seed_demo return false.
        if (count.int64(0) > 0)
            return false;
        std::string company = new_uuid();
        std::int64_t now = now_ms();
        auto c = db.prepare("INSERT INTO companies (id, name, plan, token_balance, default_model, vat_rate, created_at) "
                            "VALUES (?, 'Demo Organisation', 'Business', 0, 'claude-sonnet-4-6', 2100, ?)");
        c.bind_all(company, now);
        c.run();
        // The company is inserted with a balance of 0. The welcome credit is then recorded as a
        // bonus transaction and copied into token_balance, so the balance equals that single
        // ledger entry.
        auto tx = db.prepare("INSERT INTO transactions (id, company_id, type, description, amount, created_at) "
                             "VALUES (?, ?, 'bonus', 'Welcome credits', ?, ?)");
        tx.bind_all(new_uuid(), company, demo_balance, now);
        tx.run();
        auto bal = db.prepare("UPDATE companies SET token_balance = ? WHERE id = ?");
        bal.bind_all(demo_balance, company);
        bal.run();
        auto u = db.prepare("INSERT INTO users (id, company_id, name, email, password_hash, role, created_at) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        u.bind_all(new_uuid(), company, "Demo Admin", admin.email, admin_hash, "company_admin", now);
        u.run();
        auto m = db.prepare("INSERT INTO users (id, company_id, name, email, password_hash, role, created_at) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        // now + 1 gives the member a later created_at than the admin.
        m.bind_all(new_uuid(), company, "Demo Member", member.email, member_hash, "member", now + 1);
        m.run();
        return true;
    });

    if (!seeded) {
        out << "Demo organisation not created: the database already holds an organisation.\n";
        return false;
    }
    auto describe = [&](const char* role, const DemoAccount& a, const char* password_var) {
        out << "  " << role << ": " << a.email << "  password: ";
        // A generated password is shown in full here and nowhere else.
        if (a.generated)
            out << a.password << "  (random; shown only now, set " << password_var << " to choose one)\n";
        else
            out << "from " << password_var << "\n";
    };
    out << "Demo organisation \"Demo Organisation\" created with " << demo_balance << " QB tokens. Sign in as:\n";
    describe("administrator", admin, "ORVELL_DEMO_ADMIN_PASSWORD");
    describe("member       ", member, "ORVELL_DEMO_MEMBER_PASSWORD");
    out.flush();
    return true;
}

}
