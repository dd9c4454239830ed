/*
 * Finds the inline scripts of an HTML page and turns each into a Content-Security-Policy hash
 * source. inline_scripts walks the document tag by tag, skipping comments, declarations,
 * processing instructions and the content of raw-text elements, and calls find_script_end to
 * follow the script escape states to the real end tag. The views it returns point into its input,
 * which must outlive them. browser_script_text rewrites a script's text the way a browser does
 * before hashing it, and sha256_source formats the digest as a quoted source. The helpers know
 * only ASCII: lower folds A–Z by adding 32 and leaves every other byte unchanged.
 */
#include "html_scan.h"

#include "pages/utf8.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace orvell::pagegen {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `lower_word` must already be lower case. Returns false instead of reading past the end when too
// few bytes remain, e.g. s = "</sc", at = 2, word "script": 2 bytes left, fewer than 6.
bool starts_with_ci(std::string_view s, std::size_t at, std::string_view lower_word)
{
    if (at > s.size() || s.size() - at < lower_word.size())
        return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i)
        if (lower(s[at + i]) != lower_word[i])
            return false;
    return true;
}

struct Tag {
    std::string name;
    bool has_src = false;
    std::size_t end = 0; // index just past the closing ">"
};

// Reads a start or end tag whose name begins at `i`. Returns false when the document ends inside
// the tag, which the tokenizer then drops.
bool read_tag(std::string_view s, std::size_t i, Tag& tag)
{
    const std::size_t n = s.size();
    while (i < n && !is_space(s[i]) && s[i] != '/' && s[i] != '>')
        tag.name.push_back(lower(s[i++]));

    // Each pass skips one attribute. A '>' inside a quoted value does not end the tag.
    for (;;) {
        while (i < n && (is_space(s[i]) || s[i] == '/'))
            ++i;
        if (i >= n)
            return false;
        if (s[i] == '>') {
            tag.end = i + 1;
            return true;
        }

        // Attribute name; a leading "=" belongs to the name.
        std::string name(1, lower(s[i++]));
        while (i < n && !is_space(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=')
            name.push_back(lower(s[i++]));
        // Names are lowered as they are read, so "SRC" and "Src" also count, wherever they stand
        // in the tag.
        if (name == "src")
            tag.has_src = true;

        while (i < n && is_space(s[i]))
            ++i;
        if (i >= n)
            return false;
        // An attribute with no value: go on to the next name.
        if (s[i] != '=')
            continue;
        ++i;
        while (i < n && is_space(s[i]))
            ++i;
        if (i >= n)
            return false;
        // A value with no closing quote leaves the tag unterminated, so the tokenizer drops it.
        if (s[i] == '"' || s[i] == '\'') {
            std::size_t close = s.find(s[i], i + 1);
            if (close == std::string_view::npos)
                return false;
            i = close + 1;
        } else if (s[i] != '>') {
            while (i < n && !is_space(s[i]) && s[i] != '>')
                ++i;
        }
    }
}

// The position of the end tag "</name" that closes a raw-text element, or npos.
std::size_t find_end_tag(std::string_view s, std::size_t from, std::string_view name)
{
    for (std::size_t at = s.find("</", from); at != std::string_view::npos; at = s.find("</", at + 2)) {
        // A byte must follow the name and be a space, '/' or '>'. So "</styles" does not match,
        // and neither does "</style" at the very end of the input.
        std::size_t after = at + 2 + name.size();
        if (starts_with_ci(s, at + 2, name) && after < s.size() &&
            (is_space(s[after]) || s[after] == '/' || s[after] == '>'))
            return at;
    }
    return std::string_view::npos;
}

std::size_t skip_past(std::string_view s, std::size_t from, char c)
{
    std::size_t at = s.find(c, from);
    return at == std::string_view::npos ? s.size() : at + 1;
}

std::size_t skip_comment(std::string_view s, std::size_t i)
{
    // `i` is just past "<!--"; "<!-->" and "<!--->" close at once.
    if (i < s.size() && s[i] == '>')
        return i + 1;
    if (s.substr(i, 2) == "->")
        return i + 2;
    // A comment ends at "-->" or "--!>". One that is never closed runs to the end of the document.
    for (std::size_t at = s.find("--", i); at != std::string_view::npos; at = s.find("--", at + 1)) {
        if (s.substr(at + 2, 1) == ">")
            return at + 3;
        if (s.substr(at + 2, 2) == "!>")
            return at + 4;
    }
    return s.size();
}

// The position of the "</script" that ends a script element whose text starts at `from`, or npos.
// Follows the tokenizer's script data states: inside "<!--" a nested "<script" start tag hides
// the next "</script" until its own "-->" or end tag.
std::size_t find_script_end(std::string_view s, std::size_t from)
{
    enum class State { Data, Escaped, DoubleEscaped };
    State state = State::Data;
    const std::size_t n = s.size();
    auto tag_name_at = [&](std::size_t at) {
        std::size_t end = at;
        while (end < n && is_alpha(s[end]))
            ++end;
        return end;
    };
    auto is_script_word = [&](std::size_t at, std::size_t end) {
        return end - at == 6 && starts_with_ci(s, at, "script") && end < n &&
               (is_space(s[end]) || s[end] == '/' || s[end] == '>');
    };

    std::size_t i = from;
    while (i < n) {
        // In Data and Escaped state, "</script" followed by a space, '/' or '>' ends the script.
        // Other end tags are stepped over.
        if (state != State::DoubleEscaped && s.substr(i, 2) == "</") {
            std::size_t end = tag_name_at(i + 2);
            if (is_script_word(i + 2, end))
                return i;
            i += 2;
            continue;
        }
        if (state == State::Data) {
            if (s.substr(i, 4) == "<!--") {
                state = State::Escaped;
                i += 4;
            } else {
                ++i;
            }
            continue;
        }
        // "-->", and so also "<!-->" and "<!--->", leaves either escaped state.
        if (s[i] == '>' && s[i - 1] == '-' && s[i - 2] == '-') {
            state = State::Data;
            ++i;
            continue;
        }
        // In Escaped state, a "<script" start tag enters DoubleEscaped. Any other tag name is
        // skipped whole.
        if (state == State::Escaped && s[i] == '<' && i + 1 < n && is_alpha(s[i + 1])) {
            std::size_t end = tag_name_at(i + 1);
            if (is_script_word(i + 1, end))
                state = State::DoubleEscaped;
            i = end;
            continue;
        }
        if (state == State::DoubleEscaped && s.substr(i, 2) == "</") {
            std::size_t end = tag_name_at(i + 2);
            if (is_script_word(i + 2, end))
                state = State::Escaped;
            // Always moves at least past "</", so the loop makes progress even when no letters
            // follow.
            i = end > i + 2 ? end : i + 2;
            continue;
        }
        ++i;
    }
    return std::string_view::npos;
}

// The content of these elements is text up to their own end tag and is never scanned for scripts.
constexpr std::array raw_text_elements{
    std::string_view("style"), std::string_view("xmp"),   std::string_view("iframe"),   std::string_view("noembed"),
    std::string_view("noframes"), std::string_view("noscript"), std::string_view("title"), std::string_view("textarea"),
};

} // namespace

std::vector<std::string_view> inline_scripts(std::string_view s)
{
    std::vector<std::string_view> scripts;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t lt = s.find('<', i);
        // A '<' as the last byte cannot start markup, so the scan ends there.
        if (lt == std::string_view::npos || lt + 1 >= n)
            break;
        i = lt + 1;
        char c = s[i];

        if (c == '!') {
            // "<!" that is not a comment, such as a doctype, runs to the next '>'.
            i = s.substr(i, 3) == "!--" ? skip_comment(s, i + 3) : skip_past(s, i, '>');
            continue;
        }
        if (c == '?') {
            i = skip_past(s, i, '>');
            continue;
        }
        if (c == '/') {
            if (i + 1 < n && is_alpha(s[i + 1])) {
                Tag end_tag;
                // An end tag cut off by the end of the document ends the scan.
                if (!read_tag(s, i + 1, end_tag))
                    break;
                i = end_tag.end;
            } else {
                i = skip_past(s, i, '>');
            }
            continue;
        }
        // i is already past the '<', so the next search starts at the following byte.
        if (!is_alpha(c))
            continue; // a lone "<" is text

        Tag tag;
        if (!read_tag(s, i, tag))
            break;
        i = tag.end;

        if (tag.name == "script") {
            // The script text begins just after the start tag's '>'. close points at "</script",
            // which the next pass reads as an ordinary end tag.
            std::size_t close = find_script_end(s, i);
            if (close == std::string_view::npos)
                break; // a script cut off by the end of the document never runs
            if (!tag.has_src)
                scripts.push_back(s.substr(i, close - i));
            i = close;
        } else if (tag.name == "plaintext") {
            // After a plaintext start tag, the rest of the document is text, so no script can
            // follow.
            break;
        } else {
            for (std::string_view raw : raw_text_elements) {
                if (tag.name == raw) {
                    std::size_t close = find_end_tag(s, i, raw);
                    // A raw-text element that is never closed takes up the rest of the document.
                    i = close == std::string_view::npos ? n : close;
                    break;
                }
            }
        }
    }
    return scripts;
}

std::string browser_script_text(std::string_view exact)
{
    std::string text;
    text.reserve(exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
        char c = exact[i];
        // A "\r\n" pair and a lone "\r" each become one "\n", e.g. "a\r\r\nb" becomes "a\n\nb".
        if (c == '\r') {
            text.push_back('\n');
            if (i + 1 < exact.size() && exact[i + 1] == '\n')
                ++i;
        } else if (c == '\0') {
            // U+0000 becomes the UTF-8 bytes of U+FFFD here. utf8_lossy then replaces any invalid
            // sequences.
            text.append("\xEF\xBF\xBD");
        } else {
            text.push_back(c);
        }
    }
    return pages::utf8_lossy(text);
}

std::string sha256_source(std::string_view bytes)
{
    // sodium_init may be called on every use. It returns a negative value only on failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium failed to initialise");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The encoded length includes the terminating NUL: 32 digest bytes give 44 characters plus
    // NUL.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

} // namespace orvell::pagegen
