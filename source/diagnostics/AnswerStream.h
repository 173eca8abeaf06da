#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace merlox
{

// Makes untrusted bytes safe to hand to a text reader: every invalid UTF-8 sequence (stray
// continuation bytes, truncated or overlong forms, surrogates, code points past U+10FFFF)
// becomes U+FFFD, and control characters other than the line feed are dropped.
std::string sanitiseUtf8 (std::string_view bytes);

// Splits a streamed chat answer into its pieces and gathers their text. Ollama's stream is
// newline-delimited JSON; OpenAI and the servers that copy its API send server-sent events
// whose data lines hold JSON chunks. Every line is checked as UTF-8 and parsed strictly; the
// first line that does not parse, or an error object from the server, ends the answer there,
// keeping what came before.
class AnswerStream
{
public:
    enum class Framing
    {
        ndjson,
        serverSentEvents
    };

    enum class State
    {
        streaming, // more may come
        complete,  // the server said the answer is done
        malformed, // a line that is not what the API sends
        serverError,
        capped // the answer reached the cap; the rest is not read
    };

    static constexpr std::size_t kDefaultCapBytes = 256 * 1024;
    // A line may hold one chunk of text with its JSON frame; anything longer is not a chunk.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    // What a server says went wrong is kept short for the window's status line: longer messages
    // are cut, on a character boundary.
    static constexpr std::size_t kMaxServerMessageBytes = 120;

    explicit AnswerStream (Framing framing, std::size_t capBytes = kDefaultCapBytes);

    // Takes the next bytes of the body as they arrive; false once the answer has ended and the
    // rest of the body is of no use.
    bool feed (std::string_view bytes);

    // The body has ended: a last line without its line break still counts.
    void finish();

    State state() const noexcept { return currentState; }
    bool ended() const noexcept { return currentState != State::streaming; }

    // Valid UTF-8 without control characters other than line feeds.
    const std::string& text() const noexcept { return answer; }

    // What the server said went wrong, for serverError: valid UTF-8 without control characters,
    // at most kMaxServerMessageBytes.
    const std::string& serverMessage() const noexcept { return errorMessage; }

private:
    void takeLine (std::string_view line);
    void takeNdjson (std::string_view line);
    void takeEventLine (std::string_view line);
    void dispatchEvent();
    void takeChunkJson (std::string_view json);
    void append (const std::string& piece);

    Framing framing;
    std::size_t capBytes;
    State currentState = State::streaming;
    std::string pending; // bytes of a line not yet ended
    std::string eventData;
    bool eventHasData = false;
    std::string answer;
    std::string errorMessage;
};

} // namespace merlox
