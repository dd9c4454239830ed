#include "generator.h"

#include "html_scan.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orvell::pagegen {
namespace {

bool ends_with(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("cannot read " + path.string());
    return std::move(buffer).str();
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A C string literal holding exactly `bytes`; octal escapes keep it safe for any byte, for both
// the C++ compiler and gperf.
std::string c_literal(std::string_view bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back(static_cast<char>(c));
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out.append(esc);
        }
    }
    out.push_back('"');
    return out;
}

std::string string_view_literal(std::string_view bytes)
{
    return "std::string_view(" + c_literal(bytes) + ", " + std::to_string(bytes.size()) + ")";
}

struct QualifiedName {
    std::string ns;   // may be empty
    std::string name;
};

QualifiedName split_function(const std::string& function)
{
    std::size_t at = function.rfind("::");
    QualifiedName q;
    q.name = at == std::string::npos ? function : function.substr(at + 2);
    q.ns = at == std::string::npos ? "" : function.substr(0, at);
    auto valid = [](std::string_view id) {
        if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0])))
            return false;
        return std::all_of(id.begin(), id.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
        });
    };
    if (!valid(q.name) || q.name.find(':') != std::string::npos || (!q.ns.empty() && !valid(q.ns)))
        throw std::runtime_error("not a C++ function name: " + function);
    return q;
}

std::string gperf_keys(const std::vector<File>& files)
{
    std::string out = "%language=C++\n"
                      "%define class-name PageKeys\n"
                      "%define lookup-function-name lookup\n"
                      "%define word-array-name slots\n"
                      "%define initializer-suffix ,-1\n"
                      "%struct-type\n"
                      "%readonly-tables\n"
                      "%compare-lengths\n"
                      "%enum\n"
                      "struct PageKeySlot { const char* name; int index; };\n"
                      "%%\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out += c_literal(files[i].key) + ", " + std::to_string(i) + "\n";
    out += "%%\n";
    return out;
}

} // namespace

std::vector<File> read_page_set(const fs::path& folder)
{
    if (!fs::is_directory(folder))
        throw std::runtime_error("not a folder: " + folder.string());
    std::vector<File> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file())
            continue;
        std::string relative = fs::relative(item.path(), folder).generic_string();
        files.push_back({"/" + relative, read_file(item.path())});
    }
    if (files.empty())
        throw std::runtime_error("the page set in " + folder.string() + " holds no files");
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    return files;
}

std::string brotli_compress(const std::string& content)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
    if (size == 0)
        throw std::runtime_error("content too large to compress");
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("Brotli compression failed");
    out.resize(size);
    return out;
}

std::vector<std::string> page_hash_sources(const std::string& html)
{
    std::vector<std::string> sources;
    for (std::string_view text : inline_scripts(html)) {
        sources.push_back(sha256_source(text));
        std::string seen = browser_script_text(text);
        if (seen != text)
            sources.push_back(sha256_source(seen));
    }
    return sources;
}

