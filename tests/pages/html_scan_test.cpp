/*
 * Checks the HTML scan that finds inline scripts, the CSP hash format and the page hash table
 * generated from the fixture pages. inline_scripts returns views into the page text for each
 * script element without a src attribute. It follows tokenizer rules for comments, raw-text
 * elements, end-tag delimiters and escaped script text. sha256_source turns a script text into a
 * quoted CSP hash source. browser_script_text normalises the text the way it is hashed. The
 * page-hash tests compare the generated table for each fixture page, in order, with hashes
 * computed here.
 */
#include "html_scan.h"
#include "inline_scripts.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvell::pagegen {
namespace {

struct ScanCase {
    std::string name;
    std::string html;
    std::vector<std::string> scripts;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class InlineScripts : public ::testing::TestWithParam<ScanCase> {};

TEST_P(InlineScripts, FindsExactlyTheScriptsWithoutSrc)
{
    std::vector<std::string> found;
    // The returned views point into the test's html string, so they are copied into strings before
    // the parameter goes away.
    for (std::string_view s : inline_scripts(GetParam().html))
        found.emplace_back(s);
    EXPECT_EQ(found, GetParam().scripts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InlineScripts,
    ::testing::Values(
        ScanCase{"plain", "<script>a()</script>", {"a()"}},
        ScanCase{"upper_case_tags", "<SCRIPT>a()</SCRIPT><ScRiPt>b()</sCrIpT>", {"a()", "b()"}},
        ScanCase{"src_any_case_and_quoting",
                 "<script src='/a.js'></script><script SRC=\"/b.js\"></script><script async src=/c.js></script>"
                 "<script Src>d()</script><script src = \"/e.js\" >x</script>",
                 {}},
        ScanCase{"attributes_before_and_after", "<script type=\"module\" id=a>one</script><script\n\tnonce=x\n>two</script>",
                 {"one", "two"}},
        ScanCase{"src_like_names_are_not_src", "<script data-src=\"/a.js\" srcset=x xsrc=y>a</script>", {"a"}},
        ScanCase{"quoted_gt_in_attribute", "<script data-x=\"a>b\" data-y='c>d'>e</script>", {"e"}},
        ScanCase{"exact_text_kept", "<script>\n  if (a < b && c > d) x = '<p>';\n</script>",
                 {"\n  if (a < b && c > d) x = '<p>';\n"}},
        ScanCase{"end_tag_needs_delimiter", "<script>s = '</scripts>' + '</script'</script\t>", {"s = '</scripts>' + '</script'"}},
        ScanCase{"end_tag_with_slash", "<script>a</script/>", {"a"}},
        ScanCase{"empty_script", "<script></script>", {""}},
        ScanCase{"comment_hides_script", "<!-- <script>no()</script> --><script>yes()</script>", {"yes()"}},
        ScanCase{"comment_with_dashes", "<!-- a -- b --!><script>yes()</script>", {"yes()"}},
        ScanCase{"abrupt_comments", "<!--><script>a()</script><!---><script>b()</script>", {"a()", "b()"}},
        ScanCase{"unterminated_comment", "<script>a()</script><!-- <script>b()</script>", {"a()"}},
        ScanCase{"doctype_and_processing", "<!DOCTYPE html><?xml x?><script>a()</script>", {"a()"}},
        ScanCase{"raw_text_elements",
                 "<title><script>t()</script></title><style>/*<script>s()</script>*/</style>"
                 "<textarea><script>x()</script></TEXTAREA><noscript><script>n()</script></noscript>"
                 "<script>real()</script>",
                 {"real()"}},
        ScanCase{"end_tag_attributes", "<p></p class=\"</p><script>\"><script>a()</script>", {"a()"}},
        ScanCase{"lone_less_than", "a < b <3 <script>c()</script>", {"c()"}},
        ScanCase{"script_cut_off", "<script>a()</script><script>b()", {"a()"}},
        ScanCase{"tag_cut_off", "<script>a()</script><script type=\"x", {"a()"}},
        ScanCase{"plaintext_ends_markup", "<plaintext><script>a()</script>", {}},
        // Script text inside "<!--" with a nested "<script" runs to the second end tag.
        ScanCase{"escaped_nested_script", "<script><!--<script>x</script>--></script>", {"<!--<script>x</script>-->"}},
        ScanCase{"escaped_without_nesting", "<script><!-- a </script>b", {"<!-- a "}},
        ScanCase{"escape_closed_at_once", "<script><!--><script>x</script>", {"<!--><script>x"}},
        ScanCase{"double_escape_left_by_arrow", "<script><!--<script>a-->b</script>", {"<!--<script>a-->b"}},
        ScanCase{"nested_name_needs_delimiter", "<script><!--<scripts>a</script>", {"<!--<scripts>a"}},
        ScanCase{"double_escape_cut_off", "<script><!--<script></script>", {}}),
    [](const auto& info) { return info.param.name; });

// A hash source is "'sha256-", the 44-character base64 form of the 32-byte digest, and a closing
// quote: 8 + 44 + 1 = 53 characters for any input.
TEST(Sha256Source, MatchesTheKnownDigestAndLength)
{
    EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    EXPECT_EQ(sha256_source("console.log(1)").size(), 53u);
}

TEST(BrowserScriptText, NormalisesLineBreaksAndReplacesInvalidBytes)
{
    EXPECT_EQ(browser_script_text("a\r\nb"), "a\nb");
    EXPECT_EQ(browser_script_text("a\rb"), "a\nb");
    // Each CRLF pair and each lone CR becomes one LF, so CR, CR, LF gives two line breaks.
    EXPECT_EQ(browser_script_text("a\r\r\nb"), "a\n\nb");
    // A NUL or an invalid UTF-8 byte is replaced by the three-byte UTF-8 replacement character.
    EXPECT_EQ(browser_script_text(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(browser_script_text("a\xFF"), "a\xEF\xBF\xBD");
    EXPECT_EQ(browser_script_text("plain\n"), "plain\n");
}

// The generated page hash table of the fixture pages holds the hash of every inline script.
std::vector<std::string> expected(std::initializer_list<std::string> texts)
{
    // Hashes are kept in the order given, so the vector comparison checks the order of the table
    // as well as its contents.
    std::vector<std::string> hashes;
    for (const auto& t : texts)
        hashes.push_back(sha256_source(t));
    return hashes;
}

std::vector<std::string> table_of(std::string_view key)
{
    std::vector<std::string> hashes;
    for (std::string_view h : pages::fixtures::inline_scripts().page_hashes(key))
        hashes.emplace_back(h);
    return hashes;
}

TEST(PageHashTable, HoldsTheHashOfEveryInlineScriptOfTheFixturePages)
{
    EXPECT_EQ(table_of("/scan.html"),
              expected({"one()", "two()", "three()", "four('</scr' + 'ipt>')", "six()", "\n  seven(a < b, \"<p>\");\n",
                        "eight()"}));
    EXPECT_EQ(table_of("/cut.html"), expected({"done()"}));
    EXPECT_TRUE(table_of("/none.html").empty());
    // A page with no inline scripts and a key not in the set both give an empty table.
    EXPECT_TRUE(table_of("/missing.html").empty());
}

TEST(PageHashTable, CarriageReturnsGiveTheExactAndTheBrowsersHash)
{
    // A script containing CRs gets two entries: the hash of its exact text and the hash of its
    // browser-normalised text.
    EXPECT_EQ(table_of("/crlf.html"), expected({"line1();\r\nline2();\r\n", "line1();\nline2();\n"}));
}

} // namespace
} // namespace orvell::pagegen
