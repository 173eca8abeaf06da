// The assistant's answer streams, as any server on the route may send them: the input is a
// body in the framing this program is built for (MERLOX_FUZZ_SERVER_SENT_EVENTS: the events of
// OpenAI-style routes, else Ollama's newline-delimited JSON), followed at its end by how the
// network cut it. Checked: the answer read in the input's pieces is the answer read in one
// piece (state, text and server message); the text is valid UTF-8 without control characters
// other than line feeds and within the cap; feed() says false exactly when the answer has
// ended; a server message, as valid and short, comes only with a server error.
//
// Layout, read from the end: one byte of options (bit 0: a small cap, given by the next byte);
// one byte holding the number of piece sizes (0 to 15, 0 for the body in one piece); that many
// piece sizes (1 to 256 bytes, used in turn until the body is used up). The rest, from the
// start, is the body.
#include "diagnostics/AnswerStream.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using merlox::AnswerStream;

void require (bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Strictly valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF): the JSON
// writer refuses anything else.
bool isValidUtf8 (const std::string& text)
{
    try
    {
        (void) nlohmann::json (text).dump();
        return true;
    }
    catch (const nlohmann::json::type_error&)
    {
        return false;
    }
}

bool hasNoControls (std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto b = static_cast<unsigned char> (text[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F)
            return false;
        // U+0080 to U+009F, the C1 controls.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char> (text[i + 1]) < 0xA0)
            return false;
    }
    return true;
}

struct Outcome
{
    AnswerStream::State state;
    std::string text, serverMessage;

    bool operator== (const Outcome&) const = default;
};

Outcome read (AnswerStream::Framing framing, std::size_t cap, std::string_view body,
              const std::vector<std::size_t>& pieceSizes)
{
    AnswerStream stream (framing, cap);
    std::size_t at = 0, next = 0;
    do
    {
        const auto size = pieceSizes.empty() ? body.size() : pieceSizes[next++ % pieceSizes.size()];
        const auto piece = body.substr (at, size);
        at += piece.size();
        // Pieces keep coming after the end, as a server may send them: they change nothing.
        const bool more = stream.feed (piece);
        require (more == !stream.ended());
        require (stream.text().size() <= cap);
    } while (at < body.size());
    stream.finish();
    return { stream.state(), stream.text(), stream.serverMessage() };
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    const auto framing =
        MERLOX_FUZZ_SERVER_SENT_EVENTS ? AnswerStream::Framing::serverSentEvents : AnswerStream::Framing::ndjson;
    const auto options = input.ConsumeIntegral<uint8_t>();
    const std::size_t cap = (options & 1) != 0 ? input.ConsumeIntegral<uint8_t>() : AnswerStream::kDefaultCapBytes;
    std::vector<std::size_t> pieceSizes (input.ConsumeIntegralInRange<std::size_t> (0, 15));
    for (auto& pieceSize : pieceSizes)
        pieceSize = input.ConsumeIntegralInRange<std::size_t> (1, 256);
    const auto body = input.ConsumeRemainingBytesAsString();

    const auto whole = read (framing, cap, body, {});
    const auto pieces = read (framing, cap, body, pieceSizes);
    require (pieces == whole);

    require (isValidUtf8 (whole.text) && hasNoControls (whole.text));
    require (isValidUtf8 (whole.serverMessage) && hasNoControls (whole.serverMessage));
    require (whole.serverMessage.size() <= AnswerStream::kMaxServerMessageBytes);
    require (whole.serverMessage.empty() || whole.state == AnswerStream::State::serverError);
    return 0;
}
