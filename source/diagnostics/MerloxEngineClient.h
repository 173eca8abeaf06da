#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace merlox
{

// The process-wide client of the language-model engine. Each request runs on its own
// short-lived detached worker; results come back only through the lock-guarded texts, which
// the message thread polls. In this build both workers complete locally: the route reports
// itself unavailable and every question gets a fixed answer.
class MerloxEngineClient
{
public:
    // Runs `work` on a new detached thread; false when no thread could be started.
    using ThreadStarter = std::function<bool (std::function<void()> work)>;

    // Tests pass their own starter to hold workers back or to make starting fail.
    explicit MerloxEngineClient (ThreadStarter threadStarter = startDetachedThread);

    // Waits (boundedly) for running workers, which write into this object's members.
    ~MerloxEngineClient();

    static MerloxEngineClient& instance();

    // Starts a health check unless one is running.
    void pingHealthAsync();

    // Starts a question unless one is running; a refused question is dropped silently.
    void askAsync (juce::String question, juce::String contextJson);

    // Copies taken under the lock.
    juce::String currentStatusText() const;
    juce::String currentAnswerText() const;

    static bool startDetachedThread (std::function<void()> work);

    static constexpr double kWorkerDrainTimeoutMs = 2000.0;

    std::atomic<bool> pingInFlight{ false };
    std::atomic<bool> askInFlight{ false };
    juce::String statusText{ "Local AI status unavailable." };
    juce::String answerText;
    mutable juce::CriticalSection stateLock;

private:
    void finishHealthCheck();
    void finishQuestion();

    ThreadStarter startThread;

    JUCE_DECLARE_NON_COPYABLE (MerloxEngineClient)
};

} // namespace merlox
