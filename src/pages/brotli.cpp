/*
 * Inflates one complete Brotli stream into a string, growing the output buffer until the decoder
 * reports success and turning every other outcome into std::runtime_error.
 */
#include "pages/brotli.h"

#include <brotli/decode.h>

#include <memory>
#include <stdexcept>

namespace orvell::pages {

std::string brotli_decompress(std::span<const std::uint8_t> stream)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        throw std::runtime_error("cannot create a Brotli decoder");

    std::string out;
    // The first guess is four times the input plus 256 bytes, for example 656 bytes for a 100-byte
    // stream; it doubles whenever the decoder has filled it.
    out.resize(stream.size() * 4 + 256);
    std::size_t written = 0;
    const std::uint8_t* next_in = stream.data();
    std::size_t avail_in = stream.size();
    for (;;) {
        if (written == out.size())
            out.resize(out.size() * 2);
        // Recomputed on each pass because the resize above may move the buffer.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        std::size_t avail_out = out.size() - written;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        written = out.size() - avail_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (avail_in != 0)
                throw std::runtime_error("trailing bytes after the Brotli stream");
            out.resize(written);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        // The whole input was handed over at once, so a request for more means the stream ends
        // early.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            throw std::runtime_error("truncated Brotli stream");
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            throw std::runtime_error(std::string("corrupt Brotli stream: ") +
                                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

} // namespace orvell::pages
