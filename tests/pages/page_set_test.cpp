/*
 * Checks the promises each compiled PageSet keeps: exact-match lookup, Brotli streams that decode
 * within a window limit, a single stored stream for identical content, and script and page hash
 * tables that cover every script. The same checks run for the fixture sets and for the embedded
 * set, which is skipped while it is a placeholder. Other tests cover percent-encoded requests for
 * odd keys, shared streams in the basic fixture, and the routes, CSP and per-response nonces
 * served from the embedded set through respond.
 */
#include "basic.h"
#include "html_scan.h"
#include "inline_scripts.h"
#include "odd_keys.h"
#include "pages/brotli.h"
#include "support.h"

#include <gtest/gtest.h>

#include <map>

namespace orvell::pages {
namespace {

struct NamedSet {
    const char* name;
    // The set is reached through a function so it is built or fetched only when a test asks for
    // it.
    const PageSet& (*set)();
    const char* folder; // the folder the set was generated from (relative to the fixtures, or absolute)
};

void PrintTo(const NamedSet& s, std::ostream* os) { *os << s.name; }

class PageSetTables : public ::testing::TestWithParam<NamedSet> {
protected:
    void SetUp() override
    {
        if (std::string_view(GetParam().name) == "embedded" && !embedded_page_set().find("/chat.html"))
            GTEST_SKIP() << "the embedded page set is the placeholder (frontend not built)";
    }
    const PageSet& set() const { return GetParam().set(); }
};

// The window size of a Brotli stream, read from its first bits (RFC 7932, section 9.1).
int window_bits(std::span<const std::uint8_t> stream)
{
    // Only the first two bytes are read, and the second only if it exists. For example, a first
    // byte of 0x0B has bit 0 set and (0x0B >> 1) & 7 = 5, so the window is 17 + 5 = 22.
    std::uint32_t bits = stream[0] | (stream.size() > 1 ? stream[1] << 8 : 0);
    if ((bits & 1) == 0)
        return 16;
    if (int n = (bits >> 1) & 7; n != 0)
        return 17 + n;
    int m = (bits >> 4) & 7;
    // When the three-bit field is zero, a further field decides. The value 99 is above 22, so a
    // stream with that code fails the window check below.
    return m == 1 ? 99 : (m == 0 ? 17 : 8 + m);
}

TEST_P(PageSetTables, EveryKeyIsFoundAndDecodes)
{
    ASSERT_FALSE(set().entries.empty());
    for (const Entry& e : set().entries) {
        // find must return a pointer to the very entry, not to an equal copy.
        EXPECT_EQ(set().find(e.key), &e) << e.key;
        EXPECT_TRUE(e.key.starts_with("/")) << e.key;
        EXPECT_LE(window_bits(e.data), 22) << e.key;
        EXPECT_NO_THROW(brotli_decompress(e.data)) << e.key;
    }
    EXPECT_NE(set().find("/index.html"), nullptr);
    // Lookup is exact: a missing leading slash, a trailing slash, different case, a near-miss
    // extension, a trailing NUL byte (the 12-character view) or a ".br" suffix all find nothing.
    for (std::string_view absent : std::initializer_list<std::string_view>{"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                                     std::string_view("/index.html\0", 12), "/index.html.br"})
        EXPECT_EQ(set().find(absent), nullptr) << absent;
}

TEST_P(PageSetTables, IdenticalFilesAreStoredOnce)
{
    std::map<std::string, const std::uint8_t*> stream_of_content;
    std::map<const std::uint8_t*, std::string> content_of_stream;
    for (const Entry& e : set().entries) {
        std::string content = brotli_decompress(e.data);
        // One map checks that equal content always points to the same stream. The other checks
        // that one stream never stands for two different contents.
        auto [it, added] = stream_of_content.try_emplace(content, e.data.data());
        EXPECT_EQ(it->second, e.data.data()) << e.key << " repeats a stored content";
        auto [jt, fresh] = content_of_stream.try_emplace(e.data.data(), content);
        EXPECT_EQ(jt->second, content) << e.key;
    }
}

TEST_P(PageSetTables, EveryStoredScriptHashesToAnEntryOfTheList)
{
    std::size_t scripts = 0;
    for (const Entry& e : set().entries) {
        if (!e.key.ends_with(".js"))
            continue;
        ++scripts;
        std::string hash = pagegen::sha256_source(brotli_decompress(e.data));
        EXPECT_NE(std::find(set().script_hashes.begin(), set().script_hashes.end(), hash), set().script_hashes.end())
            << e.key;
    }
    // Each stored .js file must hash to an entry of the list, and the list holds one hash per
    // script file.
    EXPECT_EQ(set().script_hashes.size(), scripts);
    for (std::string_view h : set().script_hashes) {
        EXPECT_EQ(h.size(), 53u);
        EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
    }
}

TEST_P(PageSetTables, EveryInlineScriptOfEveryPageMatchesThePageHashTable)
{
    for (const Entry& e : set().entries) {
        if (!e.key.ends_with(".html"))
            continue;
        std::string page = brotli_decompress(e.data);
        auto table = set().page_hashes(e.key);
        // Each inline script's hash must appear in the table of its own page.
        for (std::string_view script : pagegen::inline_scripts(page)) {
            std::string hash = pagegen::sha256_source(script);
            EXPECT_NE(std::find(table.begin(), table.end(), hash), table.end()) << e.key;
        }
    }
}

TEST_P(PageSetTables, MatchesTheFolderItWasBuiltFrom)
{
    std::size_t files = 0;
    auto root = testing::fixture(GetParam().folder);
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (!item.is_regular_file())
            continue;
        ++files;
        // The key is the path relative to the folder with forward slashes and a leading slash. For
        // example, root/chat/full.txt becomes "/chat/full.txt".
        std::string key = "/" + std::filesystem::relative(item.path(), root).generic_string();
        const Entry* e = set().find(key);
        ASSERT_NE(e, nullptr) << key;
        EXPECT_EQ(brotli_decompress(e->data), testing::read_file(item.path())) << key;
    }
    // The file count must equal the entry count, so the set holds no key without a file behind it.
    EXPECT_EQ(set().entries.size(), files);
}

INSTANTIATE_TEST_SUITE_P(Sets, PageSetTables,
                         ::testing::Values(NamedSet{"basic", &fixtures::basic, "basic"},
                                           NamedSet{"odd_keys", &fixtures::odd_keys, ORVELL_ODD_KEYS_DIR},
                                           NamedSet{"inline", &fixtures::inline_scripts, "inline"},
                                           NamedSet{"embedded", &embedded_page_set, ORVELL_PAGESET_DIR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OddKeys, AreStoredAsTheyAreAndReachedThroughPercentEncoding)
{
    const PageSet& set = fixtures::odd_keys();
    struct Case {
        std::string_view request, key;
    };
    // Requests are percent-decoded before lookup. A "%" not followed by two hex digits, as in
    // "100%.txt", stays literal, and ";" is kept as part of the name.
    for (Case c : {Case{"/odd/quote%22.txt", "/odd/quote\".txt"}, Case{"/odd/back%5Cslash.txt", "/odd/back\\slash.txt"},
                   Case{"/odd/space%20name.txt", "/odd/space name.txt"},
                   Case{"/odd/%C3%BCn%C3%AF.txt", "/odd/\xC3\xBCn\xC3\xAF.txt"},
                   Case{"/odd/100%25.txt", "/odd/100%.txt"}, Case{"/odd/100%.txt", "/odd/100%.txt"},
                   Case{"/odd/q%3F.txt", "/odd/q?.txt"}, Case{"/odd/hash%23.txt", "/odd/hash#.txt"},
                   Case{"/odd/dollar%24.txt", "/odd/dollar$.txt"}, Case{"/odd/tri%3F%3F=graph.txt", "/odd/tri?" "?=graph.txt"},
                   Case{"/odd/semi;colon.txt", "/odd/semi;colon.txt"}}) {
        const Entry* e = set.find(c.key);
        ASSERT_NE(e, nullptr) << c.key;
        EXPECT_EQ(e->key, c.key);
        Response r = respond(set, c.request, {}, "orvell://app");
        // Each fixture file contains its own name, so the body equals the key without the
        // five-character "/odd/" prefix.
        EXPECT_EQ(r.body, c.key.substr(5)) << c.request;
        EXPECT_EQ(r.header("Content-Type"), "text/plain") << c.request;
    }
    EXPECT_EQ(set.script_hashes.size(), 400u);
    EXPECT_EQ(set.entries.size(), 411u);
}

TEST(FixturePageSet, SharesOneStreamBetweenCopies)
{
    const PageSet& set = fixtures::basic();
    auto stream = [&](std::string_view key) { return set.find(key)->data.data(); };
    // Copies with equal content share one stream pointer, while different pages keep their own.
    EXPECT_EQ(stream("/chat.html"), stream("/settings.html"));
    EXPECT_EQ(stream("/chat.html"), stream("/templates/new.html"));
    EXPECT_EQ(stream("/404.html"), stream("/_not-found.html"));
    EXPECT_EQ(stream("/chat.txt"), stream("/chat/full.txt"));
    EXPECT_NE(stream("/chat.html"), stream("/index.html"));
    // Hash tables hold inline scripts only, so text files and pages without scripts have none.
    EXPECT_EQ(set.page_hashes("/chat.html").size(), 2u);
    EXPECT_EQ(set.page_hashes("/index.html").size(), 0u);
    EXPECT_EQ(set.page_hashes("/chat.txt").size(), 0u);
}

// The real page set, once the frontend builds: the routes of the route table and the six-per-page
// inline scripts are the frontend's business; the store's own promises are checked here.
TEST(EmbeddedPageSet, ServesTheRoutesWithTheirPolicy)
{
    const PageSet& set = embedded_page_set();
    if (!set.find("/chat.html"))
        GTEST_SKIP() << "the embedded page set is the placeholder (frontend not built)";
    Policy configured = testing::configured_test_policy();
    auto get = [&](std::string_view path) { return respond(set, path, configured, "orvell://app"); };

    std::string chat = get("/chat").body;
    // The trailing slash, the .html suffix, the query and the fragment are all resolved to the
    // same page as "/chat". An unknown nested route gets the root page.
    for (std::string_view path : {"/chat/", "/chat.html", "/chat?x=1#y"})
        EXPECT_EQ(get(path).body, chat) << path;
    EXPECT_EQ(get("/templates/abc/edit").body, get("/").body);
    EXPECT_EQ(get("/login.webp").header("Content-Type"), "image/webp");
    EXPECT_EQ(get("/chat").header("Content-Type"), "text/html");

    auto policy = testing::parse_policy(get("/chat").header("Content-Security-Policy"));
    const auto& scripts = policy["script-src"];
    // script-src starts with 'self' and then lists every stored script hash and every inline hash
    // of the page, with no nonce, so cached pages stay valid.
    EXPECT_EQ(scripts.front(), "'self'");
    for (std::string_view h : set.script_hashes)
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), h), scripts.end()) << h;
    for (std::string_view h : set.page_hashes("/chat.html"))
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), h), scripts.end()) << h;
    for (const auto& s : scripts)
        EXPECT_FALSE(s.starts_with("'nonce-")) << s;

    Response a = get("/404"), b = get("/404");
    auto nonce_of = [](const Response& r) {
        auto policy = testing::parse_policy(r.header("Content-Security-Policy"));
        for (const auto& s : policy["style-src"])
            if (s.starts_with("'nonce-"))
                return s.substr(7, s.size() - 8);
        return std::string();
    };
    ASSERT_FALSE(nonce_of(a).empty());
    // Each response carries its own style nonce, and the body must use the same value as the
    // header.
    EXPECT_NE(nonce_of(a), nonce_of(b));
    EXPECT_NE(a.body.find("nonce=\"" + nonce_of(a) + "\""), std::string::npos);
    EXPECT_NE(b.body.find("nonce=\"" + nonce_of(b) + "\""), std::string::npos);
}

} // namespace
} // namespace orvell::pages
