/*
 * Shared helpers for the page tests. They locate fixture files under the directory given by
 * ORVELL_FIXTURES_DIR, read them as raw bytes, split a Content-Security-Policy header into a map,
 * and supply the configured policy that the respond tests pass in.
 */
#pragma once

#include "pages/page_store.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvell::pages::testing {

inline std::filesystem::path fixture(const std::string& relative)
{
    return std::filesystem::path(ORVELL_FIXTURES_DIR) / relative;
}

inline std::string read_file(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes exactly as stored, so they compare equal to response bodies.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The policy header as directive → sources, to compare without depending on directive order.
inline std::map<std::string, std::vector<std::string>> parse_policy(std::string_view text)
{
    // Splits on "; ": the first word of each part is the directive and the rest are its sources.
    // The map orders directives by name, so comparisons ignore header order. An empty header, or
    // one ending in "; ", adds an entry under the empty directive.
    std::map<std::string, std::vector<std::string>> policy;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find("; ", from);
        std::string_view part = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        std::istringstream words{std::string(part)};
        std::string directive, source;
        words >> directive;
        auto& sources = policy[directive];
        while (words >> source)
            sources.push_back(source);
        if (end == std::string_view::npos)
            break;
        // Skips the two-character separator.
        from = end + 2;
    }
    return policy;
}

// Tests that check the header text depend on this directive order, since the produced header keeps
// it.
inline Policy configured_test_policy()
{
    return {
        {"default-src", {"'self'"}},
        {"connect-src", {"'self'", "http://127.0.0.1:7001", "https://api.openai.com", "https://api.anthropic.com"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"script-src", {"'self'"}},
    };
}

} // namespace orvell::pages::testing
