/*
 * Turns a request URL path into a lookup key for a PageSet and tries a short list of keys until
 * one exists.
 */
#include "pages/resolve.h"

#include "pages/utf8.h"

namespace orvell::pages {
namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string_view strip_query_and_fragment(std::string_view request_path)
{
    return request_path.substr(0, request_path.find_first_of("?#"));
}

std::string percent_decode(std::string_view path)
{
    std::string bytes;
    bytes.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Two characters must follow "%": "%41" becomes "A", while a trailing "%4" or a "%zz" is
        // copied unchanged.
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = hex_value(path[i + 1]);
            int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(path[i]);
    }
    // Decoded bytes may be invalid UTF-8; "%FF", for example, becomes U+FFFD.
    return utf8_lossy(bytes);
}

Resolution resolve(const PageSet& set, std::string_view request_path)
{
    Resolution r;
    std::string_view path = strip_query_and_fragment(request_path);
    // The trailing "/" is removed before decoding, so an encoded "%2F" at the end survives as a
    // slash.
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    r.path = percent_decode(path);

    std::string_view p = r.path;
    // Example: "/docs/?x=1" gives the path "/docs" and the candidate "/docs", while "" and "/"
    // both give the candidate "/index.html".
    if (p.empty())
        p = "index.html";
    else if (p.front() == '/')
        p.remove_prefix(1);

    r.candidate.reserve(p.size() + 1);
    r.candidate.append("/").append(p);

    if ((r.entry = set.find(r.candidate)))
        return r;
    std::string key = r.candidate + ".html";
    if ((r.entry = set.find(key)))
        return r;
    key = r.candidate + "/index.html";
    if ((r.entry = set.find(key)))
        return r;
    // With this fallback, any unknown path is answered with the index page.
    r.entry = set.find("/index.html");
    return r;
}

} // namespace orvell::pages
