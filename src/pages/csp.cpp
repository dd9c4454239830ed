/*
 * Builds the Content-Security-Policy header for HTML pages. Nonce placeholders in a page are
 * swapped for random numbers, the matching sources are added to a Policy, and the Policy is
 * written out as header text.
 */
#include "pages/csp.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace orvell::pages {

std::vector<std::string> replace_nonce_placeholders(std::string& page, std::string_view placeholder,
                                                    const std::function<std::uint64_t()>& next_nonce)
{
    std::vector<std::string> sources;
    // An empty placeholder is refused because find would match it at every position without ever
    // advancing.
    if (placeholder.empty())
        return sources;
    std::size_t pos = page.find(placeholder);
    if (pos == std::string::npos)
        return sources;

    std::string out;
    out.reserve(page.size());
    std::size_t from = 0;
    while (pos != std::string::npos) {
        std::string nonce = std::to_string(next_nonce());
        out.append(page, from, pos - from);
        out.append(nonce);
        sources.push_back("'nonce-" + nonce + "'");
        // Searching resumes after the placeholder, so inserted nonces are never rescanned.
        // "a{N}b{N}" with nonces 7 and 9 gives "a7b9" and the sources "'nonce-7'" and "'nonce-9'".
        from = pos + placeholder.size();
        pos = page.find(placeholder, from);
    }
    out.append(page, from, std::string::npos);
    page = std::move(out);
    return sources;
}

void widen(Policy& policy, std::string_view directive, const std::vector<std::string>& sources)
{
    if (sources.empty())
        return;
    auto it = std::find_if(policy.begin(), policy.end(), [&](const auto& d) { return d.first == directive; });
    if (it == policy.end()) {
        policy.emplace_back(std::string(directive), std::vector<std::string>{});
        it = std::prev(policy.end());
    }
    auto& list = it->second;
    // 'self' is added at most once and before the new sources, which are appended without removing
    // duplicates.
    if (std::find(list.begin(), list.end(), "'self'") == list.end())
        list.emplace_back("'self'");
    list.insert(list.end(), sources.begin(), sources.end());
}

std::string to_header(const Policy& policy)
{
    std::string text;
    for (const auto& [directive, sources] : policy) {
        if (!text.empty())
            text.append("; ");
        text.append(directive);
        for (const auto& source : sources)
            text.append(" ").append(source);
    }
    return text;
}

std::uint64_t random_nonce()
{
    // The static initialisation runs sodium_init once per process; a failure is remembered, so
    // every later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("the system's random source is unavailable");
    std::uint64_t value;
    randombytes_buf(&value, sizeof value);
    return value;
}

} // namespace orvell::pages
