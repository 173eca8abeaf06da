#include "MerloxEngineClient.h"

#include "diagnostics/ChatText.h"
#include "diagnostics/ModulePin.h"

#include <mutex>

namespace merlox
{
namespace
{
const char* const kStatusUnknown = "Local AI status unavailable.";
const char* const kRouteUnavailable = "Local AI route unavailable.";
const char* const kReadingSnapshot = "Reading current mix snapshot...";
const char* const kAnswerUnavailable = "Local model response was unavailable for this request.";
const char* const kRequestFailed = "AI chat request failed.";

// Claims an operation's in-flight flag; false when a worker of that kind already runs.
bool claim (std::atomic<bool>& inFlight)
{
    bool expected = false;
    return inFlight.compare_exchange_strong (expected, true);
}

juce::String withReason (const char* text, const juce::String& reason)
{
    return reason.isEmpty() ? juce::String (text) : juce::String (text) + " (" + reason + ")";
}

juce::String fromChecked (const std::string& utf8)
{
    // Only text that went through sanitiseUtf8 (or JUCE's own strings) arrives here.
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}
} // namespace

MerloxEngineClient::MerloxEngineClient (ThreadStarter threadStarter)
    : startThread (std::move (threadStarter))
{
    // Before this constructor returns, so that the process's exit runs ~MerloxEngineClient (which
    // joins the workers) before the TLS library's own teardown.
    initialiseHttp();
}

MerloxEngineClient::~MerloxEngineClient()
{
    // A worker still runs the plug-in's code after it has lowered its flag: it returns through
    // the state's functions and its thread ends. Waiting for the flags would let the host
    // unload the code under it; the threads themselves are joined. Requests on the network see
    // the stop flag within a few tens of milliseconds; one that cannot stop (a name lookup that
    // hangs) keeps its share of the state, and the code stays loaded for it.
    state->stopping.store (true);
    if (!workerThreads.joinAll (WorkerThreads::kJoinBound))
        keepThisModuleLoaded();
}

std::shared_ptr<MerloxEngineClient> MerloxEngineClient::shared()
{
    // Neither static runs code when the library unloads: the pointer is weak, and the client
    // itself goes with the last instance that holds it.
    static std::mutex lock;
    static std::weak_ptr<MerloxEngineClient> current;
    const std::lock_guard<std::mutex> guard (lock);
    auto client = current.lock();
    if (client == nullptr)
    {
        client = std::make_shared<MerloxEngineClient>();
        current = client;
    }
    return client;
}

bool MerloxEngineClient::startOnWorkerThread (WorkerThreads& threads, std::function<void()> work)
{
    return threads.start (std::move (work));
}

bool MerloxEngineClient::setRoute (const AssistantRoute& newRoute)
{
    const juce::ScopedLock lock (state->stateLock);
    if (state->route.has_value() && *state->route == newRoute)
        return false;
    state->route = newRoute;
    std::string reason;
    const auto resolved = engine::resolve (newRoute, reason);
    state->endpointText = resolved.has_value() ? fromChecked (resolved->endpoint) : newRoute.endpoint.trim();
    ++state->routeGeneration;
    state->ready = false;
    ++state->stateGeneration;
    // Nothing is known of the new route until a check of it finishes.
    state->statusText = kStatusUnknown;
    state->failureReason = {};
    return true;
}

void MerloxEngineClient::setTimeouts (const engine::Timeouts& newTimeouts)
{
    const juce::ScopedLock lock (state->stateLock);
    state->timeouts = newTimeouts;
}

void MerloxEngineClient::pingHealthAsync()
{
    if (!claim (state->pingInFlight))
        return;

    std::optional<AssistantRoute> routeToCheck;
    uint32_t generation = 0;
    {
        const juce::ScopedLock lock (state->stateLock);
        routeToCheck = state->route;
        generation = state->routeGeneration;
    }

    const bool started = startThread (workerThreads,
                                      [shared = state, routeToCheck = std::move (routeToCheck), generation]() mutable
                                      {
                                          const bool checked = routeToCheck.has_value();
                                          if (checked)
                                              shared->checkRoute (*routeToCheck, generation);
                                          routeToCheck.reset(); // the key goes with the request
                                          shared->finishHealthCheck (checked);
                                      });
    if (!started)
    {
        {
            const juce::ScopedLock lock (state->stateLock);
            state->statusText = kRouteUnavailable;
        }
        state->pingInFlight.store (false);
    }
}

uint64_t MerloxEngineClient::askAsync (juce::String question, juce::String contextJson)
{
    if (!claim (state->askInFlight))
        return 0;

    std::optional<AssistantRoute> routeToAsk;
    uint64_t number = 0;
    {
        const juce::ScopedLock lock (state->stateLock);
        state->questionCancelled.store (false);
        number = state->questionInFlight = ++state->questionsAsked;
        state->answerText = kReadingSnapshot;
        state->streamedAnswer.clear();
        routeToAsk = state->route;
    }

    const bool started =
        startThread (workerThreads,
                     [shared = state, routeToAsk = std::move (routeToAsk), question = std::move (question),
                      contextJson = std::move (contextJson)]() mutable
                     {
                         const bool answered = routeToAsk.has_value();
                         if (answered)
                             shared->answerQuestion (*routeToAsk, question.toStdString(), contextJson.toStdString());
                         // Nothing of the request outlives its answer.
                         routeToAsk.reset();
                         question = {};
                         contextJson = {};
                         shared->finishQuestion (answered);
                     });

    if (!started)
    {
        // The interim answer must not stay: the chat would show it as the final one.
        {
            const juce::ScopedLock lock (state->stateLock);
            state->answerText = kAnswerUnavailable;
            state->statusText = kRouteUnavailable;
            state->questionInFlight = 0;
        }
        state->askInFlight.store (false);
        return 0;
    }
    return number;
}

void MerloxEngineClient::cancelQuestion (uint64_t number)
{
    // Under the lock that numbers the questions: the question in flight cannot end and another
    // begin between the comparison and the flag.
    const juce::ScopedLock lock (state->stateLock);
    if (number != 0 && number == state->questionInFlight)
        state->questionCancelled.store (true);
}

void EngineClientState::setReady (bool nowReady)
{
    if (ready == nowReady)
        return;
    ready = nowReady;
    ++stateGeneration;
}

void EngineClientState::checkRoute (const AssistantRoute& routeToCheck, uint32_t generation)
{
    engine::Timeouts bounds;
    {
        const juce::ScopedLock lock (stateLock);
        bounds = timeouts;
    }

    std::string reason;
    const auto resolved = engine::resolve (routeToCheck, reason);
    engine::HealthOutcome outcome{ false, reason };
    if (resolved.has_value())
        outcome = engine::checkHealth (*resolved, bounds.health, [this] { return stopping.load(); });

    const juce::ScopedLock lock (stateLock);
    // A check of a route that has since changed says nothing about the route now shown.
    if (generation != routeGeneration)
        return;
    if (outcome.ready)
    {
        statusText =
            "AI route ready: " + fromChecked (resolved->model) + " via " + fromChecked (resolved->providerName) + ".";
        failureReason = {};
    }
    else
    {
        failureReason = fromChecked (outcome.reason);
        statusText = withReason (kRouteUnavailable, failureReason);
    }
    setReady (outcome.ready);
}

void EngineClientState::answerQuestion (const AssistantRoute& routeToAsk, const std::string& question,
                                        const std::string& contextJson)
{
    engine::Timeouts bounds;
    {
        const juce::ScopedLock lock (stateLock);
        bounds = timeouts;
    }

    std::string reason;
    const auto resolved = engine::resolve (routeToAsk, reason);
    engine::AnswerOutcome outcome;
    outcome.reason = reason;
    if (resolved.has_value())
        outcome = engine::ask (
            *resolved, question, contextJson, bounds.question, [this] { return shouldStopQuestion(); },
            [this] (const std::string& soFar)
            {
                const juce::ScopedLock lock (stateLock);
                streamedAnswer = soFar;
            });
    if (!outcome.complete && questionCancelled.load())
        outcome.reason = "cancelled";

    const juce::ScopedLock lock (stateLock);
    streamedAnswer.clear();
    if (outcome.complete && !outcome.text.empty())
    {
        answerText = fromChecked (outcome.text);
        statusText =
            "Answer complete: " + fromChecked (resolved->model) + " via " + fromChecked (resolved->providerName) + ".";
        failureReason = {};
        return;
    }

    failureReason = fromChecked (outcome.complete ? std::string ("empty answer") : outcome.reason);
    statusText = withReason (kRequestFailed, failureReason);
    answerText = outcome.text.empty() ? juce::String (kAnswerUnavailable)
                                      : cutOffAnswer (fromChecked (outcome.text), failureReason);
}

void EngineClientState::finishHealthCheck (bool checkedRoute)
{
    if (!checkedRoute)
    {
        const juce::ScopedLock lock (stateLock);
        statusText = kRouteUnavailable;
    }
    pingInFlight.store (false);
}

void EngineClientState::finishQuestion (bool answered)
{
    {
        const juce::ScopedLock lock (stateLock);
        if (!answered)
        {
            answerText = kAnswerUnavailable;
            statusText = kRequestFailed;
        }
        questionInFlight = 0;
    }
    askInFlight.store (false);
}

juce::String MerloxEngineClient::currentStatusText() const
{
    const juce::ScopedLock lock (state->stateLock);
    return state->statusText;
}

juce::String MerloxEngineClient::currentAnswerText() const
{
    const juce::ScopedLock lock (state->stateLock);
    return state->answerText;
}

juce::String MerloxEngineClient::currentPartialAnswer() const
{
    const juce::ScopedLock lock (state->stateLock);
    return fromChecked (state->streamedAnswer);
}

juce::String MerloxEngineClient::currentFailureReason() const
{
    const juce::ScopedLock lock (state->stateLock);
    return state->failureReason;
}

bool MerloxEngineClient::routeReady() const
{
    const juce::ScopedLock lock (state->stateLock);
    return state->ready;
}

juce::String MerloxEngineClient::routeEndpoint() const
{
    // Read by every refresh of the window: a copy of a kept text, which allocates nothing.
    const juce::ScopedLock lock (state->stateLock);
    return state->endpointText;
}

uint32_t MerloxEngineClient::routeStateGeneration() const
{
    const juce::ScopedLock lock (state->stateLock);
    return state->stateGeneration;
}

} // namespace merlox
