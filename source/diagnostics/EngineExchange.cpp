#include "EngineExchange.h"

#include "AnswerStream.h"

#include <nlohmann/json.hpp>

namespace merlox::engine
{

const char* const kSystemMessage =
    "You are the assistant of MERLOX, a mix-analysis meter on a master or group bus. The next message is a JSON "
    "document of the current mix: loudness in LUFS, true and sample peak, crest factor, punch, stereo width, "
    "correlation, spectral tilt and band energies, the four domain scores (tone, width, loudness, punch) against "
    "a fixed professional corridor, a five-second history, and under \"ebu_r128\" the EBU R 128 figures. Null "
    "means the value could not be measured. Answer the user's question about the mix in plain language, briefly, "
    "citing the figures you rely on. Do not answer with JSON.";

namespace
{
// A health check's body is read only to find a model name; nothing longer is expected.
constexpr std::size_t kHealthBodyCap = 1024 * 1024;

std::string trimmedStd (const juce::String& s)
{
    return s.trim().toStdString();
}

std::string withoutTrailingSlashes (std::string s)
{
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

// Ollama names a model "name:tag" and lists "llama3" as "llama3:latest".
bool sameOllamaModel (const std::string& listed, const std::string& wanted)
{
    if (listed == wanted)
        return true;
    const auto withLatest = [] (const std::string& m) { return m.find (':') == std::string::npos ? m + ":latest" : m; };
    return withLatest (listed) == withLatest (wanted);
}

std::vector<std::string> jsonHeaders (const Route& route, const char* accept)
{
    std::vector<std::string> headers{ "Content-Type: application/json", std::string ("Accept: ") + accept };
    if (route.protocol == Protocol::openAi && !route.apiKey.empty())
        headers.push_back ("Authorization: Bearer " + route.apiKey);
    return headers;
}
} // namespace

std::optional<Route> resolve (const AssistantRoute& settings, std::string& reason)
{
    Route route;
    const auto provider = settings.provider.trim().toLowerCase();
    if (provider == "ollama")
    {
        route.protocol = Protocol::ollama;
        route.providerName = "Ollama";
    }
    else
    {
        route.protocol = Protocol::openAi;
        route.providerName = provider == "compatible" ? "OpenAI-compatible server" : "OpenAI";
    }

    route.endpoint = withoutTrailingSlashes (trimmedStd (settings.endpoint));
    if (route.endpoint.empty())
    {
        // A compatible server has no address of its own to fall back on; OpenAI's would take its
        // key (a local server's token) off the machine.
        if (provider == "compatible")
        {
            reason = "no endpoint";
            return std::nullopt;
        }
        route.endpoint = route.protocol == Protocol::ollama ? kDefaultOllamaEndpoint : kDefaultOpenAiEndpoint;
    }
    route.model = trimmedStd (settings.model);
    if (route.model.empty())
        route.model = kDefaultModel;
    route.apiKey = settings.apiKey.trim().toStdString();

    if (!isHttpAddress (route.endpoint))
    {
        reason = "not an http or https address";
        return std::nullopt;
    }
    // A line break in the key would start a header of its own.
    if (route.apiKey.find_first_of ("\r\n") != std::string::npos)
    {
        reason = "API key not usable";
        return std::nullopt;
    }
    return route;
}

HealthOutcome checkHealth (const Route& route, const HttpTimeouts& timeouts, const StopCheck& shouldStop)
{
    HttpRequest request;
    request.url = route.endpoint + (route.protocol == Protocol::ollama ? "/api/tags" : "/models");
    request.headers = jsonHeaders (route, "application/json");
    request.timeouts = timeouts;

    std::string body;
    bool tooLong = false;
    const auto result = performHttp (
        request,
        [&] (std::string_view bytes)
        {
            if (body.size() + bytes.size() > kHealthBodyCap)
            {
                tooLong = true;
                return false;
            }
            body.append (bytes);
            return true;
        },
        shouldStop);

    if (!result.ok())
        return { false, tooLong ? "answer too long" : result.reason() };
    if (route.protocol == Protocol::openAi)
        return { true, {} };

    // {"models":[{"name":"merlox:latest","model":"merlox:latest",...}]}
    const auto tags = nlohmann::json::parse (sanitiseUtf8 (body), nullptr, false);
    if (tags.is_discarded() || !tags.is_object() || !tags.contains ("models") || !tags["models"].is_array())
        return { false, "unexpected answer" };
    for (const auto& m : tags["models"])
    {
        if (!m.is_object())
            continue;
        for (const char* key : { "name", "model" })
            if (m.contains (key) && m[key].is_string() && sameOllamaModel (m[key].get<std::string>(), route.model))
                return { true, {} };
    }
    return { false, "model not found" };
}

std::string chatRequestBody (const Route& route, std::string_view question, std::string_view contextJson)
{
    nlohmann::json messages = nlohmann::json::array();
    messages.push_back ({ { "role", "system" }, { "content", kSystemMessage } });
    messages.push_back (
        { { "role", "user" }, { "content", "Current mix (JSON context document):\n" + std::string (contextJson) } });
    messages.push_back ({ { "role", "user" }, { "content", std::string (question) } });
    const nlohmann::json body{ { "model", route.model }, { "messages", messages }, { "stream", true } };
    // Invalid UTF-8 in the texts is replaced rather than thrown over.
    return body.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AnswerOutcome ask (const Route& route, std::string_view question, std::string_view contextJson,
                   const HttpTimeouts& timeouts, const StopCheck& shouldStop,
                   const std::function<void (const std::string&)>& onText)
{
    const bool ollama = route.protocol == Protocol::ollama;
    HttpRequest request;
    request.url = route.endpoint + (ollama ? "/api/chat" : "/chat/completions");
    request.headers = jsonHeaders (route, ollama ? "application/x-ndjson" : "text/event-stream");
    request.body = chatRequestBody (route, question, contextJson);
    request.timeouts = timeouts;

    AnswerStream stream (ollama ? AnswerStream::Framing::ndjson : AnswerStream::Framing::serverSentEvents);
    const auto result = performHttp (
        request,
        [&] (std::string_view bytes)
        {
            const auto before = stream.text().size();
            const bool more = stream.feed (bytes);
            if (stream.text().size() != before)
                onText (stream.text());
            return more;
        },
        shouldStop);
    if (result.ok())
        stream.finish();

    AnswerOutcome outcome;
    outcome.text = stream.text();
    switch (stream.state())
    {
    case AnswerStream::State::complete:
        outcome.complete = true;
        return outcome;
    case AnswerStream::State::capped:
        outcome.reason = "answer too long";
        return outcome;
    case AnswerStream::State::malformed:
        outcome.reason = "malformed answer";
        return outcome;
    case AnswerStream::State::serverError:
        outcome.reason = "server error: " + stream.serverMessage().substr (0, 120);
        return outcome;
    case AnswerStream::State::streaming:
        break;
    }
    outcome.reason = result.ok() ? "answer ended early" : result.reason();
    return outcome;
}

} // namespace merlox::engine
