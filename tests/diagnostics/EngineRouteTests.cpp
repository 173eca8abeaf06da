// The engine's routes against a stand-in server on the loopback interface that speaks Ollama's
// and OpenAI's APIs and misbehaves on request. Every test starts its own server, sends a handful
// of requests and keeps each under a few seconds.
#include "EngineTestServer.h"
#ifndef _WIN32
    #include "support/ChildProcessRunner.h"
#endif

#include "diagnostics/AnswerStream.h"
#include "diagnostics/ChatSession.h"
#include "diagnostics/EngineExchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using merlox::AssistantRoute;
using merlox::ChatSession;
using merlox::DiagnosticInterpreter;
using merlox::DiagnosticPresentation;
using merlox::HaloState;
using merlox::MerloxEngineClient;
using merlox::test::EngineTestServer;
namespace engine = merlox::engine;

namespace
{
using namespace std::chrono_literals;

const std::string kAnswer = "Punch reads low: the crest factor is 6.1 dB, so the transients are squashed. "
                            "\xC3\x9C"
                            "ber-limiting \xE2\x80\x94 ease the limiter.";
const char* const kKey = "sk-test-7d1f0c";
const char* const kRouteUnavailable = "Local AI route unavailable.";
const char* const kUnavailableAnswer = "Local model response was unavailable for this request.";

// Short bounds, so the misbehaving cases end quickly.
merlox::HttpTimeouts shortBounds()
{
    return { 1000ms, 700ms, 2500ms };
}

engine::Route routeTo (const std::string& endpoint, const char* provider = "ollama", const char* key = "")
{
    std::string reason;
    const auto route = engine::resolve ({ provider, endpoint, key, "merlox:latest" }, reason);
    EXPECT_TRUE (route.has_value()) << reason;
    return route.value_or (engine::Route{});
}

const engine::StopCheck neverStop = [] { return false; };

EngineTestServer::Options serverOptions (const std::string& apiKey, const std::string& redirectTo = {},
                                         const std::string& certFile = {}, const std::string& certKeyFile = {})
{
    EngineTestServer::Options options;
    options.apiKey = apiKey;
    options.redirectTo = redirectTo;
    options.certFile = certFile;
    options.certKeyFile = certKeyFile;
    return options;
}

std::string headerOf (const nlohmann::json& request, const char* name)
{
    for (const auto& [key, value] : request["headers"].items())
        if (strcasecmp (key.c_str(), name) == 0)
            return value.get<std::string>();
    return {};
}

bool anyRequestCarries (const std::vector<nlohmann::json>& requests, const std::string& text)
{
    for (const auto& r : requests)
        if (r.dump().find (text) != std::string::npos)
            return true;
    return false;
}

template <typename Predicate>
bool waitFor (Predicate done, std::chrono::milliseconds bound = 5000ms)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (2ms);
    }
    return true;
}
} // namespace

TEST (EngineRoute, ResolvesDefaultsAndRefusesOtherSchemes)
{
    std::string reason;
    const auto ollama = engine::resolve ({ "ollama", " ", "", "" }, reason);
    ASSERT_TRUE (ollama.has_value());
    EXPECT_EQ (ollama->endpoint, "http://127.0.0.1:11434");
    EXPECT_EQ (ollama->model, "merlox:latest");

    const auto openAi = engine::resolve ({ "openai", "", "k", "gpt-4o-mini" }, reason);
    ASSERT_TRUE (openAi.has_value());
    EXPECT_EQ (openAi->endpoint, "https://api.openai.com/v1");
    EXPECT_EQ (openAi->protocol, engine::Protocol::openAi);

    const auto compatible = engine::resolve ({ "compatible", "http://127.0.0.1:8080/v1//", "", "m" }, reason);
    ASSERT_TRUE (compatible.has_value());
    EXPECT_EQ (compatible->endpoint, "http://127.0.0.1:8080/v1");
    EXPECT_EQ (compatible->protocol, engine::Protocol::openAi);

    // A compatible server has no default address: OpenAI's would take its key off the machine.
    EXPECT_FALSE (engine::resolve ({ "compatible", " ", "local-token", "m" }, reason).has_value());
    EXPECT_EQ (reason, "no endpoint");

    for (const char* endpoint : { "ftp://127.0.0.1/", "file:///etc/passwd", "127.0.0.1:11434", "gopher://x" })
    {
        EXPECT_FALSE (engine::resolve ({ "ollama", endpoint, "", "" }, reason).has_value()) << endpoint;
        EXPECT_EQ (reason, "not an http or https address");
    }
    EXPECT_FALSE (engine::resolve ({ "openai", "https://api.openai.com/v1", "k\r\nX-Injected: 1", "m" }, reason));
}

