/*
 * Serves the company administrator's routes (dashboard figures, per-member usage, member roles,
 * limits and removal, billing settings, company name) and the credit routes (balance, transaction
 * list, purchases). It also defines the shared credit helpers that the chat routes use to enforce
 * monthly limits and to debit replies. Every route first calls require_admin and works only on the
 * admin's own company. Reads run inside ctx.db.read and changes inside ctx.db.write. The balance
 * moves only through add_transaction, which pairs each transaction row with the matching balance
 * change, and book_credits adds one automatic recharge after a debit that drops the balance below
 * the company's threshold.
 */
#include "routes.h"

namespace orvell::server {

// COALESCE turns "no usage yet" into 0. The result is in credits (the summed cost), the unit the
// completion route compares with token_limit_monthly.
std::int64_t used_this_month(Db& db, const std::string& user_id)
{
    auto st = db.prepare("SELECT COALESCE(SUM(cost), 0) FROM usage WHERE user_id = ? AND created_at >= ?");
    st.bind_all(user_id, start_of_utc_month(now_ms()));
    st.step();
    return st.int64(0);
}

static std::int64_t balance_of(Db& db, const std::string& company_id)
{
    auto st = db.prepare("SELECT token_balance FROM companies WHERE id = ?");
    st.bind_all(company_id);
    // Reached when the company row is gone; the 404 aborts the surrounding read or write.
    if (!st.step())
        fail(404, "Company not found");
    return st.int64(0);
}

// Appends a transaction row and applies the same signed amount to the balance, so a negative
// amount is a debit. The two statements form one booking only because callers run them inside one
// write.
static void add_transaction(Db& db, const std::string& company_id, const std::string& type,
    const std::string& description, std::int64_t amount)
{
    auto tx = db.prepare(
        "INSERT INTO transactions (id, company_id, type, description, amount, created_at) VALUES (?, ?, ?, ?, ?, ?)");
    tx.bind_all(new_uuid(), company_id, type, description, amount, now_ms());
    tx.run();
    auto st = db.prepare("UPDATE companies SET token_balance = token_balance + ? WHERE id = ?");
    st.bind_all(amount, company_id);
    st.run();
}

// Adds thousands separators: for 1234567 the digit string has 7 characters, and a comma goes
// before positions 1 and 4, giving "1,234,567". For a negative number the sign is put back in
// front, as in "-100,000".
static std::string grouped(std::int64_t n)
{
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// Books the amount, then re-reads the balance. Only a debit can trigger a recharge, and only when
// both settings are present and positive and the new balance is strictly below the threshold. For
// example, with threshold 1,000 and recharge 50,000, a debit that leaves 900 books a "purchase" of
// 50,000 and answers 50,900. There is at most one recharge per call, even if the balance is still
// below the threshold afterwards, because the recharge goes through add_transaction and not
// through book_credits again.
std::int64_t book_credits(Db& db, const std::string& company_id, const std::string& type,
    const std::string& description, std::int64_t amount)
{
    add_transaction(db, company_id, type, description, amount);
    std::int64_t balance = balance_of(db, company_id);
    if (amount < 0) {
        auto st = db.prepare("SELECT auto_recharge_threshold, auto_recharge_amount FROM companies WHERE id = ?");
        st.bind_all(company_id);
        // The step result is not checked because balance_of has just found the same company row.
        st.step();
        auto threshold = st.optional_int64(0);
        auto recharge = st.optional_int64(1);
        if (threshold && recharge && *threshold > 0 && *recharge > 0 && balance < *threshold) {
            add_transaction(db, company_id, "purchase", "Auto-recharge - " + grouped(*recharge) + " QB", *recharge);
            balance += *recharge;
        }
    }
    return balance;
}

namespace {

// Sums cost, input plus output tokens, and the request count over the company's usage since
// `since`; with no rows all three are 0.
Json usage_totals(Db& db, const std::string& company_id, std::int64_t since)
{
    auto st = db.prepare("SELECT COALESCE(SUM(cost), 0), COALESCE(SUM(input_tokens + output_tokens), 0), COUNT(*) "
                         "FROM usage WHERE company_id = ? AND created_at >= ?");
    st.bind_all(company_id, since);
    st.step();
    return Json { { "totalCost", st.int64(0) }, { "totalTokens", st.int64(1) }, { "requests", st.int64(2) } };
}

Json members_json(Db& db, const std::string& company_id)
{
    // The correlated subquery gives each member's cost since the month began, as column 7. Sorting
    // by rowid after created_at keeps members with equal timestamps in insertion order.
    auto st = db.prepare("SELECT u.id, u.name, u.email, u.role, u.status, u.token_limit_monthly, u.created_at, "
                         "(SELECT COALESCE(SUM(cost), 0) FROM usage g WHERE g.user_id = u.id AND g.created_at >= ?) "
                         "FROM users u WHERE u.company_id = ? ORDER BY u.created_at, u.rowid");
    // The month start binds first because the subquery's placeholder comes before the company_id
    // one in the SQL text.
    st.bind_all(start_of_utc_month(now_ms()), company_id);
    Json out = Json::array();
    while (st.step())
        out.push_back(Json { { "id", st.text(0) }, { "name", st.text(1) }, { "email", st.text(2) },
            { "role", st.text(3) }, { "status", st.text(4) }, { "tokenLimitMonthly", st.int64(5) },
            { "tokenUsedThisMonth", st.int64(7) }, { "createdAt", iso8601(st.int64(6)) } });
    return out;
}

// Nullable settings come back as JSON null instead of 0, email_reminder is stored as an integer
// and answered as a bool, and the currency is always "EUR".
Json billing_json(Db& db, const std::string& company_id)
{
    auto st = db.prepare("SELECT name, plan, auto_recharge_threshold, auto_recharge_amount, vat_rate, email_reminder, "
                         "reminder_threshold, reminder_email, token_balance FROM companies WHERE id = ?");
    st.bind_all(company_id);
    if (!st.step())
        fail(404, "Company not found");
    auto nullable = [&](int column) { return st.is_null(column) ? Json(nullptr) : Json(st.int64(column)); };
    return Json { { "companyName", st.text(0) }, { "plan", st.text(1) }, { "autoRechargeThreshold", nullable(2) },
        { "autoRechargeAmount", nullable(3) }, { "vatRate", st.int64(4) }, { "emailReminder", st.int64(5) != 0 },
        { "reminderThreshold", nullable(6) },
        { "reminderEmail", st.is_null(7) ? Json(nullptr) : Json(st.text(7)) }, { "tokenBalance", st.int64(8) },
        { "currency", "EUR" } };
}

// A member of the admin's company other than the admin; 404 for anyone else.
void require_other_member(Db& db, const CurrentUser& admin, const std::string& id, const char* what)
{
    // Membership is checked before the self check, so an id from another company gets the same 404
    // as one that does not exist, and an admin can never change the role of, or remove, themselves
    // through these routes.
    auto st = db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
    st.bind_all(id, admin.company_id);
    if (!st.step())
        fail(404, "Member not found");
    if (id == admin.id)
        fail(400, std::string("You cannot ") + what + " yourself");
}

// Upper bound shared by monthly limits, recharge and reminder settings, and purchase amounts.
constexpr std::int64_t max_credits = 999'999'999'999;

}

void register_admin_routes(httplib::Server& server, Context& ctx)
{
    server.Get("/api/analytics/dashboard", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json answer = ctx.db.read([&] {
            // One timestamp feeds the day, week and month windows, so all three are measured from
            // the same instant.
            std::int64_t now = now_ms();
            auto st = ctx.db.prepare("SELECT plan FROM companies WHERE id = ?");
            st.bind_all(admin.company_id);
            st.step();
            // Elements of a braced list are evaluated left to right, so balance_of fails with 404
            // for a missing company before st.text(0) reads the unchecked row. The company name
            // comes from the authenticated user, not from this query.
            return Json { { "tokenBalance", balance_of(ctx.db, admin.company_id) },
                { "todayUsage", usage_totals(ctx.db, admin.company_id, start_of_utc_day(now)) },
                { "weekUsage", usage_totals(ctx.db, admin.company_id, start_of_utc_week(now)) },
                { "monthlyUsage", usage_totals(ctx.db, admin.company_id, start_of_utc_month(now)) },
                { "plan", st.text(0) }, { "companyName", admin.company_name },
                { "members", members_json(ctx.db, admin.company_id) } };
        });
        send_json(res, 200, answer);
    }));