Summary generate(const Options& options)
{
    QualifiedName function = split_function(options.function);
    std::vector<File> files = read_page_set(options.input);
    if (files.size() > 0x7fffffff)
        throw std::runtime_error("too many files");

    Summary summary;
    summary.keys = files.size();

    // Distinct contents, each compressed once.
    std::map<std::string_view, std::size_t> blob_of_content;
    std::vector<std::size_t> blob_of_file(files.size());
    std::vector<std::string> blobs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto [it, added] = blob_of_content.try_emplace(files[i].content, blobs.size());
        if (added) {
            blobs.push_back(brotli_compress(files[i].content));
            summary.raw_bytes += files[i].content.size();
            summary.compressed_bytes += blobs.back().size();
        }
        blob_of_file[i] = it->second;
    }
    summary.distinct = blobs.size();

    std::ostringstream cpp;
    cpp << "// Generated by orvell-pagegen from " << options.input.generic_string() << "; do not edit.\n"
        << "#include \"pages/page_store.h\"\n\n"
        << "#include <cstddef>\n#include <cstdint>\n#include <cstring>\n\n"
        << "namespace {\n\n"
        << "#if defined(__GNUC__)\n#pragma GCC diagnostic push\n"
        << "#pragma GCC diagnostic ignored \"-Wmissing-field-initializers\"\n"
        << "#pragma GCC diagnostic ignored \"-Wtrigraphs\"\n#endif\n"
        << "#include \"keys.inc\"\n"
        << "#if defined(__GNUC__)\n#pragma GCC diagnostic pop\n#endif\n\n";

    for (std::size_t b = 0; b < blobs.size(); ++b) {
        cpp << "constexpr std::uint8_t blob_" << b << "[] = {";
        const std::string& blob = blobs[b];
        for (std::size_t k = 0; k < blob.size(); ++k) {
            if (k % 32 == 0)
                cpp << "\n";
            cpp << static_cast<unsigned>(static_cast<unsigned char>(blob[k])) << ',';
        }
        cpp << "\n};\n";
    }

    cpp << "\nconstexpr orvell::pages::Entry entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        cpp << "    {" << string_view_literal(files[i].key) << ", std::span<const std::uint8_t>(blob_"
            << blob_of_file[i] << ")},\n";
    cpp << "};\n\n";

    std::vector<std::string> script_hashes;
    for (const File& f : files)
        if (ends_with(f.key, ".js"))
            script_hashes.push_back(sha256_source(f.content));
    if (script_hashes.empty()) {
        cpp << "constexpr std::span<const std::string_view> script_hashes{};\n\n";
    } else {
        cpp << "constexpr std::string_view script_hash_list[] = {\n";
        for (const auto& h : script_hashes)
            cpp << "    " << c_literal(h) << ",\n";
        cpp << "};\nconstexpr std::span<const std::string_view> script_hashes(script_hash_list);\n\n";
    }

    std::vector<std::string> pool;
    std::vector<std::pair<std::size_t, std::size_t>> ranges(files.size(), {0, 0});
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!ends_with(files[i].key, ".html"))
            continue;
        std::vector<std::string> sources = page_hash_sources(files[i].content);
        ranges[i] = {pool.size(), sources.size()};
        pool.insert(pool.end(), sources.begin(), sources.end());
    }
    if (pool.empty()) {
        cpp << "constexpr std::span<const std::string_view> page_hash_pool{};\n";
    } else {
        cpp << "constexpr std::string_view page_hash_list[] = {\n";
        for (const auto& h : pool)
            cpp << "    " << c_literal(h) << ",\n";
        cpp << "};\nconstexpr std::span<const std::string_view> page_hash_pool(page_hash_list);\n";
    }
    cpp << "struct HashRange { std::uint32_t first, count; };\n"
        << "constexpr HashRange page_hash_ranges[] = {\n";
    for (const auto& [first, count] : ranges)
        cpp << "    {" << first << ", " << count << "},\n";
    cpp << "};\n\n";

    cpp << "const orvell::pages::Entry* find(std::string_view key)\n{\n"
        << "    const PageKeySlot* slot = PageKeys::lookup(key.data(), key.size());\n"
        << "    return slot ? &entries[slot->index] : nullptr;\n}\n\n"
        << "std::span<const std::string_view> page_hashes(std::string_view html_key)\n{\n"
        << "    const PageKeySlot* slot = PageKeys::lookup(html_key.data(), html_key.size());\n"
        << "    if (!slot)\n        return {};\n"
        << "    const HashRange& range = page_hash_ranges[slot->index];\n"
        << "    return page_hash_pool.subspan(range.first, range.count);\n}\n\n"
        << "constexpr orvell::pages::PageSet page_set{\n"
        << "    std::span<const orvell::pages::Entry>(entries),\n"
        << "    &find,\n"
        << "    script_hashes,\n"
        << "    &page_hashes,\n"
        << "    " << string_view_literal(options.script_nonce_placeholder) << ",\n"
        << "    " << string_view_literal(options.style_nonce_placeholder) << ",\n"
        << "};\n\n"
        << "} // namespace\n\n";
    if (!function.ns.empty())
        cpp << "namespace " << function.ns << " {\n\n";
    cpp << "const orvell::pages::PageSet& " << function.name << "()\n{\n    return page_set;\n}\n";
    if (!function.ns.empty())
        cpp << "\n} // namespace " << function.ns << "\n";

    std::ostringstream header;
    header << "// Generated by orvell-pagegen; do not edit.\n#pragma once\n\n#include \"pages/page_store.h\"\n\n";
    if (!function.ns.empty())
        header << "namespace " << function.ns << " {\n\n";
    header << "// The page set built from " << options.input.filename().generic_string() << ".\n"
           << "const orvell::pages::PageSet& " << function.name << "();\n";
    if (!function.ns.empty())
        header << "\n} // namespace " << function.ns << "\n";

    fs::create_directories(options.output);
    write_file(options.output / "keys.gperf", gperf_keys(files));
    write_file(options.output / "pageset.cpp", cpp.str());
    write_file(options.output / (function.name + ".h"), header.str());
    return summary;
}

} // namespace orvell::pagegen
