/*
 * Chooses the Content-Type of a served file. sniff_binary_type compares the leading bytes against
 * known signatures in a fixed order, and the first match wins. content_type falls back to the
 * path's extension when nothing matches or when the path names an SVG. Every signature test goes
 * through `at`, which checks the length first, so short or empty content simply matches nothing.
 */
#include "pages/content_type.h"

#include <array>
#include <cstdint>

namespace orvell::pages {
namespace {

// True when `magic` occurs at `offset`, and false rather than out of range when `s` is too short.
bool at(std::string_view s, std::size_t offset, std::string_view magic)
{
    return s.size() >= offset + magic.size() && s.substr(offset, magic.size()) == magic;
}

std::uint8_t byte(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Reads the four bytes at `i` as a little-endian unsigned number; callers make sure `s` holds
// them.
std::uint32_t le32(std::string_view s, std::size_t i)
{
    return byte(s, i) | byte(s, i + 1) << 8 | byte(s, i + 2) << 16 | static_cast<std::uint32_t>(byte(s, i + 3)) << 24;
}

// Only `a` is lowered, so `b` must be lowercase: ("SVG", "svg") matches, but ("svg", "SVG") does
// not.
bool equals_ascii_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// ISO base media file ("ftyp" box): the major brand decides.
std::optional<std::string_view> sniff_ftyp(std::string_view s)
{
    // The box type sits at offset 4 and the major brand at bytes 8 to 11, so at least 12 bytes are
    // needed. An unlisted brand gives no type rather than a generic one, and the remaining
    // signatures are then tried.
    if (!at(s, 4, "ftyp") || s.size() < 12)
        return std::nullopt;
    std::string_view brand = s.substr(8, 4);
    struct Brand {
        std::string_view brand, type;
    };
    static constexpr std::array brands{
        Brand{"avif", "image/avif"}, Brand{"avis", "image/avif"}, Brand{"heic", "image/heic"},
        Brand{"heix", "image/heic"}, Brand{"mif1", "image/heif"}, Brand{"msf1", "image/heif"},
        Brand{"M4A ", "audio/mp4"},  Brand{"M4B ", "audio/mp4"},  Brand{"qt  ", "video/quicktime"},
        Brand{"3gp4", "video/3gpp"}, Brand{"3gp5", "video/3gpp"}, Brand{"3g2a", "video/3gpp2"},
        Brand{"isom", "video/mp4"},  Brand{"iso2", "video/mp4"},  Brand{"iso5", "video/mp4"},
        Brand{"iso6", "video/mp4"},  Brand{"mp41", "video/mp4"},  Brand{"mp42", "video/mp4"},
        Brand{"avc1", "video/mp4"},  Brand{"dash", "video/mp4"},  Brand{"M4V ", "video/x-m4v"},
        Brand{"MSNV", "video/mp4"},
    };
    for (const auto& b : brands)
        if (brand == b.brand)
            return b.type;
    return std::nullopt;
}

std::optional<std::string_view> sniff_riff(std::string_view s)
{
    if (!at(s, 0, "RIFF") || s.size() < 12)
        return std::nullopt;
    // The form type follows the four-byte RIFF size; an unknown form falls through to the
    // remaining signatures.
    std::string_view form = s.substr(8, 4);
    if (form == "WEBP")
        return "image/webp";
    if (form == "WAVE")
        return "audio/wav";
    if (form == "AVI ")
        return "video/x-msvideo";
    return std::nullopt;
}

// "BM" alone would claim text files that start with those letters; the header must also look
// like a bitmap header: reserved fields zero and a known info-header size.
bool is_bmp(std::string_view s)
{
    if (!at(s, 0, "BM") || s.size() < 18)
        return false;
    // Bytes 6 to 9 are read as one 32-bit value, so all four must be zero.
    if (le32(s, 6) != 0)
        return false;
    std::uint32_t info = le32(s, 14);
    return info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124;
}

bool is_matroska_webm(std::string_view s)
{
    // Looks for the text only in the first 64 bytes, so a Matroska file whose "webm" appears later
    // is reported as video/x-matroska.
    std::string_view head = s.substr(0, 64);
    return head.find("webm") != std::string_view::npos;
}

} // namespace

// Tests run top to bottom and return at the first hit, so a signature listed earlier takes
// precedence over any later one that would also match the same bytes.
std::optional<std::string_view> sniff_binary_type(std::string_view s)
{
    // Images
    if (at(s, 0, "\xFF\xD8\xFF"))
        return "image/jpeg";
    if (at(s, 0, "\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (at(s, 0, "GIF87a") || at(s, 0, "GIF89a"))
        return "image/gif";
    if (auto riff = sniff_riff(s))
        return riff;
    if (is_bmp(s))
        return "image/bmp";
    // Also requires bytes 4 and 5 not to be both zero, so four matching leading bytes alone are
    // not enough.
    if (at(s, 0, std::string_view("\x00\x00\x01\x00", 4)) && s.size() >= 6 && (byte(s, 4) | byte(s, 5)) != 0)
        return "image/vnd.microsoft.icon";
    if (at(s, 0, std::string_view("II*\x00", 4)) || at(s, 0, std::string_view("MM\x00*", 4)))
        return "image/tiff";
    if (at(s, 0, std::string_view("\x00\x00\x00\x0CJXL \r\n\x87\n", 12)) || at(s, 0, "\xFF\x0A"))
        return "image/jxl";
    if (at(s, 0, std::string_view("\x00\x00\x00\x0CjP  \r\n\x87\n", 12)))
        return "image/jp2";
    if (at(s, 0, std::string_view("8BPS\x00\x01", 6)))
        return "image/vnd.adobe.photoshop";
    if (auto iso = sniff_ftyp(s))
        return iso;

    // Audio
    if (at(s, 0, "ID3") && s.size() >= 5 && byte(s, 3) >= 2 && byte(s, 3) <= 4 && byte(s, 4) == 0)
        return "audio/mpeg";
    if (s.size() >= 2 && byte(s, 0) == 0xFF && (byte(s, 1) == 0xFB || byte(s, 1) == 0xF3 || byte(s, 1) == 0xF2))
        return "audio/mpeg";
    if (s.size() >= 2 && byte(s, 0) == 0xFF && (byte(s, 1) == 0xF1 || byte(s, 1) == 0xF9))
        return "audio/aac";
    if (at(s, 0, "fLaC"))
        return "audio/flac";
    if (at(s, 0, std::string_view("OggS\x00", 5)))
        return "audio/ogg";
    if (at(s, 0, std::string_view("MThd\x00\x00\x00\x06", 8)))
        return "audio/midi";
    if (at(s, 0, "FORM") && at(s, 8, "AIFF"))
        return "audio/aiff";
    if (at(s, 0, "#!AMR\n"))
        return "audio/amr";

    // Video
    if (at(s, 0, "\x1A\x45\xDF\xA3"))
        return is_matroska_webm(s) ? "video/webm" : "video/x-matroska";
    if (at(s, 0, "FLV\x01"))
        return "video/x-flv";
    if (at(s, 0, std::string_view("\x00\x00\x01\xBA", 4)) || at(s, 0, std::string_view("\x00\x00\x01\xB3", 4)))
        return "video/mpeg";

    // Fonts
    if (at(s, 0, "wOFF"))
        return "font/woff";
    if (at(s, 0, "wOF2"))
        return "font/woff2";
    if (at(s, 0, std::string_view("\x00\x01\x00\x00\x00", 5)))
        return "font/ttf";
    if (at(s, 0, std::string_view("OTTO\x00", 5)))
        return "font/otf";
    if (at(s, 0, std::string_view("ttcf\x00", 5)))
        return "font/collection";

    // Archives
    if (at(s, 0, "PK\x03\x04") || at(s, 0, "PK\x05\x06") || at(s, 0, "PK\x07\x08"))
        return "application/zip";
    if (at(s, 0, "\x1F\x8B\x08"))
        return "application/gzip";
    if (at(s, 0, "BZh") && s.size() >= 10 && byte(s, 3) >= '1' && byte(s, 3) <= '9' && at(s, 4, "1AY&SY"))
        return "application/x-bzip2";
    if (at(s, 0, std::string_view("\xFD" "7zXZ\x00", 6)))
        return "application/x-xz";
    if (at(s, 0, "7z\xBC\xAF\x27\x1C"))
        return "application/x-7z-compressed";
    if (at(s, 0, "Rar!\x1A\x07"))
        return "application/vnd.rar";
    // The marker sits at offset 257, so content shorter than 263 bytes can never be taken for tar.
    if (at(s, 257, std::string_view("ustar\x00", 6)) || at(s, 257, "ustar  "))
        return "application/x-tar";
    if (at(s, 0, "\x28\xB5\x2F\xFD"))
        return "application/zstd";
    if (at(s, 0, "LZIP"))
        return "application/x-lzip";
    if (at(s, 0, std::string_view("MSCF\x00\x00\x00\x00", 8)))
        return "application/vnd.ms-cab-compressed";
    return std::nullopt;
}

std::string_view type_for_path(std::string_view path)
{
    // Searches the whole path, not just its last segment. "/v1.2/page" yields "2/page", and a path
    // without a dot is compared as a whole; both miss the table and give "text/html".
    std::size_t dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
    struct Row {
        std::string_view ext, type;
    };
    static constexpr std::array table{
        Row{"html", "text/html"},
        Row{"js", "text/javascript"},
        Row{"mjs", "text/javascript"},
        Row{"css", "text/css"},
        Row{"less", "text/css"},
        Row{"sass", "text/css"},
        Row{"styl", "text/css"},
        Row{"json", "application/json"},
        Row{"txt", "text/plain"},
        Row{"svg", "image/svg+xml"},
        Row{"ico", "image/vnd.microsoft.icon"},
        Row{"csv", "text/csv"},
        Row{"jsonld", "application/ld+json"},
        Row{"rtf", "application/rtf"},
        Row{"mp4", "video/mp4"},
        Row{"bin", "application/octet-stream"},
    };
    for (const auto& row : table)
        if (equals_ascii_ci(ext, row.ext))
            return row.type;
    return "text/html";
}

std::string_view content_type(std::string_view requested_path, std::string_view content)
{
    // The test ignores case, so "/logo.SVG" skips sniffing as well.
    bool svg = requested_path.size() >= 4 && equals_ascii_ci(requested_path.substr(requested_path.size() - 4), ".svg");
    if (!svg)
        if (auto sniffed = sniff_binary_type(content))
            return *sniffed;
    // Example: an HTML body served for "/about" is not sniffed as binary, and "/about" has no dot,
    // so the answer is "text/html".
    return type_for_path(requested_path);
}

} // namespace orvell::pages