TEST (EngineRoute, HealthChecksOfBothProtocols)
{
    EngineTestServer server (serverOptions (kKey));
    const auto refused = "http://127.0.0.1:" + std::to_string (merlox::test::refusedPort());
    struct Case
    {
        const char* provider;
        std::string endpoint;
        const char* key;
        bool ready;
        const char* reason;
    };
    const Case cases[] = {
        // A key in the settings never goes to Ollama's API.
        { "ollama", server.endpoint ("ok"), kKey, true, "" },
        { "ollama", server.endpoint ("nomodel"), "", false, "model not found" },
        { "ollama", server.endpoint ("status404"), "", false, "HTTP 404" },
        { "ollama", server.endpoint ("status500"), "", false, "HTTP 500" },
        { "ollama", refused, "", false, "connection refused" },
        { "ollama", server.endpoint ("silent"), "", false, "timed out" },
        { "openai", server.endpoint ("ok"), kKey, true, "" },
        { "compatible", server.endpoint ("ok"), "wrong-key", false, "HTTP 401" },
        { "compatible", server.endpoint ("status429"), kKey, false, "HTTP 429" },
    };
    for (const auto& c : cases)
    {
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = engine::checkHealth (routeTo (c.endpoint, c.provider, c.key), shortBounds(), neverStop);
        EXPECT_EQ (outcome.ready, c.ready) << c.endpoint;
        EXPECT_EQ (outcome.reason, c.reason) << c.endpoint;
        EXPECT_LT (std::chrono::steady_clock::now() - started, 2s) << c.endpoint;
    }

    // The requests as the APIs define them; the key only where the OpenAI protocol wants it.
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 8u); // all but the refused port
    EXPECT_EQ (requests[0]["method"], "GET");
    EXPECT_EQ (requests[0]["path"], "/ok/api/tags");
    EXPECT_EQ (headerOf (requests[0], "Authorization"), "");
    EXPECT_EQ (requests[5]["path"], "/ok/models");
    EXPECT_EQ (headerOf (requests[5], "Authorization"), std::string ("Bearer ") + kKey);
}

