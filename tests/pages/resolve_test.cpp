/*
 * Checks two steps of request-path handling against tables of cases. percent_decode turns escapes
 * into bytes and repairs invalid UTF-8. resolve maps a request path to an entry of the basic
 * fixture page set. Each row pairs an input with the exact expected output, and the PrintTo
 * overloads make gtest name failing rows by their input. The resolve table also pins the fallback:
 * any path that reaches no stored key still lands on "/index.html".
 */
#include "basic.h"
#include "pages/resolve.h"
#include "pages/utf8.h"

#include <gtest/gtest.h>

namespace orvell::pages {
namespace {

// One row of the decode table: the raw path text and the exact bytes percent_decode must return
// for it.
struct DecodeCase {
    std::string input;
    std::string expected;
};

// Gtest calls this to name a parameter in failure output; printing only the input keeps the row
// labels short and readable.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, DecodesAsUtf8WithReplacement)
{
    EXPECT_EQ(percent_decode(GetParam().input), GetParam().expected);
}

// The UTF-8 encoding of U+FFFD, the replacement character; the rows below count how many of these
// each invalid input must turn into.
const std::string fffd = "\xEF\xBF\xBD";

// Malformed escapes stay as written: "%zz", "%4", a lone "%" and a trailing "100%" pass through.
// In "%%41" only the second "%" starts a valid escape, which gives "%A". Hex digits may be either
// case ("%2f", "%c3"). Decoded bytes that are not valid UTF-8 become replacement characters, and a
// raw invalid byte that was never escaped, as in the last row, is repaired the same way. "%00"
// still yields a real NUL byte.
INSTANTIATE_TEST_SUITE_P(Table, PercentDecode,
                         ::testing::Values(DecodeCase{"/chat", "/chat"}, DecodeCase{"%24", "$"},
                                           DecodeCase{"a%2Fb%2fc", "a/b/c"}, DecodeCase{"%c3%A9", "\xC3\xA9"},
                                           DecodeCase{"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
                                           DecodeCase{"%zz", "%zz"}, DecodeCase{"%4", "%4"}, DecodeCase{"%", "%"},
                                           DecodeCase{"%%41", "%A"}, DecodeCase{"100%", "100%"},
                                           DecodeCase{"%ff", fffd}, DecodeCase{"x%80y", "x" + fffd + "y"},
                                           // a truncated sequence is one maximal subpart
                                           DecodeCase{"%e2%82", fffd}, DecodeCase{"%e2%82%41", fffd + "A"},
                                           // overlong forms and surrogates: every byte replaced
                                           DecodeCase{"%C0%AF", fffd + fffd},
                                           DecodeCase{"%ED%A0%80", fffd + fffd + fffd},
                                           DecodeCase{"%F4%90%80%80", fffd + fffd + fffd + fffd},
                                           DecodeCase{"%00", std::string(1, '\0')},
                                           DecodeCase{"\xFF" "a", fffd + "a"}));

// is_valid_utf8 accepts the two-, three- and four-byte sequences in this text, and utf8_lossy
// returns valid text unchanged. The two short inputs at the end must both be reported as invalid.
TEST(Utf8, ValidTextIsUnchangedAndRecognised)
{
    std::string text = "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(utf8_lossy(text), text);
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xE0\x80\x80"));
}

// One row of the resolve table: the request as it arrives and the key of the entry it must reach.
struct ResolveCase {
    std::string request;
    std::string key; // "" when nothing resolves
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.request); }

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

// Every row expects a non-null entry, so even unknown paths resolve to something. ASSERT stops the
// row before the null entry would be dereferenced.
TEST_P(Resolve, FindsTheKeyInLookupOrder)
{
    Resolution r = resolve(fixtures::basic(), GetParam().request);
    ASSERT_NE(r.entry, nullptr);
    EXPECT_EQ(r.entry->key, GetParam().key);
}

// Query and fragment are dropped in either order. A single trailing slash is ignored, but "//" is
// not. An extensionless path reaches a ".html" sibling ("/chat") or a directory index ("/docs").
// Matching is case-sensitive ("/CHAT"), and a key holding "$" matches both escaped and raw. Every
// path that matches no key falls back to "/index.html": unknown names, bad escapes, escapes that
// decode to invalid UTF-8 and a decoded NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Resolve,
    ::testing::Values(ResolveCase{"/", "/index.html"}, ResolveCase{"", "/index.html"},
                      ResolveCase{"/index.html", "/index.html"}, ResolveCase{"/chat", "/chat.html"},
                      ResolveCase{"/chat/", "/chat.html"}, ResolveCase{"/chat.html", "/chat.html"},
                      ResolveCase{"/chat?x=1#y", "/chat.html"}, ResolveCase{"/chat#y?x=1", "/chat.html"},
                      ResolveCase{"/chat/?x=1", "/chat.html"}, ResolveCase{"/chat//", "/index.html"},
                      ResolveCase{"/%63hat", "/chat.html"}, ResolveCase{"/chat.txt", "/chat.txt"},
                      ResolveCase{"/chat/full.txt", "/chat/full.txt"},
                      ResolveCase{"/chat/__seg.%24page.txt", "/chat/__seg.$page.txt"},
                      ResolveCase{"/chat/__seg.$page.txt", "/chat/__seg.$page.txt"},
                      ResolveCase{"/docs", "/docs/index.html"}, ResolveCase{"/docs/", "/docs/index.html"},
                      ResolveCase{"/templates/new", "/templates/new.html"},
                      ResolveCase{"/templates/abc/edit", "/index.html"},
                      ResolveCase{"/templates/seed-1/edit?from=library", "/index.html"},
                      ResolveCase{"/no/such/page.txt", "/index.html"}, ResolveCase{"/CHAT", "/index.html"},
                      ResolveCase{"/%", "/index.html"}, ResolveCase{"/%ff%fe", "/index.html"},
                      ResolveCase{"/%00", "/index.html"}, ResolveCase{"/chat%", "/index.html"}));

// Resolution also exposes candidate and path strings. For "/" the path stays empty while the
// candidate is "/index.html". For "/a%20b/?q" the query and trailing slash are removed and "%20"
// becomes a space, giving "/a b" for both.
TEST(Resolve, ReportsTheCandidateWhenNothingExists)
{
    Resolution r = resolve(fixtures::basic(), "/");
    EXPECT_EQ(r.candidate, "/index.html");
    EXPECT_EQ(r.path, "");
    r = resolve(fixtures::basic(), "/a%20b/?q");
    EXPECT_EQ(r.candidate, "/a b");
    EXPECT_EQ(r.path, "/a b");
}

} // namespace
} // namespace orvell::pages
