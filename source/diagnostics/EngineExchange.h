#pragma once

#include "EngineRoute.h"
#include "HttpClient.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace merlox
{

// The requests of the three routes and how their answers are read: Ollama's own API, and the
// OpenAI chat API, spoken by OpenAI and by "compatible" servers (llama.cpp, LM Studio, vLLM).
// Everything here runs on the calling thread; the engine client calls it on its workers.
namespace engine
{
enum class Protocol
{
    ollama,
    openAi
};

// A route ready to use: the endpoint without a trailing slash, the provider's default endpoint
// and model filled in where the settings leave them empty.
struct Route
{
    Protocol protocol = Protocol::ollama;
    std::string providerName; // "Ollama", "OpenAI" or "OpenAI-compatible server"
    std::string endpoint;
    std::string model;
    std::string apiKey; // sent only to `endpoint`, only with the OpenAI protocol
};

constexpr const char* kDefaultOllamaEndpoint = "http://127.0.0.1:11434";
constexpr const char* kDefaultOpenAiEndpoint = "https://api.openai.com/v1";
constexpr const char* kDefaultModel = "merlox:latest";

// The route to use, or the reason there is none (an address that is not http or https).
std::optional<Route> resolve (const AssistantRoute& settings, std::string& reason);

struct Timeouts
{
    HttpTimeouts health{ std::chrono::milliseconds (3000), std::chrono::milliseconds (5000),
                         std::chrono::milliseconds (10000) };
    // A local model may take a while to load before its first word.
    HttpTimeouts question{ std::chrono::milliseconds (3000), std::chrono::milliseconds (60000),
                           std::chrono::milliseconds (180000) };
};

using StopCheck = std::function<bool()>;

struct HealthOutcome
{
    bool ready = false;
    std::string reason; // why not, in a few words
};

// Ollama: GET /api/tags lists the configured model. OpenAI: GET /models answers 200.
HealthOutcome checkHealth (const Route& route, const HttpTimeouts& timeouts, const StopCheck& shouldStop);

struct AnswerOutcome
{
    bool complete = false; // the server ended the answer itself
    std::string text;      // valid UTF-8, possibly partial
    std::string reason;    // why it is not complete
};

// Streams the answer; `onText` gets the whole text so far each time it grows.
AnswerOutcome ask (const Route& route, std::string_view question, std::string_view contextJson,
                   const HttpTimeouts& timeouts, const StopCheck& shouldStop,
                   const std::function<void (const std::string&)>& onText);

// The chat request's JSON body: the system message, the context document, the question.
std::string chatRequestBody (const Route& route, std::string_view question, std::string_view contextJson);

// The system message sent before the context document.
extern const char* const kSystemMessage;
} // namespace engine

} // namespace merlox