TEST (EngineRoute, AnswersStreamOnBothProtocolsAndFailuresKeepWhatCame)
{
    EngineTestServer server;
    struct Case
    {
        const char* provider;
        const char* mode;
        bool complete;
        const char* reason;
    };
    const Case cases[] = {
        { "ollama", "ok", true, "" },
        { "ollama", "whole", true, "" },
        { "openai", "ok", true, "" },
        { "compatible", "whole", true, "" },
        { "ollama", "cut", false, merlox::test::kCutReason },
        { "openai", "cut", false, merlox::test::kCutReason },
        { "ollama", "malformed", false, "malformed answer" },
        { "openai", "malformed", false, "malformed answer" },
        { "ollama", "status500", false, "HTTP 500" },
        { "openai", "status429", false, "HTTP 429" },
        { "ollama", "silent", false, "timed out" },
        { "openai", "drip", false, "timed out" },
    };
    for (const auto& c : cases)
    {
        const auto started = std::chrono::steady_clock::now();
        std::string lastSeen;
        int updates = 0;
        // With a key set for every route: Ollama's must go without it.
        const auto outcome = engine::ask (routeTo (server.endpoint (c.mode), c.provider, kKey), "Why is punch low?",
                                          R"({"punch":0.4})", shortBounds(), neverStop,
                                          [&] (const std::string& soFar)
                                          {
                                              EXPECT_EQ (soFar.compare (0, lastSeen.size(), lastSeen), 0)
                                                  << "the text only grows";
                                              lastSeen = soFar;
                                              ++updates;
                                          });
        const auto label = std::string (c.provider) + "/" + c.mode;
        EXPECT_EQ (outcome.complete, c.complete) << label;
        EXPECT_EQ (outcome.reason, c.reason) << label;
        EXPECT_EQ (outcome.text, lastSeen) << label;
        // Whatever came is the answer or a beginning of it.
        EXPECT_EQ (c.complete ? outcome.text : kAnswer.substr (0, outcome.text.size()),
                   c.complete ? kAnswer : outcome.text)
            << label;
        const std::string mode = c.mode;
        EXPECT_TRUE (mode != "ok" || updates > 10) << label << ": streamed in pieces";
        EXPECT_TRUE ((mode != "cut" && mode != "malformed") || !outcome.text.empty()) << label;
        EXPECT_LT (std::chrono::steady_clock::now() - started, 3500ms) << label;
    }

    // Request shapes: the system message, the context document, the question; streamed.
    for (const auto& request : server.requests())
    {
        const auto path = request["path"].get<std::string>();
        EXPECT_EQ (request["method"], "POST");
        EXPECT_TRUE (path.ends_with ("/api/chat") || path.ends_with ("/chat/completions")) << path;
        const auto body = nlohmann::json::parse (request["body"].get<std::string>());
        EXPECT_EQ (body["model"], "merlox:latest");
        EXPECT_EQ (body["stream"], true);
        ASSERT_EQ (body["messages"].size(), 3u);
        EXPECT_EQ (body["messages"][0]["role"], "system");
        EXPECT_EQ (body["messages"][1]["role"], "user");
        EXPECT_NE (body["messages"][1]["content"].get<std::string>().find (R"({"punch":0.4})"), std::string::npos);
        EXPECT_EQ (body["messages"][2]["content"], "Why is punch low?");
    }
}

TEST (EngineRoute, UntrustedBytesAndSizesAreTamed)
{
    EngineTestServer server;
    for (const char* provider : { "ollama", "openai" })
    {
        const auto bad = engine::ask (routeTo (server.endpoint ("badutf8"), provider), "q", "{}", shortBounds(),
                                      neverStop, [] (const std::string&) {});
        EXPECT_TRUE (bad.complete) << provider;
        EXPECT_EQ (bad.text, "before  \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD( after") << provider;

        // 10 MB offered; reading stops at the cap.
        const auto started = std::chrono::steady_clock::now();
        const auto huge = engine::ask (routeTo (server.endpoint ("huge"), provider), "q", "{}",
                                       { 1000ms, 2000ms, 10000ms }, neverStop, [] (const std::string&) {});
        EXPECT_FALSE (huge.complete) << provider;
        EXPECT_EQ (huge.reason, "answer too long") << provider;
        EXPECT_EQ (huge.text.size(), merlox::AnswerStream::kDefaultCapBytes) << provider;
        EXPECT_LT (std::chrono::steady_clock::now() - started, 8s) << provider;
    }
}

TEST (EngineRoute, RedirectIsNotFollowedAndTheKeyStaysHome)
{
    EngineTestServer elsewhere;
    EngineTestServer server (serverOptions (kKey, elsewhere.endpoint ("ok")));

    const auto route = routeTo (server.endpoint ("redirect"), "openai", kKey);
    const auto health = engine::checkHealth (route, shortBounds(), neverStop);
    EXPECT_FALSE (health.ready);
    EXPECT_EQ (health.reason, "redirected, not followed");
    const auto answer = engine::ask (route, "q", "{}", shortBounds(), neverStop, [] (const std::string&) {});
    EXPECT_FALSE (answer.complete);
    EXPECT_EQ (answer.reason, "redirected, not followed");

    EXPECT_EQ (server.requests().size(), 2u);
    EXPECT_TRUE (elsewhere.requests().empty());
}

static void expectCertificateRejected (const EngineTestServer& server)
{
    const auto route = routeTo (server.endpoint ("ok", "https"), "openai", kKey);
    const auto health = engine::checkHealth (route, shortBounds(), neverStop);
    EXPECT_FALSE (health.ready);
    EXPECT_EQ (health.reason, merlox::test::kUntrustedCertificateReason);
    const auto answer = engine::ask (route, "q", "{}", shortBounds(), neverStop, [] (const std::string&) {});
    EXPECT_EQ (answer.reason, merlox::test::kUntrustedCertificateReason);
    EXPECT_TRUE (server.requests().empty());
}

