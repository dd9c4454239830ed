#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvell::pages {

// A content security policy as directive → sources, in the order the directives are written.
using Policy = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct Header {
    std::string name;
    std::string value;
};

struct Response {
    int status = 200;
    std::vector<Header> headers; // always holds "Content-Type"
    std::string body;

    // The value of the first header with this name (compared without regard to case), or "".
    std::string_view header(std::string_view name) const;
};

// One stored file: its key ("/login.html") and its Brotli stream. Keys with identical contents
// share one stream, so `data.data()` identifies a distinct content.
struct Entry {
    std::string_view key;
    std::span<const std::uint8_t> data;
};

// The generated, read-only tables of one page set. Everything lives in static storage and is
// initialised at compile time, so a set may be used from any thread at any point of the run.
struct PageSet {
    std::span<const Entry> entries;                    // every key, sorted by key
    const Entry* (*find)(std::string_view key);        // perfect-hash lookup, nullptr when absent
    std::span<const std::string_view> script_hashes;   // "'sha256-…'" per .js file
    std::span<const std::string_view> (*page_hashes)(std::string_view html_key); // inline scripts
    std::string_view script_nonce_placeholder;
    std::string_view style_nonce_placeholder;
};

// The page set compiled into this executable.
const PageSet& embedded_page_set();

// Answers one request of the pages' origin. `request_path` is the path of the request URL and may
// still carry its query and fragment. Never throws: any failure becomes a 500 response.
// Safe to call from several threads at once.
Response respond(const PageSet& set, std::string_view request_path, const Policy& configured_policy,
                 std::string_view own_origin) noexcept;

} // namespace orvell::pages
