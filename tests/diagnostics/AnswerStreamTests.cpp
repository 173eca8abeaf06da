#include "diagnostics/AnswerStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using merlox::AnswerStream;
using merlox::sanitiseUtf8;
using State = AnswerStream::State;
using Framing = AnswerStream::Framing;

namespace
{
std::string ollamaLine (const std::string& contentJson, bool done = false)
{
    return R"({"model":"merlox:latest","created_at":"2024-05-01T10:00:00Z","message":{"role":"assistant","content":)"
           + contentJson + R"(},"done":)" + (done ? "true" : "false") + "}\n";
}

std::string openAiEvent (const std::string& contentJson)
{
    return R"(data: {"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":)"
           + contentJson + R"(},"finish_reason":null}]})" + "\n\n";
}

struct StreamCase
{
    const char* name;
    Framing framing;
    std::string body;
    State state;
    std::string text;
};

AnswerStream fed (Framing framing, const std::string& body, std::size_t pieceSize, std::size_t cap)
{
    AnswerStream stream (framing, cap);
    for (std::size_t at = 0; at < body.size() && !stream.ended(); at += pieceSize)
        stream.feed (std::string_view (body).substr (at, pieceSize));
    stream.finish();
    return stream;
}
} // namespace

TEST (Utf8Sanitising, InvalidSequencesBecomeReplacementsAndControlsGo)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct
    {
        std::string in, out;
    } cases[] = {
        { "plain text\nnext line", "plain text\nnext line" },
        { "\xC3\xBC\xE2\x80\x94\xF0\x9F\x8E\xB5", "\xC3\xBC\xE2\x80\x94\xF0\x9F\x8E\xB5" }, // ü — 🎵
        { "a\x01\x07\t\r\x7F"
          "b",
          "ab" },
        { "\xC2\x85x", "x" },                  // C1 control (NEL)
        { "\xFF\xFE", r + r },                 // bytes never valid
        { "\x80x", r + "x" },                  // stray continuation byte
        { "\xC3(", r + "(" },                  // truncated two-byte form
        { "\xE2\x82", r },                     // truncated at the end
        { "\xC0\xAF", r + r },                 // overlong '/'
        { "\xE0\x80\xAF", r + r + r },         // overlong three-byte form
        { "\xED\xA0\x80", r + r + r },         // a surrogate
        { "\xF4\x90\x80\x80", r + r + r + r }, // past U+10FFFF
        { "ok\xF0\x9F\x8E", "ok" + r },        // a four-byte form cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ (sanitiseUtf8 (c.in), c.out) << c.in;
}