TEST (EngineRoute, SelfSignedCertificateIsRejectedBeforeAnythingIsSent)
{
#ifdef _WIN32
    auto options = serverOptions (kKey);
    options.selfSigned = true;
    expectCertificateRejected (EngineTestServer (options));
#else
    char folder[] = "/tmp/merlox-cert-XXXXXX";
    ASSERT_NE (mkdtemp (folder), nullptr);
    const std::string cert = std::string (folder) + "/cert.pem", key = std::string (folder) + "/key.pem";
    const auto command = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key
                         + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ (std::system (command.c_str()), 0);
    expectCertificateRejected (EngineTestServer (serverOptions (kKey, "", cert, key)));
    std::remove (cert.c_str());
    std::remove (key.c_str());
    rmdir (folder);
#endif
}

TEST (EngineRoute, StopCheckCancelsPromptly)
{
    EngineTestServer server;
    for (const char* mode : { "silent", "drip" })
    {
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = engine::ask (
            routeTo (server.endpoint (mode)), "q", "{}", { 1000ms, 60000ms, 60000ms },
            [&] { return std::chrono::steady_clock::now() - started > 200ms; }, [] (const std::string&) {});
        EXPECT_EQ (outcome.reason, "cancelled") << mode;
        // The stop flag is read every few tens of milliseconds; the rest is room for a busy machine.
        EXPECT_LT (std::chrono::steady_clock::now() - started, 1000ms) << mode;
    }
}

// The client as the plug-in uses it: real worker threads, the status and answer texts.
class EngineClientRoute : public ::testing::Test
{
protected:
    EngineTestServer server{ serverOptions (kKey) };
    MerloxEngineClient client;

    void SetUp() override { client.setTimeouts ({ shortBounds(), shortBounds() }); }

    void check()
    {
        client.pingHealthAsync();
        ASSERT_TRUE (waitFor ([&] { return !client.pingInFlight.load(); }));
    }
};

TEST_F (EngineClientRoute, ReadinessFollowsTheRouteAndItsChecks)
{
    EXPECT_FALSE (client.routeReady());
    EXPECT_EQ (client.routeEndpoint(), "");

    const AssistantRoute good{ "ollama", server.endpoint ("ok") + "/", "", "merlox:latest" };
    EXPECT_TRUE (client.setRoute (good));
    EXPECT_FALSE (client.setRoute (good));
    EXPECT_EQ (client.routeEndpoint(), juce::String (server.endpoint ("ok")));
    const auto generation = client.routeStateGeneration();
    check();
    EXPECT_TRUE (client.routeReady());
    EXPECT_EQ (client.currentStatusText(), "AI route ready: merlox:latest via Ollama.");
    EXPECT_EQ (client.currentFailureReason(), "");
    EXPECT_NE (client.routeStateGeneration(), generation);

    // A new route is not ready until its own check succeeds.
    client.setRoute ({ "compatible", server.endpoint ("ok"), "wrong", "merlox:latest" });
    EXPECT_FALSE (client.routeReady());
    check();
    EXPECT_FALSE (client.routeReady());
    EXPECT_EQ (client.currentStatusText(), juce::String (kRouteUnavailable) + " (HTTP 401)");

    client.setRoute ({ "compatible", server.endpoint ("ok"), kKey, "merlox:latest" });
    check();
    EXPECT_EQ (client.currentStatusText(), "AI route ready: merlox:latest via OpenAI-compatible server.");

    client.setRoute (
        { "ollama", "http://127.0.0.1:" + juce::String (merlox::test::refusedPort()), "", "merlox:latest" });
    check();
    EXPECT_FALSE (client.routeReady());
    EXPECT_EQ (client.currentStatusText(), juce::String (kRouteUnavailable) + " (connection refused)");
}

