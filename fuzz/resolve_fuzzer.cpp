// Arbitrary request paths into the page store: no crash, no sanitizer report, and the answers keep
// their invariants (the fixture set has a root page, so every path resolves).
#include "basic.h"
#include "pages/resolve.h"
#include "pages/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const orvell::pages::Policy& policy()
{
    static const orvell::pages::Policy p = {
        {"default-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"script-src", {"'self'"}},
    };
    return p;
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view path(reinterpret_cast<const char*>(data), size);
    const auto& set = orvell::pages::fuzzing::basic();

    require(orvell::pages::is_valid_utf8(orvell::pages::percent_decode(path)));

    orvell::pages::Response r = orvell::pages::respond(set, path, policy(), "orvell://app");
    require(r.status == 200);
    require(!r.header("Content-Type").empty());
    require(r.header("Access-Control-Allow-Origin") == "orvell://app");
    require(r.body.find(set.style_nonce_placeholder) == std::string::npos);
    require(r.body.find(set.script_nonce_placeholder) == std::string::npos);
    return 0;
}