TEST (AnswerStream, ReadsBothFramingsAndEndsCleanlyOnAnythingElse)
{
    const std::vector<StreamCase> cases = {
        { "ollama pieces", Framing::ndjson,
          ollamaLine (R"("Punch ")") + ollamaLine (R"("is \u00fcber low.")") + ollamaLine (R"("")", true),
          State::complete,
          "Punch is \xC3\xBC"
          "ber low." },
        { "ollama body ends without done", Framing::ndjson, ollamaLine (R"("cut")"), State::streaming, "cut" },
        { "ollama last line without its line break", Framing::ndjson,
          ollamaLine (R"("a")") + R"({"model":"m","message":{"role":"assistant","content":"b"},"done":true})",
          State::complete, "ab" },
        { "ollama malformed line keeps what came before", Framing::ndjson,
          ollamaLine (R"("kept")") + "{\"message\":{\"content\":\"lost\"}\n" + ollamaLine (R"("never")"),
          State::malformed, "kept" },
        { "ollama lenient JSON is malformed", Framing::ndjson,
          ollamaLine (R"("kept")") + "{'message':{'content':'x'},'done':false}\n", State::malformed, "kept" },
        { "ollama content not a string", Framing::ndjson, ollamaLine ("42"), State::malformed, "" },
        { "ollama error object", Framing::ndjson,
          ollamaLine (R"("a")")
              + R"({"error":"model 'x' not found"})"
                "\n",
          State::serverError, "a" },
        { "ollama escaped control characters are dropped", Framing::ndjson,
          ollamaLine (R"("a\u0000b\u001bc\td\ne")", true), State::complete, "abcd\ne" },
        { "openai events", Framing::serverSentEvents,
          R"(data: {"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})"
          "\n\n"
              + openAiEvent (R"("Hello")") + ": keep-alive comment\n\n" + "event: message\r\n"
              + openAiEvent (R"(" there")")
              + R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
                "\n\n"
              + "data: [DONE]\n\n",
          State::complete, "Hello there" },
        { "openai CRLF line ends", Framing::serverSentEvents,
          "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\r\n\r\ndata: [DONE]\r\n\r\n", State::complete, "x" },
        { "openai data split over two lines", Framing::serverSentEvents,
          "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"joined\"}}]}\n\ndata: [DONE]\n\n", State::complete,
          "joined" },
        { "openai null content and empty choices", Framing::serverSentEvents,
          "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\ndata: {\"choices\":[],\"usage\":{}}\n\n"
              + openAiEvent (R"("y")") + "data: [DONE]\n\n",
          State::complete, "y" },
        { "openai malformed event", Framing::serverSentEvents,
          openAiEvent (R"("kept")") + "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}\n\n"
              + openAiEvent (R"("z")"),
          State::malformed, "kept" },
        { "openai chunk without choices", Framing::serverSentEvents, "data: {\"id\":\"c\"}\n\n", State::malformed, "" },
        { "openai error event", Framing::serverSentEvents,
          openAiEvent (R"("a")") + "data: {\"error\":{\"message\":\"rate limited\",\"type\":\"x\"}}\n\n",
          State::serverError, "a" },
        { "openai stream without [DONE]", Framing::serverSentEvents, openAiEvent (R"("open")"), State::streaming,
          "open" },
    };

    for (const auto& c : cases)
        // Whole, and cut into pieces of every small size: framing must not depend on where the
        // network split the bytes.
        for (const std::size_t pieceSize : { c.body.size(), std::size_t (1), std::size_t (2), std::size_t (7) })
        {
            const auto stream = fed (c.framing, c.body, std::max<std::size_t> (pieceSize, 1), 1 << 20);
            EXPECT_EQ (stream.state(), c.state) << c.name << ", pieces of " << pieceSize;
            EXPECT_EQ (stream.text(), c.text) << c.name << ", pieces of " << pieceSize;
        }
}

TEST (AnswerStream, InvalidBytesInsideAContentStringAreReplaced)
{
    const auto body = ollamaLine ("\"a\xFF\xC3(b\"") + ollamaLine (R"("")", true);
    const auto stream = fed (Framing::ndjson, body, body.size(), 1 << 20);
    EXPECT_EQ (stream.state(), State::complete);
    EXPECT_EQ (stream.text(), "a\xEF\xBF\xBD\xEF\xBF\xBD(b");
}

TEST (AnswerStream, CapCutsOnACharacterBoundaryAndStopsReading)
{
    // Each piece is "é" (two bytes); a cap of 5 bytes holds two of them and not half of the third.
    std::string body;
    for (int k = 0; k < 10; ++k)
        body += ollamaLine ("\"\xC3\xA9\"");
    AnswerStream stream (Framing::ndjson, 5);
    EXPECT_FALSE (stream.feed (body));
    EXPECT_EQ (stream.state(), State::capped);
    EXPECT_EQ (stream.text(), "\xC3\xA9\xC3\xA9");
}

TEST (AnswerStream, LongServerMessageIsCutOnACharacterBoundary)
{
    // 100 times "é" (200 bytes), after one ASCII letter: the cut at 120 bytes would split an "é".
    std::string message = "x";
    for (int k = 0; k < 100; ++k)
        message += "\xC3\xA9";
    for (const auto& [framing, body] :
         { std::pair{ Framing::ndjson, "{\"error\":\"" + message + "\"}\n" },
           std::pair{ Framing::serverSentEvents, "data: {\"error\":{\"message\":\"" + message + "\"}}\n\n" } })
    {
        const auto stream = fed (framing, body, body.size(), 1 << 20);
        EXPECT_EQ (stream.state(), State::serverError);
        EXPECT_EQ (stream.serverMessage(), message.substr (0, 119));
        EXPECT_EQ (sanitiseUtf8 (stream.serverMessage()), stream.serverMessage());
    }
}

TEST (AnswerStream, OverlongLineIsMalformed)
{
    AnswerStream stream (Framing::ndjson);
    const std::string longLine (AnswerStream::kMaxLineBytes + 10, 'x');
    EXPECT_FALSE (stream.feed (longLine));
    EXPECT_EQ (stream.state(), State::malformed);
}