// A check that was running when the route changed tells nothing about the new route: its
// outcome moves neither the status nor the readiness.
TEST_F (EngineClientRoute, ACheckOfAnEarlierRouteLeavesTheNewOneUnjudged)
{
    client.setRoute ({ "ollama", server.endpoint ("silent"), "", "merlox:latest" });
    client.pingHealthAsync();
    std::this_thread::sleep_for (100ms);
    ASSERT_TRUE (client.pingInFlight.load());
    client.setRoute ({ "ollama", server.endpoint ("ok"), "", "merlox:latest" });
    EXPECT_EQ (client.currentStatusText(), "Local AI status unavailable.");
    ASSERT_TRUE (waitFor ([&] { return !client.pingInFlight.load(); }));
    EXPECT_EQ (client.currentStatusText(), "Local AI status unavailable.");
    EXPECT_EQ (client.currentFailureReason(), "");
    EXPECT_FALSE (client.routeReady());

    check();
    EXPECT_TRUE (client.routeReady());
    EXPECT_EQ (client.currentStatusText(), "AI route ready: merlox:latest via Ollama.");
}

// Every window's chat shares the client: closing one stops only the question it asked, not
// one another window asked after it, nor one it tried to ask while another was running.
TEST_F (EngineClientRoute, ClosingAChatLeavesOtherChatsQuestions)
{
    DiagnosticInterpreter interpreter;
    DiagnosticPresentation presentation;
    const AssistantRoute quick{ "ollama", server.endpoint ("ok"), "", "merlox:latest" };
    const AssistantRoute slow{ "ollama", server.endpoint ("slow"), "", "merlox:latest" };

    client.setRoute (quick);
    auto answered = std::make_unique<ChatSession> (interpreter, client);
    answered->ask ("First?", HaloState{}, quick, presentation);
    ASSERT_TRUE (waitFor ([&] { return !client.askInFlight.load(); }));

    client.setRoute (slow);
    ChatSession asking (interpreter, client);
    asking.ask ("Second?", HaloState{}, slow, presentation);
    auto refused = std::make_unique<ChatSession> (interpreter, client);
    refused->ask ("Third?", HaloState{}, slow, presentation);
    ASSERT_TRUE (client.askInFlight.load());
    answered.reset();
    refused.reset();

    ASSERT_TRUE (waitFor ([&] { return !client.askInFlight.load(); }));
    EXPECT_EQ (client.currentStatusText(), "Answer complete: merlox:latest via Ollama.");
    EXPECT_EQ (client.currentAnswerText(), juce::String::fromUTF8 (kAnswer.c_str()));
}

// While the endpoint is being typed, each of its pieces stays for a keystroke or two; the
// route goes to the client once it has stayed the same for the settling time, once.
TEST (RouteHandOver, HandsOverARouteOnceItHasSettled)
{
    const auto route = [] (const char* endpoint) { return AssistantRoute{ "compatible", endpoint, "token", "m" }; };
    constexpr uint32_t settle = merlox::RouteHandOver::kSettleMs;
    struct Tick
    {
        const char* endpoint;
        uint32_t ms;
        bool handedOver;
    };
    // The counter starts just short of its wrap, which the settling time must survive.
    constexpr uint32_t t0 = 0xffffffffu - 400u;
    const Tick ticks[] = {
        { "http://127.0.0.1:8080/v1", t0, false },               // shown at opening, handed over there
        { "http://127.0.0.1:8080/v1", t0 + settle + 10, false }, // unchanged since
        { "http://192.168.1.2", t0 + 2000, false },              // typing
        { "http://192.168.1.20", t0 + 2200, false },             //
        { "http://192.168.1.20:8080/v1", t0 + 2500, false },     // last keystroke
        { "http://192.168.1.20:8080/v1", t0 + 2500 + settle - 1, false },
        { "http://192.168.1.20:8080/v1", t0 + 2500 + settle, true }, // settled
        { "http://192.168.1.20:8080/v1", t0 + 2500 + settle + 33, false },
        { "http://127.0.0.1:8080/v1", t0 + 5000, false }, // typed back to the first address
        { "http://127.0.0.1:8080/v1", t0 + 5000 + settle, true },
    };
    merlox::RouteHandOver handOver;
    handOver.handedOverNow (route (ticks[0].endpoint));
    for (const auto& tick : ticks)
    {
        const auto handed = handOver.update (route (tick.endpoint), tick.ms);
        EXPECT_EQ (handed.has_value(), tick.handedOver) << tick.endpoint << " at " << tick.ms - t0;
        if (handed.has_value())
            EXPECT_EQ (handed->endpoint, juce::String (tick.endpoint));
    }

    // A route handed over on purpose (ASK) is not handed over again when it settles.
    handOver.handedOverNow (route ("http://10.0.0.5/v1"));
    EXPECT_FALSE (handOver.update (route ("http://10.0.0.5/v1"), t0 + 9000 + settle).has_value());
}

