#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvell::pagegen {

// The inline scripts of an HTML document: for every script element without a "src" attribute,
// the exact text between its start tag and its end tag, in document order. The scan follows the
// HTML tokenizer far enough to be right about comments, attributes in any case, order and
// quoting, and the raw-text elements whose content is not markup.
std::vector<std::string_view> inline_scripts(std::string_view html);

// The text of a script as the browser hashes it: line breaks normalised to "\n", U+0000 and
// invalid UTF-8 replaced by U+FFFD.
std::string browser_script_text(std::string_view exact);

// "'sha256-" + Base64(SHA-256(bytes)) + "'".
std::string sha256_source(std::string_view bytes);

} // namespace orvell::pagegen
