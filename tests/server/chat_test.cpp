/*
 * Drives the chat completion stream end to end with demo replies chosen by the last user message:
 * "/bench N" streams N words, "/fail" errors after three pieces and "/cut" drops the connection.
 * The tests check the line format of the stream, the closing done chunk with token counts and
 * cost, and that credits are booked only for replies that finish. Later tests follow the booked
 * cost into the balance, the transaction list, the dashboard and per-member usage. They also cover
 * purchases, auto-recharge, refusals and concurrent bookings.
 */
#include <future>

#include "server_fixture.h"

namespace orvell::server::test {
namespace {

using ChatTest = ServerTest;

// Opening balance of the fixture company; the transaction list shows it arriving as a single
// bonus.
constexpr std::int64_t start_balance = 10'000'000;

// Builds a chat body with one user message; the default model is the one whose prices the worked
// costs below use.
Json request(const std::string& text, const std::string& model = "claude-sonnet-4-6")
{
    return Json { { "model", model }, { "messages", Json::array({ { { "role", "user" }, { "content", text } } }) } };
}

// Worked by hand for claude-sonnet-4-6 (110 and 552 credits per 1,000 tokens):
// "/bench 10": input 9 chars -> 3 tokens + 4 per message = 7; output "w1 ".."w10 " = 31 chars -> 8 tokens;
// cost = ceil((7 * 110 + 8 * 552) / 1000) = ceil(5.186) = 6.
// "/bench 1000": output 9*3 + 90*4 + 900*5 + 6 = 4893 chars -> 1224 tokens;
// cost = ceil((7 * 110 + 1224 * 552) / 1000) = ceil(676.418) = 677.
constexpr std::int64_t cost_bench_10 = 6;
constexpr std::int64_t cost_bench_1000 = 677;

TEST_F(ChatTest, StreamsPiecesLineByLineAndEndsWithDoneAndUsage)
{
    auto reply = stream(request("/bench 10"), member_token());
    ASSERT_EQ(reply.status, 200) << reply.raw;
    ASSERT_TRUE(reply.body_complete);
    // Ten content pieces plus the final done chunk make 11.
    ASSERT_EQ(reply.chunks.size(), 11u) << reply.raw;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(reply.chunks[i]["content"], "w" + std::to_string(i + 1) + " ");
    const Json& last = reply.chunks.back();
    EXPECT_EQ(last["done"], true);
    EXPECT_EQ(last["usage"]["inputTokens"], 7);
    EXPECT_EQ(last["usage"]["outputTokens"], 8);
    EXPECT_EQ(last["usage"]["cost"], cost_bench_10);

    // every line is "data: " + JSON + "\n" and nothing else
    std::size_t start = 0, lines = 0;
    while (start < reply.raw.size()) {
        auto nl = reply.raw.find('\n', start);
        ASSERT_NE(nl, std::string::npos) << "unterminated last line";
        EXPECT_EQ(reply.raw.compare(start, 6, "data: "), 0);
        start = nl + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 11u);
}

TEST_F(ChatTest, DemoReplyRestatesTheLastUserMessageDeterministically)
{
    Json body { { "model", "gpt-5.2" },
        { "messages",
            Json::array({ { { "role", "user" }, { "content", "First question" } },
                { { "role", "assistant" }, { "content", "First answer" } },
                { { "role", "user" }, { "content", "How do résumé deadlines work in December?" } } }) } };
    // The same body is streamed twice; equal texts show that the reply depends only on the
    // messages.
    auto first = stream(body, member_token());
    auto second = stream(body, member_token());
    ASSERT_TRUE(first.has_done());
    EXPECT_EQ(first.text(), second.text());
    // The reply must quote the last user message rather than the first, use the word "question"
    // and name the model by its display name.
    EXPECT_NE(first.text().find("How do résumé deadlines work in December?"), std::string::npos) << first.text();
    EXPECT_NE(first.text().find("question"), std::string::npos);
    EXPECT_NE(first.text().find("GPT-5.2"), std::string::npos);
    // The last chunk is the done chunk without content, so it is skipped. Sizes are in bytes, so
    // the accented letters in the question count twice.
    for (std::size_t i = 0; i + 1 < first.chunks.size(); ++i)
        EXPECT_LE(first.chunks[i]["content"].get<std::string>().size(), 40u) << "pieces should be word-sized";
}

TEST_F(ChatTest, FailureAfterTheStartIsAnErrorChunkAndBooksNothing)
{
    // "/fail" still opens with 200, since the error comes after streaming has begun.
    auto reply = stream(request("/fail"), member_token());
    ASSERT_EQ(reply.status, 200);
    // Three content pieces are followed by one error chunk with a non-empty message, and no done
    // chunk.
    ASSERT_EQ(reply.chunks.size(), 4u) << reply.raw;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(reply.chunks[i].contains("content"));
    ASSERT_NE(reply.error_chunk(), nullptr);
    EXPECT_FALSE((*reply.error_chunk())["error"].get<std::string>().empty());
    EXPECT_FALSE(reply.has_done());
    // A failed reply writes no usage row and leaves the balance untouched.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage"), 0);
    EXPECT_EQ(scalar("SELECT token_balance FROM companies"), start_balance);
}

// A browser announces gzip and br; a compressed reply would reach it only as a whole at its end.
TEST_F(ChatTest, StreamIsNeverCompressedEvenWhenTheClientAcceptsIt)
{
    auto reply = call_raw("POST", "/api/chat/completions", request("/bench 5").dump(), member_token(),
        { { "Accept-Encoding", "gzip, deflate, br" } });
    ASSERT_EQ(reply.status, 200) << reply.raw;
    // The missing Content-Encoding header and the exact first line at the start of the raw body
    // show that the bytes arrived uncompressed. The expected line also fixes the compact JSON form
    // with no spaces.
    EXPECT_FALSE(reply.headers.count("Content-Encoding"));
    EXPECT_EQ(reply.raw.rfind("data: {\"content\":\"w1 \"}\n", 0), 0u) << reply.raw;
}

TEST_F(ChatTest, CutClosesTheConnectionWithoutAnEnd)
{
    // "/cut" ends the connection after three pieces, so the body is incomplete and carries neither
    // a done chunk nor an error chunk.
    auto reply = stream(request("/cut"), member_token());
    EXPECT_FALSE(reply.body_complete);
    EXPECT_EQ(reply.chunks.size(), 3u) << reply.raw;
    EXPECT_FALSE(reply.has_done());
    EXPECT_EQ(reply.error_chunk(), nullptr);
    // Nothing is booked for a cut reply, and the health check shows the server still serves after
    // the broken connection.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage"), 0);
    EXPECT_EQ(call("GET", "/api/health").status, 200);
}

TEST_F(ChatTest, UsageIsBookedPerMemberAndModelAndShowsInTheFigures)
{
    ASSERT_TRUE(stream(request("/bench 10"), member_token()).has_done());
    ASSERT_TRUE(stream(request("/bench 1000"), member_token()).has_done());
    std::string admin = admin_token();

    auto balance = call("GET", "/api/tokens/balance", std::nullopt, admin);
    // With the worked costs above, the balance is 10,000,000 − 6 − 677 = 9,999,317.
    EXPECT_EQ(balance.body["balance"], start_balance - cost_bench_10 - cost_bench_1000);

    auto transactions = call("GET", "/api/tokens/transactions", std::nullopt, admin).body;
    // Transactions come newest first: the 677 charge, then the 6 charge, then the opening bonus.
    ASSERT_EQ(transactions.size(), 3u);
    EXPECT_EQ(transactions[0]["type"], "usage");
    EXPECT_EQ(transactions[0]["amount"], -cost_bench_1000);
    EXPECT_EQ(transactions[1]["amount"], -cost_bench_10);
    EXPECT_EQ(transactions[2]["type"], "bonus");
    EXPECT_EQ(transactions[2]["amount"], start_balance);

    auto dashboard = call("GET", "/api/analytics/dashboard", std::nullopt, admin).body;
    EXPECT_EQ(dashboard["tokenBalance"], start_balance - cost_bench_10 - cost_bench_1000);
    EXPECT_EQ(dashboard["todayUsage"]["totalCost"], cost_bench_10 + cost_bench_1000);
    EXPECT_EQ(dashboard["weekUsage"]["totalCost"], cost_bench_10 + cost_bench_1000);
    EXPECT_EQ(dashboard["monthlyUsage"]["totalCost"], cost_bench_10 + cost_bench_1000);
    // Tokens add the input and output of both replies: 7 + 8 + 7 + 1224 = 1246.
    EXPECT_EQ(dashboard["weekUsage"]["totalTokens"], 7 + 8 + 7 + 1224);
    EXPECT_EQ(dashboard["plan"], "Business");
    ASSERT_EQ(dashboard["members"].size(), 2u);
    // Both members keep the default monthly limit of 2,000,000. Only the member who chatted has a
    // monthly figure, and it is checked against the credits charged, 6 + 677 = 683.
    for (const auto& m : dashboard["members"]) {
        EXPECT_EQ(m["status"], "active");
        EXPECT_EQ(m["tokenLimitMonthly"], 2'000'000);
        EXPECT_EQ(m["tokenUsedThisMonth"], m["role"] == "member" ? cost_bench_10 + cost_bench_1000 : 0) << m;
    }

    // Usage lines are grouped by model and named by display name. The admin has none, and an
    // unknown id answers 404.
    auto lines = call("GET", "/api/analytics/usage/" + member_id(), std::nullopt, admin).body;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["model"], "Claude Sonnet 4.6");
    EXPECT_EQ(lines[0]["totalTokens"], cost_bench_10 + cost_bench_1000);
    EXPECT_EQ(call("GET", "/api/analytics/usage/" + admin_id(), std::nullopt, admin).body, Json::array());
    EXPECT_EQ(call("GET", "/api/analytics/usage/nobody", std::nullopt, admin).status, 404);
}

TEST_F(ChatTest, PurchaseBooksCreditsAndATransaction)
{
    std::string admin = admin_token();
    ASSERT_TRUE(stream(request("/bench 10"), member_token()).has_done());
    auto bought = call("POST", "/api/tokens/purchase",
        Json { { "amount", 1'000'000 }, { "description", "Token purchase - 1,000,000 QB" } }, admin);
    ASSERT_EQ(bought.status, 200) << bought.raw;
    // The balance is 10,000,000 − 6 + 1,000,000 = 10,999,994.
    EXPECT_EQ(call("GET", "/api/tokens/balance", std::nullopt, admin).body["balance"], start_balance - cost_bench_10 + 1'000'000);
    auto latest = call("GET", "/api/tokens/transactions", std::nullopt, admin).body[0];
    EXPECT_EQ(latest["type"], "purchase");
    EXPECT_EQ(latest["amount"], 1'000'000);
    EXPECT_EQ(latest["description"], "Token purchase - 1,000,000 QB");

    // The refused amounts are 99,999, a negative number, a string, a fraction, a number too large
    // for an integer, and a missing amount.
    for (const Json& bad : { Json { { "amount", 99'999 } }, Json { { "amount", -5 } }, Json { { "amount", "1000000" } },
             Json { { "amount", 1.5e6 + 0.5 } }, Json { { "amount", 1e300 } }, Json::object() }) {
        auto reply = call("POST", "/api/tokens/purchase", bad, admin);
        EXPECT_EQ(reply.status, 400) << bad.dump();
    }
    // The refusals leave the balance and the three transactions (bonus, usage, purchase) as they
    // were.
    EXPECT_EQ(call("GET", "/api/tokens/balance", std::nullopt, admin).body["balance"], start_balance - cost_bench_10 + 1'000'000);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions"), 3);
}

TEST_F(ChatTest, AutoRechargeTopsUpWhenTheBalanceFallsBelowTheThreshold)
{
    std::string admin = admin_token();
    // The threshold sits one credit above the opening balance, so the first charge crosses it:
    // 10,000,000 − 6 = 9,999,994 is below 10,000,001.
    auto saved = call("PATCH", "/api/billing/settings",
        Json { { "autoRecharge", true }, { "rechargeThreshold", start_balance + 1 }, { "rechargeAmount", 5'000'000 },
            { "emailReminder", false }, { "reminderThreshold", nullptr }, { "reminderEmail", nullptr } },
        admin);
    ASSERT_EQ(saved.status, 200) << saved.raw;
    ASSERT_TRUE(stream(request("/bench 10"), member_token()).has_done());
    // The recharge follows the charge at once: 9,999,994 + 5,000,000 = 14,999,994, booked as a
    // purchase transaction.
    EXPECT_EQ(scalar("SELECT token_balance FROM companies"), start_balance - cost_bench_10 + 5'000'000);
    auto latest = call("GET", "/api/tokens/transactions", std::nullopt, admin).body[0];
    EXPECT_EQ(latest["type"], "purchase");
    EXPECT_EQ(latest["amount"], 5'000'000);
}

TEST_F(ChatTest, RefusesUnknownAndDisabledModelsMembersPastTheirLimitAndEmptyAccounts)
{
    std::string admin = admin_token();
    std::string member = member_token();

    // An unknown model is refused with 400 before any streaming, with a JSON body that holds a
    // message.
    auto unknown = stream(request("hi", "no-such-model"), member);
    EXPECT_EQ(unknown.status, 400);
    EXPECT_NE(unknown.raw.find("message"), std::string::npos);

    // A model the admin disabled is refused with 403.
    ASSERT_EQ(call("PATCH", "/api/models/gpt-5.2/toggle", Json { { "enabled", false } }, admin).status, 200);
    EXPECT_EQ(stream(request("hi", "gpt-5.2"), member).status, 403);

    // With a limit of 5, the first "/bench 10" passes because the member has used 0 before the
    // reply. That reply costs 6, so the next one starts above the limit and is refused with 429.
    ASSERT_EQ(call("PATCH", "/api/members/" + member_id() + "/limit", Json { { "monthlyLimit", 5 } }, admin).status, 200);
    EXPECT_TRUE(stream(request("/bench 10"), member).has_done()) << "under the limit before the reply";
    auto over = stream(request("/bench 10"), member);
    EXPECT_EQ(over.status, 429);
    EXPECT_NE(Json::parse(over.raw).value("message", "").find("limit"), std::string::npos);
    // The admin's own limit is untouched, so the admin can still chat.
    EXPECT_TRUE(stream(request("/bench 10"), admin).has_done()) << "the limit is per member";

    exec("UPDATE companies SET token_balance = 0");
    // An empty company balance refuses even the admin with 402. The usage count of 2 is the
    // member's first reply plus the admin's reply.
    EXPECT_EQ(stream(request("/bench 10"), admin).status, 402);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage"), 2);

    // These bodies have missing messages, an empty message list, a message without content, and a
    // missing model.
    const Json bad_bodies[] = { Json { { "model", "gpt-5.2" } }, Json { { "model", "gpt-5.2" }, { "messages", Json::array() } },
        Json { { "model", "gpt-5.2" }, { "messages", Json::array({ { { "role", "user" } } }) } },
        Json { { "messages", request("x")["messages"] } } };
    for (const auto& body : bad_bodies)
        EXPECT_EQ(stream(body, member).status, 400) << body.dump();
}

TEST_F(ChatTest, ConcurrentRepliesAreAllBookedExactlyOnce)
{
    std::string member = member_token();
    // Twelve replies run on their own threads. The lambda captures the token by reference, which
    // holds because every future is read before the function returns.
    constexpr int replies = 12;
    std::vector<std::future<StreamedReply>> running;
    for (int i = 0; i < replies; ++i)
        running.push_back(std::async(std::launch::async, [&] { return stream(request("/bench 10"), member); }));
    for (auto& r : running)
        EXPECT_TRUE(r.get().has_done());
    // Each reply is booked once: 12 rows, and 12 × 6 = 72 credits off the balance, leaving
    // 9,999,928.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage"), replies);
    EXPECT_EQ(scalar("SELECT token_balance FROM companies"), start_balance - replies * cost_bench_10);
}

}
}
