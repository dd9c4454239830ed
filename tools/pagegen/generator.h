#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvell::pagegen {

struct Options {
    std::filesystem::path input;  // the page-set build's output folder
    std::filesystem::path output; // receives pageset.cpp, pageset.h and keys.gperf
    std::string function;         // qualified name of the accessor, "orvell::pages::embedded_page_set"
    std::string script_nonce_placeholder = "__ORVELL_SCRIPT_NONCE__";
    std::string style_nonce_placeholder = "__ORVELL_STYLE_NONCE__";
};

struct Summary {
    std::size_t keys = 0;
    std::size_t distinct = 0;
    std::size_t raw_bytes = 0;        // all distinct contents, uncompressed
    std::size_t compressed_bytes = 0; // all distinct contents, compressed
};

struct File {
    std::string key; // "/" + path relative to the input folder, "/" separated
    std::string content;
};

// Every regular file below `folder`, sorted by key.
std::vector<File> read_page_set(const std::filesystem::path& folder);

// One Brotli stream at quality 11 with a 2^22-byte window.
std::string brotli_compress(const std::string& content);

// The inline-script hash sources of one page: the exact text's hash, and the browser's view of
// the text when that differs (line breaks normalised, invalid bytes replaced).
std::vector<std::string> page_hash_sources(const std::string& html);

// Writes the C++ source, its header and the gperf key file; throws on any failure.
Summary generate(const Options& options);

} // namespace orvell::pagegen
