#pragma once

#include <optional>
#include <string_view>

namespace orvell::pages {

// The media type of a well-known binary format (image, audio, video, font, archive) recognised by
// its leading bytes. Text formats are never recognised here.
std::optional<std::string_view> sniff_binary_type(std::string_view content);

// The media type for the text after the last "." of `path` ("text/html" when it is unknown).
std::string_view type_for_path(std::string_view path);

// Leading bytes first, then the requested path; a path ending in ".svg" skips the sniffing.
std::string_view content_type(std::string_view requested_path, std::string_view content);

} // namespace orvell::pages
