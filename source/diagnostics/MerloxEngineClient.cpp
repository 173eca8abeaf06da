#include "MerloxEngineClient.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace merlox
{
namespace
{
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
} // namespace

MerloxEngineClient::MerloxEngineClient (ThreadStarter threadStarter)
    : startThread (std::move (threadStarter))
{
}

MerloxEngineClient::~MerloxEngineClient()
{
    // A detached worker writes into this object until it lowers its flag. The client is
    // destroyed when the plug-in's code is unloaded, so it must not free its members under a
    // worker that is still finishing. Workers finish within microseconds; the bound only keeps
    // a stuck thread from hanging the host.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds ((long long) (kWorkerDrainTimeoutMs * 1000.0));
    while ((pingInFlight.load() || askInFlight.load()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}

MerloxEngineClient& MerloxEngineClient::instance()
{
    static MerloxEngineClient client;
    return client;
}

bool MerloxEngineClient::startDetachedThread (std::function<void()> work)
{
    // std::thread reports a failed start only by throwing; nothing else here throws.
    try
    {
        std::thread (std::move (work)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

void MerloxEngineClient::pingHealthAsync()
{
    if (!claim (pingInFlight))
        return;

    if (!startThread ([this] { finishHealthCheck(); }))
    {
        {
            const juce::ScopedLock lock (stateLock);
            statusText = kRouteUnavailable;
        }
        pingInFlight.store (false);
    }
}

void MerloxEngineClient::askAsync (juce::String question, juce::String contextJson)
{
    if (!claim (askInFlight))
        return;

    {
        const juce::ScopedLock lock (stateLock);
        answerText = kReadingSnapshot;
    }

    const bool started = startThread (
        [this, question = std::move (question), contextJson = std::move (contextJson)]() mutable
        {
            // The request is released before the flag goes down: from then on the
            // client may be destroyed and the code unloaded at any moment.
            question = {};
            contextJson = {};
            finishQuestion();
        });

    if (!started)
    {
        // The interim answer must not stay: the chat would show it as the final one.
        {
            const juce::ScopedLock lock (stateLock);
            answerText = kAnswerUnavailable;
            statusText = kRouteUnavailable;
        }
        askInFlight.store (false);
    }
}

void MerloxEngineClient::finishHealthCheck()
{
    {
        const juce::ScopedLock lock (stateLock);
        statusText = kRouteUnavailable;
    }
    pingInFlight.store (false);
}

void MerloxEngineClient::finishQuestion()
{
    {
        const juce::ScopedLock lock (stateLock);
        answerText = kAnswerUnavailable;
        statusText = kRequestFailed;
    }
    askInFlight.store (false);
}

juce::String MerloxEngineClient::currentStatusText() const
{
    const juce::ScopedLock lock (stateLock);
    return statusText;
}

juce::String MerloxEngineClient::currentAnswerText() const
{
    const juce::ScopedLock lock (stateLock);
    return answerText;
}

} // namespace merlox
