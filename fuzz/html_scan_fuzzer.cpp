// Arbitrary markup into the inline-script scan: every script found lies inside the input, in order.
#include "html_scan.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view html(reinterpret_cast<const char*>(data), size);
    const char* last = html.data();
    for (std::string_view script : orvell::pagegen::inline_scripts(html)) {
        if (script.data() < last || script.data() + script.size() > html.data() + html.size())
            std::abort();
        last = script.data() + script.size();
        orvell::pagegen::browser_script_text(script);
    }
    return 0;
}
