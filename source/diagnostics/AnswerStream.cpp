#include "AnswerStream.h"

#include <nlohmann/json.hpp>

namespace merlox
{
namespace
{
constexpr const char* kReplacement = "\xEF\xBF\xBD";

bool isContinuation (unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Replaces each invalid UTF-8 sequence by U+FFFD (one per maximal invalid prefix, as the
// Unicode standard recommends) and, when asked, drops control characters other than '\n'.
std::string repairUtf8 (std::string_view in, bool dropControls)
{
    std::string out;
    out.reserve (in.size());
    std::size_t i = 0;
    while (i < in.size())
    {
        const auto b = static_cast<unsigned char> (in[i]);
        if (b < 0x80)
        {
            if (!dropControls || b == '\n' || (b >= 0x20 && b != 0x7F))
                out += static_cast<char> (b);
            ++i;
            continue;
        }

        // The length of the sequence and the range its second byte must lie in, which rules
        // out overlong forms, surrogates and code points past U+10FFFF.
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF)
        {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        }

        if (length == 0)
        {
            out += kReplacement;
            ++i;
            continue;
        }

        int valid = 1;
        while (valid < length && i + valid < in.size())
        {
            const auto c = static_cast<unsigned char> (in[i + valid]);
            const bool ok = valid == 1 ? (c >= low && c <= high) : isContinuation (c);
            if (!ok)
                break;
            ++valid;
        }

        if (valid < length)
        {
            out += kReplacement;
            i += static_cast<std::size_t> (valid);
            continue;
        }

        // C1 controls (U+0080 to U+009F) are control characters as well.
        const bool c1Control = length == 2 && b == 0xC2 && static_cast<unsigned char> (in[i + 1]) < 0xA0;
        if (!(dropControls && c1Control))
            out.append (in.substr (i, static_cast<std::size_t> (length)));
        i += static_cast<std::size_t> (length);
    }
    return out;
}

// The longest start of valid UTF-8 text that fits in maxBytes: backing off continuation bytes
// lands on the start of a character.
std::string_view cutOnCharacter (std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    auto length = maxBytes;
    while (length > 0 && isContinuation (static_cast<unsigned char> (text[length])))
        --length;
    return text.substr (0, length);
}

std::string_view trimmed (std::string_view s)
{
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace (s.front()))
        s.remove_prefix (1);
    while (!s.empty() && isSpace (s.back()))
        s.remove_suffix (1);
    return s;
}

// The message of an error object as either API writes it: {"error":"..."} (Ollama) or
// {"error":{"message":"..."}} (OpenAI).
std::string errorMessageOf (const nlohmann::json& error)
{
    if (error.is_string())
        return error.get<std::string>();
    if (error.is_object() && error.contains ("message") && error["message"].is_string())
        return error["message"].get<std::string>();
    return "server error";
}
} // namespace

std::string sanitiseUtf8 (std::string_view bytes)
{
    return repairUtf8 (bytes, true);
}

AnswerStream::AnswerStream (Framing framingToUse, std::size_t cap)
    : framing (framingToUse)
    , capBytes (cap)
{
}

bool AnswerStream::feed (std::string_view bytes)
{
    while (!bytes.empty() && !ended())
    {
        const auto lineEnd = bytes.find ('\n');
        if (lineEnd == std::string_view::npos)
        {
            pending.append (bytes);
            if (pending.size() > kMaxLineBytes)
                currentState = State::malformed;
            break;
        }

        pending.append (bytes.substr (0, lineEnd));
        bytes.remove_prefix (lineEnd + 1);
        if (pending.size() > kMaxLineBytes)
        {
            currentState = State::malformed;
            break;
        }
        std::string line;
        line.swap (pending);
        takeLine (line);
    }
    return !ended();
}

void AnswerStream::finish()
{
    if (ended())
        return;
    if (!pending.empty())
    {
        std::string line;
        line.swap (pending);
        takeLine (line);
    }
    if (framing == Framing::serverSentEvents && !ended() && eventHasData)
        dispatchEvent();
}

void AnswerStream::takeLine (std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix (1);
    if (framing == Framing::ndjson)
        takeNdjson (line);
    else
        takeEventLine (line);
}

void AnswerStream::takeNdjson (std::string_view line)
{
    if (trimmed (line).empty())
        return;
    takeChunkJson (line);
}

void AnswerStream::takeEventLine (std::string_view line)
{
    if (line.empty())
    {
        if (eventHasData)
            dispatchEvent();
        return;
    }
    if (line.front() == ':')
        return; // a comment, sent by some servers to keep the connection alive

    const auto colon = line.find (':');
    const auto field = line.substr (0, colon);
    if (field != "data")
        return; // event, id and retry say nothing about the text

    auto value = colon == std::string_view::npos ? std::string_view{} : line.substr (colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix (1);
    if (eventHasData)
        eventData += '\n';
    eventData.append (value);
    eventHasData = true;
    if (eventData.size() > kMaxLineBytes)
        currentState = State::malformed;
}

void AnswerStream::dispatchEvent()
{
    std::string data;
    data.swap (eventData);
    eventHasData = false;
    if (data == "[DONE]")
    {
        currentState = State::complete;
        return;
    }
    takeChunkJson (data);
}

void AnswerStream::takeChunkJson (std::string_view json)
{
    const auto chunk = nlohmann::json::parse (repairUtf8 (json, false), nullptr, false);
    if (chunk.is_discarded() || !chunk.is_object())
    {
        currentState = State::malformed;
        return;
    }
    if (chunk.contains ("error"))
    {
        errorMessage = cutOnCharacter (sanitiseUtf8 (errorMessageOf (chunk["error"])), kMaxServerMessageBytes);
        currentState = State::serverError;
        return;
    }

    const nlohmann::json* content = nullptr;
    bool done = false;
    if (framing == Framing::ndjson)
    {
        // {"model":..., "message":{"role":"assistant","content":"..."}, "done":false}
        const auto doneIt = chunk.find ("done");
        if (doneIt != chunk.end())
        {
            if (!doneIt->is_boolean())
            {
                currentState = State::malformed;
                return;
            }
            done = doneIt->get<bool>();
        }
        const auto message = chunk.find ("message");
        if (message != chunk.end() && message->is_object())
        {
            const auto c = message->find ("content");
            if (c != message->end())
                content = &*c;
        }
        else if (!done)
        {
            currentState = State::malformed;
            return;
        }
    }
    else
    {
        // {"object":"chat.completion.chunk", "choices":[{"index":0,"delta":{"content":"..."}}]}
        const auto choices = chunk.find ("choices");
        if (choices == chunk.end() || !choices->is_array())
        {
            currentState = State::malformed;
            return;
        }
        if (!choices->empty())
        {
            const auto& choice = (*choices)[0];
            if (!choice.is_object())
            {
                currentState = State::malformed;
                return;
            }
            const auto delta = choice.find ("delta");
            if (delta != choice.end() && delta->is_object())
            {
                const auto c = delta->find ("content");
                if (c != delta->end())
                    content = &*c;
            }
        }
    }

    if (content != nullptr && !content->is_null())
    {
        if (!content->is_string())
        {
            currentState = State::malformed;
            return;
        }
        append (sanitiseUtf8 (content->get_ref<const std::string&>()));
    }
    if (done && currentState == State::streaming)
        currentState = State::complete;
}

void AnswerStream::append (const std::string& piece)
{
    if (answer.size() + piece.size() <= capBytes)
    {
        answer += piece;
        return;
    }
    // Cut on a character boundary: the piece is valid UTF-8.
    answer.append (cutOnCharacter (piece, capBytes - answer.size()));
    currentState = State::capped;
}

} // namespace merlox
