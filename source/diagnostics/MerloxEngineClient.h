#pragma once

#include "diagnostics/WorkerThreads.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace merlox
{

// The process-wide client of the language-model engine. Each request runs on a short-lived
// worker thread of its own; results come back only through the lock-guarded texts, which the
// message thread polls. In this build both workers complete locally: the route reports itself
// unavailable and every question gets a fixed answer.
class MerloxEngineClient
{
public:
    // Runs `work` on a new thread of `threads`; false when no thread could be started.
    using ThreadStarter = std::function<bool (WorkerThreads& threads, std::function<void()> work)>;

    // Tests pass their own starter to hold workers back or to make starting fail.
    explicit MerloxEngineClient (ThreadStarter threadStarter = startOnWorkerThread);

    // Joins the worker threads (within WorkerThreads::kJoinBound): they write into this
    // object's members, and once the client is gone the plug-in's code may be unloaded.
    ~MerloxEngineClient();

    static MerloxEngineClient& instance();

    // Starts a health check unless one is running.
    void pingHealthAsync();

    // Starts a question unless one is running; a refused question is dropped silently.
    void askAsync (juce::String question, juce::String contextJson);

    // Copies taken under the lock.
    juce::String currentStatusText() const;
    juce::String currentAnswerText() const;

    static bool startOnWorkerThread (WorkerThreads& threads, std::function<void()> work);

    std::atomic<bool> pingInFlight{ false };
    std::atomic<bool> askInFlight{ false };
    juce::String statusText{ "Local AI status unavailable." };
    juce::String answerText;
    mutable juce::CriticalSection stateLock;

private:
    void finishHealthCheck();
    void finishQuestion();

    ThreadStarter startThread;
    // Declared last: its threads are joined before anything they touch goes.
    WorkerThreads workerThreads;

    JUCE_DECLARE_NON_COPYABLE (MerloxEngineClient)
};

} // namespace merlox