TEST_F (EngineClientRoute, ChatShowsTheAnswerAsItStreamsWithTheStandardFigures)
{
    client.setRoute ({ "ollama", server.endpoint ("slow"), "", "merlox:latest" });
    DiagnosticInterpreter interpreter;
    ChatSession chat (interpreter, client);
    DiagnosticPresentation presentation;
    merlox::StandardLoudnessReading standard;

    const auto asked = chat.ask ("Why is my mix scored low on punch?", HaloState{},
                                 { "ollama", server.endpoint ("slow"), "", "merlox:latest" }, presentation, &standard);
    EXPECT_EQ (asked, "You: Why is my mix scored low on punch?\n\nMERLOX: Reading current mix snapshot...");

    std::vector<juce::String> shown;
    ASSERT_TRUE (waitFor (
        [&]
        {
            if (const auto t = chat.poll())
                shown.push_back (*t);
            return !client.askInFlight.load() && !chat.poll().has_value();
        }));
    ASSERT_GE (shown.size(), 3u);
    // Partial answers in place of the placeholder, then the whole one.
    const juce::String prefix = "You: Why is my mix scored low on punch?\n\nMERLOX: ";
    EXPECT_TRUE (shown.front().startsWith (prefix)) << shown.front();
    EXPECT_LT (shown.front().length(), (prefix + juce::String::fromUTF8 (kAnswer.c_str())).length());
    EXPECT_TRUE (std::any_of (shown.begin(), shown.end(),
                              [&] (const juce::String& t)
                              { return t == prefix + juce::String::fromUTF8 (kAnswer.c_str()); }));
    EXPECT_EQ (chat.transcript(), juce::String::fromUTF8 (kAnswer.c_str()));
    EXPECT_EQ (client.currentStatusText(), "Answer complete: merlox:latest via Ollama.");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto body = nlohmann::json::parse (requests[0]["body"].get<std::string>());
    const auto context = body["messages"][1]["content"].get<std::string>();
    const auto document = nlohmann::json::parse (context.substr (context.find ('{')));
    EXPECT_TRUE (document.contains ("ebu_r128"));
}

TEST_F (EngineClientRoute, FailuresShowTodaysTextsWithTheReason)
{
    struct Case
    {
        std::string endpoint;
        std::string status;
        bool partial;
    };
    const Case cases[] = {
        { "http://127.0.0.1:" + std::to_string (merlox::test::refusedPort()),
          "AI chat request failed. (connection refused)", false },
        { server.endpoint ("status500"), "AI chat request failed. (HTTP 500)", false },
        { server.endpoint ("cut"), "AI chat request failed. (" + std::string (merlox::test::kCutReason) + ")", true },
    };
    for (const auto& c : cases)
    {
        client.setRoute ({ "ollama", c.endpoint, "", "merlox:latest" });
        client.askAsync ("q", "{}");
        ASSERT_TRUE (waitFor ([&] { return !client.askInFlight.load(); }));
        EXPECT_EQ (client.currentStatusText(), juce::String (c.status));
        const auto answer = client.currentAnswerText();
        EXPECT_TRUE (c.partial
                         ? answer.endsWith ("\n\n[Answer cut off: " + juce::String (merlox::test::kCutReason) + ".]")
                         : answer == kUnavailableAnswer)
            << answer;
    }
}

TEST_F (EngineClientRoute, TheKeyGoesNowhereButTheConfiguredServer)
{
    EngineTestServer elsewhere;
    EngineTestServer redirecting (serverOptions ("", elsewhere.endpoint ("ok")));
    client.setRoute ({ "openai", redirecting.endpoint ("redirect"), kKey, "merlox:latest" });
    check();
    client.askAsync ("q", "{}");
    ASSERT_TRUE (waitFor ([&] { return !client.askInFlight.load(); }));
    EXPECT_TRUE (elsewhere.requests().empty());
    EXPECT_FALSE (client.currentStatusText().contains (kKey));
    EXPECT_FALSE (client.currentAnswerText().contains (kKey));
    EXPECT_FALSE (anyRequestCarries (elsewhere.requests(), kKey));
}

