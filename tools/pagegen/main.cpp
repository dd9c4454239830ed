// orvell-pagegen: turns the output folder of the page-set build into C++ tables: one Brotli stream
// per distinct content, the key list for gperf, the script hash list and the per-page hash table.
#include "generator.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

int usage()
{
    std::fputs("usage: orvell-pagegen --input DIR --output DIR --function NAMESPACE::NAME\n"
               "                      [--script-nonce TOKEN] [--style-nonce TOKEN]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    orvell::pagegen::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string value = argv[++i];
        if (arg == "--input")
            options.input = value;
        else if (arg == "--output")
            options.output = value;
        else if (arg == "--function")
            options.function = value;
        else if (arg == "--script-nonce")
            options.script_nonce_placeholder = value;
        else if (arg == "--style-nonce")
            options.style_nonce_placeholder = value;
        else
            return usage();
    }
    if (options.input.empty() || options.output.empty() || options.function.empty())
        return usage();

    try {
        orvell::pagegen::Summary s = orvell::pagegen::generate(options);
        std::printf("orvell-pagegen: %s: %zu keys, %zu distinct contents, %zu bytes raw, %zu bytes compressed\n",
                    options.input.string().c_str(), s.keys, s.distinct, s.raw_bytes, s.compressed_bytes);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvell-pagegen: %s\n", e.what());
        return 1;
    }
}
