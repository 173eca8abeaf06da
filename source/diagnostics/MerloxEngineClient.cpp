#include "MerloxEngineClient.h"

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
    // A worker still runs the plug-in's code after it has lowered its flag: it returns through
    // the client's functions and its thread ends. Waiting for the flags would let the host
    // unload the code under it; the threads themselves are joined.
    workerThreads.joinAll (WorkerThreads::kJoinBound);
}

MerloxEngineClient& MerloxEngineClient::instance()
{
    static MerloxEngineClient client;
    return client;
}

bool MerloxEngineClient::startOnWorkerThread (WorkerThreads& threads, std::function<void()> work)
{
    return threads.start (std::move (work));
}

void MerloxEngineClient::pingHealthAsync()
{
    if (!claim (pingInFlight))
        return;

    if (!startThread (workerThreads, [this] { finishHealthCheck(); }))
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

    const bool started =
        startThread (workerThreads,
                     [this, question = std::move (question), contextJson = std::move (contextJson)]() mutable
                     {
                         // Nothing of the request outlives its answer.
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
