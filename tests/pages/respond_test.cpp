/*
 * Checks respond, which turns a request path into a Response from a page set. The Response carries
 * the status, the body bytes, Content-Type and the allowed origin. HTML pages also get a
 * Content-Security-Policy: the configured policy widened with the set's script hashes, the page's
 * own inline-script hashes and fresh nonces. The get helper fixes the policy and origin, so each
 * test varies only the path or the set. Bodies are compared with fixture files on disk and the
 * policy header is parsed with parse_policy. The tests cover routes, nonce substitution, 500
 * answers for a missing root and a broken stream, and concurrent use.
 */
#include "basic.h"
#include "html_scan.h"
#include "noindex.h"
#include "pages/csp.h"
#include "support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace orvell::pages {
namespace {

using testing::configured_test_policy;
using testing::fixture;
using testing::parse_policy;
using testing::read_file;

// The origin passed to every respond call; each successful answer must echo it in
// access-control-allow-origin.
constexpr std::string_view origin = "orvell://app";

// Every test goes through this helper, so the configured test policy and origin stay the same
// throughout; pass another set to test a fixture other than basic.
Response get(std::string_view path, const PageSet& set = fixtures::basic())
{
    return respond(set, path, configured_test_policy(), origin);
}

// One route row: the request, the fixture file whose bytes must come back, and the expected
// Content-Type.
struct RouteCase {
    std::string request;
    std::string file; // fixture file whose bytes the body must be
    std::string type;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.request; }

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, AnswerTheStoredBytesWithTypeAndOrigin)
{
    const RouteCase& c = GetParam();
    Response r = get(c.request);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, read_file(fixture("basic/" + c.file)));
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.header("access-control-allow-origin"), origin);
    // The policy header is expected exactly when the served file is HTML, judged by the file and
    // not the request. So the last row, which serves index.html typed text/plain, still expects a
    // policy.
    bool html_page = c.file.ends_with(".html");
    EXPECT_EQ(!r.header("Content-Security-Policy").empty(), html_page);
}

// The type follows the stored entry, not the extension alone: "/picture.dat" comes back as
// image/gif. An empty script file is still answered with 200.
INSTANTIATE_TEST_SUITE_P(
    Table, Routes,
    ::testing::Values(
        RouteCase{"/", "index.html", "text/html"}, RouteCase{"/chat", "chat.html", "text/html"},
        RouteCase{"/chat/", "chat.html", "text/html"}, RouteCase{"/chat.html", "chat.html", "text/html"},
        RouteCase{"/chat?x=1#y", "chat.html", "text/html"}, RouteCase{"/chat.txt", "chat.txt", "text/plain"},
        RouteCase{"/chat/__seg.%24page.txt", "chat/__seg.$page.txt", "text/plain"},
        RouteCase{"/templates/abc/edit", "index.html", "text/html"},
        RouteCase{"/templates/new", "templates/new.html", "text/html"},
        RouteCase{"/docs/", "docs/index.html", "text/html"}, RouteCase{"/login.webp", "login.webp", "image/webp"},
        RouteCase{"/static/chunks/app-1a2b.js", "static/chunks/app-1a2b.js", "text/javascript"},
        RouteCase{"/static/chunks/empty.js", "static/chunks/empty.js", "text/javascript"},
        RouteCase{"/static/css/app.css", "static/css/app.css", "text/css"},
        RouteCase{"/picture.dat", "picture.dat", "image/gif"}, RouteCase{"/notes.txt", "notes.txt", "text/plain"},
        // render data that does not exist: the root page, typed by the requested path
        RouteCase{"/admin/unknown.txt", "index.html", "text/plain"}));

// All spellings of one route must give byte-identical bodies. The root must differ, so the
// comparison can't pass just because every path fell back to the root.
TEST(Respond, RouteFormsGiveTheSameBytes)
{
    std::string chat = get("/chat").body;
    for (std::string_view path : {"/chat/", "/chat.html", "/chat?x=1#y", "/chat#top", "/%63hat"})
        EXPECT_EQ(get(path).body, chat) << path;
    EXPECT_NE(get("/").body, chat);
}

// Every malformed request answers 200 with the root page rather than an error. This includes an
// escaped "../" path, which also yields only the root page.
TEST(Respond, InvalidPercentSequencesFallBackToTheRootPage)
{
    std::string root = get("/").body;
    for (std::string_view path : {"/%", "/%%", "/%zz", "/%4", "/%c3", "/%ff%fe", "/%e2%82", "/%00", "/chat%",
                                  "/%ED%A0%80", "/\xFF\xFE", "/%C0%AF/..%2F..%2Fetc%2Fpasswd"}) {
        Response r = get(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, root) << path;
    }
}