    // One line per model for this month; "totalTokens" is in QB tokens (credits), the unit the members
    // screen compares with the member's monthly use.
    server.Get(R"(/api/analytics/usage/([^/]+))", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        std::string id = req.matches[1];
        Json lines = ctx.db.read([&] {
            // Keeps usage lines away from ids outside the admin's company; an unknown id answers
            // 404, not an empty list.
            auto member = ctx.db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
            member.bind_all(id, admin.company_id);
            if (!member.step())
                fail(404, "Member not found");
            // The LEFT JOIN keeps usage of models that have no catalogue row, and COALESCE shows
            // those under their key. The heaviest model by cost comes first, and ties are ordered
            // by key.
            auto st = ctx.db.prepare(
                "SELECT g.model_key, COALESCE(m.display_name, g.model_key), SUM(g.cost), SUM(g.input_tokens), "
                "SUM(g.output_tokens), COUNT(*) FROM usage g LEFT JOIN models m ON m.model_key = g.model_key "
                "WHERE g.user_id = ? AND g.company_id = ? AND g.created_at >= ? GROUP BY g.model_key "
                "ORDER BY SUM(g.cost) DESC, g.model_key");
            st.bind_all(id, admin.company_id, start_of_utc_month(now_ms()));
            Json out = Json::array();
            while (st.step())
                out.push_back(Json { { "modelKey", st.text(0) }, { "model", st.text(1) }, { "totalTokens", st.int64(2) },
                    { "totalCost", st.int64(2) }, { "inputTokens", st.int64(3) }, { "outputTokens", st.int64(4) },
                    { "requests", st.int64(5) } });
            return out;
        });
        send_json(res, 200, lines);
    }));

    server.Get("/api/members", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        send_json(res, 200, ctx.db.read([&] { return members_json(ctx.db, admin.company_id); }));
    }));

    server.Patch(R"(/api/members/([^/]+)/role)", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        std::string id = req.matches[1];
        Json body = parse_object_body(req);
        // The role is checked before the write, so a bad value never opens a transaction.
        std::string role = require_string(body, "role", 32);
        if (role != "company_admin" && role != "member")
            fail(400, "\"role\" must be \"company_admin\" or \"member\"");
        ctx.db.write([&] {
            require_other_member(ctx.db, admin, id, "change the role of");
            auto st = ctx.db.prepare("UPDATE users SET role = ? WHERE id = ?");
            st.bind_all(role, id);
            st.run();
        });
        send_json(res, 200, Json { { "id", id }, { "role", role } });
    }));

    server.Patch(R"(/api/members/([^/]+)/limit)", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        std::string id = req.matches[1];
        Json body = parse_object_body(req);
        // Zero is allowed and blocks the member completely: the completion route refuses when this
        // month's use is >= the limit, and 0 >= 0 holds. Unlike role changes and removal, an admin
        // may set their own limit here.
        std::int64_t limit = require_integer(body, "monthlyLimit", 0, max_credits);
        ctx.db.write([&] {
            auto member = ctx.db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
            member.bind_all(id, admin.company_id);
            if (!member.step())
                fail(404, "Member not found");
            auto st = ctx.db.prepare("UPDATE users SET token_limit_monthly = ? WHERE id = ?");
            st.bind_all(limit, id);
            st.run();
        });
        send_json(res, 200, Json { { "id", id }, { "tokenLimitMonthly", limit } });
    }));

    server.Delete(R"(/api/members/([^/]+))", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        std::string id = req.matches[1];
        ctx.db.write([&] {
            require_other_member(ctx.db, admin, id, "remove");
            // sessions, folders and conversations go with the member; booked usage stays with the company
            auto st = ctx.db.prepare("DELETE FROM users WHERE id = ?");
            st.bind_all(id);
            st.run();
        });
        send_json(res, 200, Json { { "id", id }, { "removed", true } });
    }));

    server.Get("/api/billing/settings", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        send_json(res, 200, ctx.db.read([&] { return billing_json(ctx.db, admin.company_id); }));
    }));

    server.Patch("/api/billing/settings", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json body = parse_object_body(req);
        // Every column is written on each call, so an optional field left out is stored as absent
        // rather than kept from before.
        bool auto_recharge = require_bool(body, "autoRecharge");
        auto threshold = optional_integer(body, "rechargeThreshold", 1, max_credits);
        auto amount = optional_integer(body, "rechargeAmount", 1, max_credits);
        bool reminder = optional_bool(body, "emailReminder").value_or(false);
        auto reminder_threshold = optional_integer(body, "reminderThreshold", 1, max_credits);
        auto reminder_email = optional_string(body, "reminderEmail", 254);
        if (auto_recharge && (!threshold || !amount))
            fail(400, "Automatic recharge needs a threshold and an amount");
        // Turning auto-recharge off clears both values, which is what stops book_credits from
        // recharging. The reminder fields are stored as given, whichever way emailReminder is set.
        if (!auto_recharge) {
            threshold.reset();
            amount.reset();
        }
        Json answer = ctx.db.write([&] {
            auto st = ctx.db.prepare("UPDATE companies SET auto_recharge_threshold = ?, auto_recharge_amount = ?, "
                                     "email_reminder = ?, reminder_threshold = ?, reminder_email = ? WHERE id = ?");
            st.bind_all(threshold, amount, reminder, reminder_threshold, reminder_email, admin.company_id);
            st.run();
            // Read back inside the same write, so the answer shows exactly what was stored.
            return billing_json(ctx.db, admin.company_id);
        });
        send_json(res, 200, answer);
    }));

    server.Patch("/api/billing/company-name", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json body = parse_object_body(req);
        // The 255 code point limit applies before trimming, and a name made only of whitespace
        // trims to empty and is refused.
        std::string name = trim(require_string(body, "name", 255));
        if (name.empty())
            fail(400, "Company name is required");
        ctx.db.write([&] {
            auto st = ctx.db.prepare("UPDATE companies SET name = ? WHERE id = ?");
            st.bind_all(name, admin.company_id);
            st.run();
        });
        send_json(res, 200, Json { { "name", name } });
    }));
}

