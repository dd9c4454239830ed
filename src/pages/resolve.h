#pragma once

#include "pages/page_store.h"

#include <string>
#include <string_view>

namespace orvell::pages {

// The path of a request URL without its query and fragment.
std::string_view strip_query_and_fragment(std::string_view request_path);

// Replaces "%XX" by its byte and reads the result as UTF-8, invalid sequences becoming U+FFFD.
// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view path);

struct Resolution {
    std::string path;           // the decoded request path, leading "/" included ("" for the root)
    std::string candidate;      // "/" + p, the first key looked up
    const Entry* entry = nullptr; // nullptr when not even "/index.html" exists
};

// Resolves a request path to a stored entry: query and fragment ignored, one trailing "/" removed,
// percent-decoded, then "/p", "/p.html", "/p/index.html" and "/index.html" in this order.
Resolution resolve(const PageSet& set, std::string_view request_path);

} // namespace orvell::pages