// chat.html has no nonce placeholders. Its script-src must therefore list 'self' first, then the
// three set-wide hashes and the hashes of the page's two inline scripts, six sources in all, and
// no directive may name a nonce. The other directives must come through from the configured policy
// unchanged, and the body must be the stored file.
TEST(Respond, PolicyOfAPageWithoutPlaceholdersHoldsSelfEveryScriptHashAndItsOwnHashesButNoNonce)
{
    const PageSet& set = fixtures::basic();
    Response r = get("/chat");
    auto policy = parse_policy(r.header("Content-Security-Policy"));
    const auto& scripts = policy["script-src"];

    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.front(), "'self'");
    ASSERT_EQ(set.script_hashes.size(), 3u);
    for (std::string_view h : set.script_hashes)
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), h), scripts.end()) << h;
    // pagegen::sha256_source gives the source string the policy is expected to list for an inline
    // script with exactly this text.
    for (std::string_view text : {"self.__boot = [\"chat\"];", "document.body.dataset.ready = \"1\";"})
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), pagegen::sha256_source(text)), scripts.end()) << text;
    EXPECT_EQ(scripts.size(), 1 + 3 + 2u);
    for (const auto& [directive, sources] : policy)
        for (const auto& s : sources)
            EXPECT_EQ(s.find("nonce"), std::string::npos) << directive;

    EXPECT_EQ(policy["style-src"], (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    EXPECT_EQ(policy["default-src"], (std::vector<std::string>{"'self'"}));
    EXPECT_EQ(policy["connect-src"], (std::vector<std::string>{"'self'", "http://127.0.0.1:7001",
                                                               "https://api.openai.com", "https://api.anthropic.com"}));
    EXPECT_EQ(r.body, read_file(fixture("basic/chat.html")));
}

// Checks the exact header text, not the parsed map. Directives keep the configured order, sources
// are joined by single spaces and directives by "; ", and nothing trails the last source.
TEST(Respond, PolicyTextKeepsTheDirectiveOrderAndSeparators)
{
    std::string text(get("/docs").header("Content-Security-Policy"));
    std::string head = "default-src 'self'; connect-src 'self' http://127.0.0.1:7001 https://api.openai.com "
                       "https://api.anthropic.com; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_FALSE(text.ends_with(";"));
    EXPECT_FALSE(text.ends_with(" "));
}

// Returns the single nonce found in style-src, stripped of its quoting. For example, "'nonce-42'"
// is 10 characters, and substr(7, 10 - 8) yields "42". Any other count comes back as a marker such
// as "<0 nonces>", which fails the caller's digit check and shows the count.
std::string style_nonce(const Response& r)
{
    auto styles = parse_policy(r.header("Content-Security-Policy"))["style-src"];
    std::vector<std::string> nonces;
    for (const auto& s : styles)
        if (s.starts_with("'nonce-"))
            nonces.push_back(s.substr(7, s.size() - 8));
    return nonces.size() == 1 ? nonces.front() : std::string("<" + std::to_string(nonces.size()) + " nonces>");
}

// Each of the four requests, including the repeated "/404", must get a nonce of 1 to 20 digits not
// seen before. The body must be the stored 404 page with its style placeholder replaced by that
// nonce, and only style-src may gain a nonce.
TEST(Respond, NotFoundPagesGetAFreshStyleNonceMatchingTheirBody)
{
    std::string stored = read_file(fixture("basic/404.html"));
    std::set<std::string> seen;
    for (std::string_view path : {"/404", "/404", "/_not-found", "/404.html"}) {
        Response r = get(path);
        std::string nonce = style_nonce(r);
        ASSERT_TRUE(std::regex_match(nonce, std::regex("[0-9]{1,20}"))) << nonce;
        EXPECT_TRUE(seen.insert(nonce).second) << "nonce repeated: " << nonce;

        std::string expected = stored;
        // 22 is the length of "__ORVELL_STYLE_NONCE__", so exactly the placeholder is replaced;
        // the stored page must contain it for find to succeed.
        expected.replace(expected.find("__ORVELL_STYLE_NONCE__"), 22, nonce);
        EXPECT_EQ(r.body, expected);
        EXPECT_NE(r.body.find("<style nonce=\"" + nonce + "\">"), std::string::npos);

        auto policy = parse_policy(r.header("Content-Security-Policy"));
        EXPECT_EQ(policy["style-src"], (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-" + nonce + "'"}));
        for (const auto& s : policy["script-src"])
            EXPECT_FALSE(s.starts_with("'nonce-"));
    }
}

// The "/nonce" fixture has two script placeholders. Each must be replaced by a distinct nonce, and
// script-src must list them right after 'self', in the order they appear in the body.
TEST(Respond, EveryScriptPlaceholderGetsItsOwnNonceInOrder)
{
    Response r = get("/nonce");
    EXPECT_EQ(r.body.find("__ORVELL_SCRIPT_NONCE__"), std::string::npos);
    const std::string body = r.body;
    const std::regex nonce_attribute("nonce=\"([0-9]+)\"");
    std::vector<std::string> in_body;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), nonce_attribute);
         it != std::sregex_iterator(); ++it)
        in_body.push_back((*it)[1]);
    ASSERT_EQ(in_body.size(), 2u);
    EXPECT_NE(in_body[0], in_body[1]);

    auto policy = parse_policy(r.header("Content-Security-Policy"));
    const auto& scripts = policy["script-src"];
    ASSERT_GE(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], "'self'");
    EXPECT_EQ(scripts[1], "'nonce-" + in_body[0] + "'");
    EXPECT_EQ(scripts[2], "'nonce-" + in_body[1] + "'");
    EXPECT_EQ(policy["style-src"], (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
}

// When a directive is missing, widen adds it with 'self' ahead of the new sources. When the
// directive exists without 'self', widen appends 'self' and then the new sources. Given no
// sources, widen changes nothing and does not even create the directive.
TEST(Widen, AddsTheDirectiveAndSelfWhenMissing)
{
    Policy policy = {{"default-src", {"'none'"}}};
    widen(policy, "script-src", {"'sha256-a'"});
    EXPECT_EQ(to_header(policy), "default-src 'none'; script-src 'self' 'sha256-a'");

    policy = {{"script-src", {"'strict-dynamic'"}}};
    widen(policy, "script-src", {"'nonce-1'"});
    EXPECT_EQ(to_header(policy), "script-src 'strict-dynamic' 'self' 'nonce-1'");

    policy = {{"style-src", {"'self'"}}};
    widen(policy, "style-src", {});
    widen(policy, "script-src", {});
    EXPECT_EQ(to_header(policy), "style-src 'self'");
}

// With an empty configured policy, the header holds only script-src, with 'self' and the same six
// sources as in the chat policy test.
TEST(Respond, AnEmptyConfiguredPolicyStillGetsTheScriptSources)
{
    Response r = respond(fixtures::basic(), "/chat", {}, origin);
    auto policy = parse_policy(r.header("Content-Security-Policy"));
    EXPECT_EQ(policy.size(), 1u);
    EXPECT_EQ(policy["script-src"].front(), "'self'");
    EXPECT_EQ(policy["script-src"].size(), 6u);
}

// noindex has no "/index.html", so a path that falls back to it answers 500 naming the missing
// key, with the query removed: "/b/c?d" names "/b/c". A file that does exist still answers 200.
TEST(Respond, NothingToResolveIsA500NamingThePath)
{
    Response r = get("/", fixtures::noindex());
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_EQ(r.body, "asset not found: /index.html");
    EXPECT_EQ(get("/b/c?d", fixtures::noindex()).body, "asset not found: /b/c");
    EXPECT_EQ(get("/a.txt", fixtures::noindex()).status, 200);
}

// A broken stream cannot come out of the generator, so this set is written by hand.
const Entry broken_entry{"/index.html", std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x1b\xff\xff\xff garbage"), 12)};
// Each span length is the byte count of its literal without the terminating zero. Both entries
// point into string literals, so they stay valid for the whole run.
const Entry truncated_entry{"/a.js", std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x8b\x05\x80"), 3)};

const PageSet broken_set{
    {},
    [](std::string_view key) -> const Entry* {
        // Only the two hand-made entries are found; any other key gives null, as a missing file
        // would.
        if (key == "/index.html")
            return &broken_entry;
        if (key == "/a.js")
            return &truncated_entry;
        return nullptr;
    },
    {},
    [](std::string_view) { return std::span<const std::string_view>{}; },
    "__S__",
    "__T__",
};

// A garbled stream behind the root page and a truncated one behind "/a.js" must both answer 500
// text/plain, with the decoder's error text mentioning Brotli in the body.
TEST(Respond, ADecodingFailureIsA500WithTheErrorText)
{
    for (std::string_view path : {"/", "/a.js"}) {
        Response r = get(path, broken_set);
        EXPECT_EQ(r.status, 500) << path;
        EXPECT_EQ(r.header("Content-Type"), "text/plain");
        EXPECT_NE(r.body.find("Brotli"), std::string::npos) << r.body;
    }
}

// Four threads each make 150 pairs of requests. Each thread writes only its own slot of failures
// and nonces, so the vectors need no lock. After the joins, the 600 nonces from all threads
// together must be distinct, not just those within each thread.
TEST(Respond, AnswersFromSeveralThreadsAtOnce)
{
    const std::string script = read_file(fixture("basic/static/chunks/app-1a2b.js"));
    const std::string not_found = read_file(fixture("basic/404.html"));
    std::vector<std::set<std::string>> nonces(4);
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                if (get("/static/chunks/app-1a2b.js").body != script)
                    ++failures[t];
                Response r = get("/404");
                std::string nonce = style_nonce(r);
                std::string expected = not_found;
                expected.replace(expected.find("__ORVELL_STYLE_NONCE__"), 22, nonce);
                if (r.body != expected)
                    ++failures[t];
                nonces[t].insert(nonce);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    std::set<std::string> all;
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(failures[t], 0);
        all.insert(nonces[t].begin(), nonces[t].end());
    }
    EXPECT_EQ(all.size(), 600u);
}

} // namespace
} // namespace orvell::pages