void register_credit_routes(httplib::Server& server, Context& ctx)
{
    server.Get("/api/tokens/balance", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        std::int64_t balance = ctx.db.read([&] { return balance_of(ctx.db, admin.company_id); });
        send_json(res, 200, Json { { "balance", balance } });
    }));

    server.Get("/api/tokens/transactions", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json list = ctx.db.read([&] {
            auto st = ctx.db.prepare("SELECT id, created_at, type, description, amount FROM transactions WHERE "
                                     "company_id = ? ORDER BY rowid DESC LIMIT 500");
            st.bind_all(admin.company_id);
            Json out = Json::array();
            while (st.step())
                out.push_back(Json { { "id", st.text(0) }, { "createdAt", iso8601(st.int64(1)) }, { "type", st.text(2) },
                    { "description", st.text(3) }, { "amount", st.int64(4) } });
            return out;
        });
        send_json(res, 200, list);
    }));

    server.Post("/api/tokens/purchase", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json body = parse_object_body(req);
        // The range check runs first, so 50,000 passes it and is then refused by the minimum
        // below, while 0 is refused by require_integer.
        std::int64_t amount = require_integer(body, "amount", 1, max_credits);
        if (amount < 100'000)
            fail(400, "The minimum purchase is 100,000 QB tokens");
        std::string description = trim(optional_string(body, "description", 200).value_or(""));
        // An absent or blank description becomes, for example, "Token purchase - 100,000 QB".
        if (description.empty())
            description = "Token purchase - " + grouped(amount) + " QB";
        std::int64_t balance = ctx.db.write(
            [&] { return book_credits(ctx.db, admin.company_id, "purchase", description, amount); });
        send_json(res, 200, Json { { "balance", balance }, { "amount", amount }, { "description", description } });
    }));
}

}
