/*
 * Checks how pages::content_type chooses a MIME type. When the leading bytes match a binary
 * signature, the sniffed type wins. Otherwise the type comes from the text after the last dot of
 * the path, and text/html is the fallback. The path table runs each case through type_for_path and
 * through content_type with HTML text, to show that text content never changes the answer. The
 * sniff table builds exact byte images with small helpers and checks them against both a .txt path
 * and a path with no extension. A last test shows that an .svg path is taken as it is, without
 * sniffing.
 */
#include "pages/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace orvell::pages {
namespace {

struct PathCase {
    std::string path;
    std::string type;
};

// gtest prints this instead of the raw struct, so a failing case is named by its path.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.path; }

class TypeForPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(TypeForPath, UsesTheTextAfterTheLastDot)
{
    EXPECT_EQ(type_for_path(GetParam().path), GetParam().type);
    // Text content never overrides the path.
    EXPECT_EQ(content_type(GetParam().path, "<!doctype html><p>text</p>"), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypeForPath,
    ::testing::Values(PathCase{"/a.html", "text/html"}, PathCase{"/a.js", "text/javascript"},
                      PathCase{"/a.mjs", "text/javascript"}, PathCase{"/a.css", "text/css"},
                      PathCase{"/a.less", "text/css"}, PathCase{"/a.sass", "text/css"},
                      PathCase{"/a.styl", "text/css"}, PathCase{"/a.json", "application/json"},
                      PathCase{"/chat.txt", "text/plain"}, PathCase{"/a.svg", "image/svg+xml"},
                      PathCase{"/favicon.ico", "image/vnd.microsoft.icon"}, PathCase{"/a.csv", "text/csv"},
                      PathCase{"/a.jsonld", "application/ld+json"}, PathCase{"/a.rtf", "application/rtf"},
                      PathCase{"/a.mp4", "video/mp4"}, PathCase{"/a.bin", "application/octet-stream"},
                      PathCase{"/a.JS", "text/javascript"}, PathCase{"/a.xyz", "text/html"},
                      PathCase{"/a.webp", "text/html"}, PathCase{"/chat", "text/html"}, PathCase{"/js", "text/html"},
                      PathCase{"", "text/html"}, PathCase{"/a.b/c", "text/html"}, PathCase{"/a.", "text/html"},
                      PathCase{"/archive.tar.json", "application/json"}));

struct SniffCase {
    std::string name;
    std::string content;
    std::string type;
};

void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }

class Sniff : public ::testing::TestWithParam<SniffCase> {};

// Builds a string from integer byte values, so bytes above 0x7F and NUL bytes can be written
// without escapes.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

template <std::size_t N>
std::string raw(const char (&literal)[N])
{
    // Takes the length from the array size minus the terminator, so embedded NUL bytes are kept
    // where a char* constructor would stop at the first one.
    return std::string(literal, N - 1);
}

std::string padded(std::string head, std::size_t size = 300)
{
    // Pads with NUL bytes up to size but never cuts a longer head. For example, an 8-byte head
    // padded to 16 gains 8 zeros.
    head.resize(std::max(size, head.size()), '\0');
    return head;
}

TEST_P(Sniff, LeadingBytesDecideBeforeThePath)
{
    const SniffCase& c = GetParam();
    // Any type other than text/plain counts as binary. A binary type must win over the .txt path
    // and be returned for the bare path as well. Text falls back to text/plain for .txt and to
    // text/html with no extension.
    bool binary = c.type != "text/plain";
    EXPECT_EQ(sniff_binary_type(c.content).has_value(), binary);
    EXPECT_EQ(content_type("/file.txt", c.content), c.type);
    EXPECT_EQ(content_type("/file", c.content), binary ? c.type : "text/html");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Sniff,
    ::testing::Values(
        SniffCase{"png", padded(bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), 16), "image/png"},
        SniffCase{"jpeg", padded(bytes({0xFF, 0xD8, 0xFF, 0xE0}), 16), "image/jpeg"},
        SniffCase{"gif", "GIF89a\x01\x00", "image/gif"},
        SniffCase{"webp", padded(raw("RIFF\x24\x00\x00\x00WEBPVP8 "), 20), "image/webp"},
        SniffCase{"wav", padded(raw("RIFF\x24\x00\x00\x00WAVEfmt "), 20), "audio/wav"},
        SniffCase{"avi", padded(raw("RIFF\x24\x00\x00\x00" "AVI LIST"), 20), "video/x-msvideo"},
        SniffCase{"bmp", padded("BM" + bytes({0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0}), 60), "image/bmp"},
        SniffCase{"ico", bytes({0, 0, 1, 0, 1, 0, 16, 16}), "image/vnd.microsoft.icon"},
        SniffCase{"avif", padded(bytes({0, 0, 0, 0x1C}) + "ftypavif", 28), "image/avif"},
        SniffCase{"mp4", padded(bytes({0, 0, 0, 0x18}) + "ftypisom", 24), "video/mp4"},
        SniffCase{"webm", padded("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 40), "video/webm"},
        SniffCase{"mp3", padded("ID3\x04" + bytes({0}), 20), "audio/mpeg"},
        SniffCase{"ogg", padded("OggS" + bytes({0, 2}), 20), "audio/ogg"},
        SniffCase{"flac", padded("fLaC", 20), "audio/flac"},
        SniffCase{"woff", padded("wOFF", 20), "font/woff"}, SniffCase{"woff2", padded("wOF2", 20), "font/woff2"},
        SniffCase{"ttf", padded(bytes({0, 1, 0, 0, 0, 0x10}), 20), "font/ttf"},
        SniffCase{"otf", padded("OTTO" + bytes({0, 0x0A}), 20), "font/otf"},
        SniffCase{"zip", padded("PK\x03\x04", 30), "application/zip"},
        SniffCase{"gzip", padded("\x1F\x8B\x08", 20), "application/gzip"},
        SniffCase{"bzip2", padded("BZh91AY&SY", 20), "application/x-bzip2"},
        SniffCase{"xz", padded(bytes({0xFD, '7', 'z', 'X', 'Z', 0}), 20), "application/x-xz"},
        SniffCase{"7z", padded("7z\xBC\xAF\x27\x1C", 20), "application/x-7z-compressed"},
        SniffCase{"zstd", padded("\x28\xB5\x2F\xFD", 20), "application/zstd"},
        SniffCase{"tar", padded(std::string(257, 'a') + "ustar" + bytes({0}) + "00", 512), "application/x-tar"},
        // Text that merely starts like a binary signature stays text.
        SniffCase{"text starting BM", "BMW and other cars, listed by year of first sale", "text/plain"},
        SniffCase{"text starting ID3", "ID3 tags explained", "text/plain"},
        SniffCase{"text starting OTTO", "OTTO was here", "text/plain"},
        SniffCase{"text starting BZh", "BZh is not a word", "text/plain"},
        SniffCase{"xml", "<?xml version=\"1.0\"?><a/>", "text/plain"},
        SniffCase{"pdf is a document, not an archive", "%PDF-1.7\n", "text/plain"},
        SniffCase{"empty", "", "text/plain"}, SniffCase{"one byte", "\xFF", "text/plain"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ContentType, SvgPathSkipsSniffing)
{
    std::string gif = "GIF89a\x01\x00\x01\x00";
    // The .svg check ignores case, but it needs the whole extension: "svgz" is not svg, so the GIF
    // bytes are sniffed instead.
    EXPECT_EQ(content_type("/icon.svg", gif), "image/svg+xml");
    EXPECT_EQ(content_type("/icon.SVG", gif), "image/svg+xml");
    EXPECT_EQ(content_type("/icon.svgz", gif), "image/gif");
    EXPECT_EQ(content_type("/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "image/svg+xml");
}

} // namespace
} // namespace orvell::pages