// Going while a request streams: the destructor cancels it and joins its thread well inside the
// bound, and no worker is left.
TEST (EngineClientTeardown, DestroyingTheClientMidStreamReturnsPromptly)
{
    EngineTestServer server;
    for (const char* mode : { "drip", "silent", "slow" })
    {
        auto client = std::make_unique<MerloxEngineClient>();
        client->setRoute ({ "ollama", server.endpoint (mode), "", "merlox:latest" });
        client->pingHealthAsync();
        client->askAsync ("q", "{}");
        std::this_thread::sleep_for (150ms);
        EXPECT_TRUE (client->askInFlight.load()) << mode;
        const auto started = std::chrono::steady_clock::now();
        client.reset();
        // Well inside the two seconds the host is promised.
        EXPECT_LT (std::chrono::steady_clock::now() - started, 1200ms) << mode;
    }
}

// Closing the chat cancels the question it asked, also when a second ASK came while the first
// answer streamed (the client refuses it): the refused ask must not take the place of the
// question in flight.
TEST (EngineClientTeardown, ClosingTheChatCancelsItsQuestion)
{
    EngineTestServer server;
    for (const int asks : { 1, 2 })
    {
        SCOPED_TRACE (asks);
        MerloxEngineClient client;
        const AssistantRoute route{ "ollama", server.endpoint ("drip"), "", "merlox:latest" };
        client.setRoute (route);
        {
            DiagnosticInterpreter interpreter;
            ChatSession chat (interpreter, client);
            DiagnosticPresentation presentation;
            for (int k = 0; k < asks; ++k)
            {
                chat.ask ("q" + juce::String (k), HaloState{}, route, presentation);
                std::this_thread::sleep_for (100ms);
            }
            ASSERT_TRUE (client.askInFlight.load());
        }
        ASSERT_TRUE (waitFor ([&] { return !client.askInFlight.load(); }, 1200ms));
        EXPECT_EQ (client.currentStatusText(), "AI chat request failed. (cancelled)");
    }
}

// An answer cut off by the connection keeps the text that came, also when it begins with "[":
// the note at its end is no reason to take it for a bare JSON array.
TEST (EngineClientRoutes, ACutOffAnswerBeginningWithABracketIsShown)
{
    EngineTestServer server;
    MerloxEngineClient client;
    const AssistantRoute route{ "ollama", server.endpoint ("cutlist"), "", "merlox:latest" };
    client.setRoute (route);
    DiagnosticInterpreter interpreter;
    ChatSession chat (interpreter, client);
    DiagnosticPresentation presentation;
    chat.ask ("List the problems.", HaloState{}, route, presentation);
    ASSERT_TRUE (waitFor (
        [&]
        {
            chat.poll();
            return !client.askInFlight.load() && !chat.poll().has_value();
        },
        5000ms));
    const auto shown = chat.transcript();
    EXPECT_TRUE (shown.contains ("[1] Punch reads low")) << shown;
    EXPECT_TRUE (shown.endsWith ("[Answer cut off: " + juce::String (merlox::test::kCutReason) + ".]")) << shown;
    EXPECT_FALSE (shown.contains ("structured model data")) << shown;
}

#ifndef _WIN32 // POSIX processes
// A process that ends while a health check is starting its request (a standalone host quit
// right after opening the window) ends cleanly: the network library's global state is set up
// before the client exists, so the process's exit tears it down only after the client has
// joined its workers.
TEST (EngineClientTeardown, TheProcessEndsCleanlyWithARequestStarting)
{
    EngineTestServer server;
    for (int run = 0; run < 20; ++run)
    {
        const auto result = merlox::test::runChild ({ MERLOX_ENGINE_EXIT_PROBE, server.endpoint ("slow") },
                                                    { std::chrono::milliseconds (10000) });
        ASSERT_TRUE (merlox::test::exitedWith (result, 0)) << "run " << run;
    }
}
#endif
