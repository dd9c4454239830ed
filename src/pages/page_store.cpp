/*
 * Answers requests for the embedded pages. A path is resolved to a stored entry, its Brotli stream
 * is decompressed and a Content-Type is chosen. HTML entries also get a Content-Security-Policy
 * built from the configured policy, per-response nonces and the set's script hashes. respond wraps
 * all of this so that any exception becomes a 500 response.
 */
#include "pages/page_store.h"

#include "pages/brotli.h"
#include "pages/content_type.h"
#include "pages/csp.h"
#include "pages/resolve.h"
#include "pages/utf8.h"

#include <exception>

namespace orvell::pages {
namespace {

bool ends_with(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool equals_ascii_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The error response carries the same Access-Control-Allow-Origin header as a normal answer.
Response failure(std::string text, std::string_view own_origin)
{
    Response r;
    r.status = 500;
    r.headers.push_back({"Content-Type", "text/plain"});
    r.headers.push_back({"Access-Control-Allow-Origin", std::string(own_origin)});
    r.body = std::move(text);
    return r;
}

Response answer(const PageSet& set, std::string_view request_path, const Policy& configured_policy,
                std::string_view own_origin)
{
    Resolution resolution = resolve(set, request_path);
    if (!resolution.entry)
        return failure("asset not found: " + resolution.candidate, own_origin);

    const Entry& entry = *resolution.entry;
    Response r;
    r.body = brotli_decompress(entry.data);
    // The type comes from the decoded request path, not the entry key, so "/about" served from
    // "/about.html" gets "text/html" because the path has no extension.
    std::string_view type = content_type(resolution.path, r.body);
    r.headers.push_back({"Content-Type", std::string(type)});
    r.headers.push_back({"Access-Control-Allow-Origin", std::string(own_origin)});

    // The entry key decides, so a request for "/" that is answered from "/index.html" also gets
    // the policy.
    if (ends_with(entry.key, ".html")) {
        Policy policy = configured_policy;
        bool has_placeholder =
            (!set.script_nonce_placeholder.empty() && r.body.find(set.script_nonce_placeholder) != std::string::npos) ||
            (!set.style_nonce_placeholder.empty() && r.body.find(set.style_nonce_placeholder) != std::string::npos);
        // The body is converted only when there is a placeholder to replace; pages without one are
        // sent byte for byte.
        if (has_placeholder && !is_valid_utf8(r.body))
            r.body = utf8_lossy(r.body);

        // script-src collects this response's nonces, then the set-wide .js hashes, then the
        // page's inline-script hashes; style-src gets only nonces. When a list is empty, widen
        // leaves that directive as configured.
        std::vector<std::string> scripts = replace_nonce_placeholders(r.body, set.script_nonce_placeholder, random_nonce);
        scripts.insert(scripts.end(), set.script_hashes.begin(), set.script_hashes.end());
        auto page_hashes = set.page_hashes(entry.key);
        scripts.insert(scripts.end(), page_hashes.begin(), page_hashes.end());
        widen(policy, "script-src", scripts);

        widen(policy, "style-src", replace_nonce_placeholders(r.body, set.style_nonce_placeholder, random_nonce));
        r.headers.push_back({"Content-Security-Policy", to_header(policy)});
    }
    return r;
}

} // namespace

std::string_view Response::header(std::string_view name) const
{
    for (const auto& h : headers)
        if (equals_ascii_ci(h.name, name))
            return h.value;
    return {};
}

Response respond(const PageSet& set, std::string_view request_path, const Policy& configured_policy,
                 std::string_view own_origin) noexcept
{
    try {
        try {
            return answer(set, request_path, configured_policy, own_origin);
        } catch (const std::exception& e) {
            return failure(e.what(), own_origin);
        } catch (...) {
            return failure("unknown error", own_origin);
        }
    } catch (...) {
        // Only reached when even the failure response cannot be allocated.
        Response r;
        r.status = 500;
        return r;
    }
}

} // namespace orvell::pages
