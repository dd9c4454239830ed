#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util.h"

namespace orvell::server {

// What the built-in model answers: word-sized pieces and how the stream ends.
struct DemoReply {
    enum class Ending { Done, Error, Cut };
    std::vector<std::string> pieces;
    Ending ending { Ending::Done };
    std::size_t pieces_before_end { 0 }; // for Error and Cut: pieces sent before the ending
    std::string error;
};

// Deterministic in the conversation; needs no network. messages holds {"role","content"} objects.
DemoReply demo_reply(const Json& messages, const std::string& model_name);

// Rough token count of a text: a quarter of its characters, at least 1 for non-empty text.
std::int64_t estimate_tokens(const std::string& text);

// Splits text into pieces of one word with the white space that follows it.
std::vector<std::string> split_words(const std::string& text);

}
