#pragma once

#include "diagnostics/EngineExchange.h"
#include "diagnostics/EngineRoute.h"
#include "diagnostics/WorkerThreads.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace merlox
{

// What the engine client's workers touch: the texts, the flags, the route and the bounds. Every
// worker holds a share of it for as long as it runs, so a worker that outlives its client (a
// name lookup that hangs past the client's wait) writes only into memory that is still its own.
class EngineClientState
{
public:
    std::atomic<bool> pingInFlight{ false };
    std::atomic<bool> askInFlight{ false };
    juce::String statusText{ "Local AI status unavailable." };
    juce::String answerText;
    mutable juce::CriticalSection stateLock;

    std::optional<AssistantRoute> route; // guarded by stateLock
    juce::String endpointText;           // guarded by stateLock; the route's endpoint, resolved
    uint32_t routeGeneration = 0;        // guarded by stateLock; counts route changes
    uint32_t stateGeneration = 0;        // guarded by stateLock
    bool ready = false;                  // guarded by stateLock
    std::string streamedAnswer;          // guarded by stateLock
    juce::String failureReason;          // guarded by stateLock
    engine::Timeouts timeouts;           // guarded by stateLock
    uint64_t questionsAsked = 0;         // guarded by stateLock
    uint64_t questionInFlight = 0;       // guarded by stateLock; 0 while none is
    std::atomic<bool> stopping{ false };
    std::atomic<bool> questionCancelled{ false };

    // The ends of the workers; the texts of a worker without a route are set here.
    void finishHealthCheck (bool checkedRoute);
    void finishQuestion (bool answered);
    void checkRoute (const AssistantRoute& route, uint32_t routeGeneration);
    void answerQuestion (const AssistantRoute& route, const std::string& question, const std::string& contextJson);
    // Called with stateLock held, by a check of the route now held.
    void setReady (bool ready);
    bool shouldStopQuestion() const { return stopping.load() || questionCancelled.load(); }
};

// The client of the language-model engine that the plug-in's instances share (shared()). Each
// request runs on a short-lived worker thread of its own; results come back only through the
// lock-guarded texts, which the message thread polls. Until a route is set, both workers
// complete locally: the route reports itself unavailable and every question gets a fixed
// answer. With a route, the health check and the question go to its server over HTTP; when that
// fails the same texts stand, followed by the reason in parentheses in the status.
class MerloxEngineClient
{
public:
    // Runs `work` on a new thread of `threads`; false when no thread could be started.
    using ThreadStarter = std::function<bool (WorkerThreads& threads, std::function<void()> work)>;

    // Tests pass their own starter to hold workers back or to make starting fail.
    explicit MerloxEngineClient (ThreadStarter threadStarter = startOnWorkerThread);

    // Cancels the running requests and joins the worker threads (within WorkerThreads::kJoinBound).
    // A worker still running then keeps its share of the state, and keeps the plug-in's code
    // loaded (keepThisModuleLoaded) so that the host's unload cannot take the code from under it.
    ~MerloxEngineClient();

    // The client of the plug-in's instances: each holds a share, and the last one to go (on the
    // host's message thread, before the host may unload the library) ends the client, which
    // cancels and joins its workers. An instance made after that gets a new client. Never a
    // static: a static would be destroyed while the library unloads, on Windows under the
    // loader lock, which the requests' threads need.
    static std::shared_ptr<MerloxEngineClient> shared();

    // The route the next requests take. True when it differs from the one held: the route then
    // counts as not ready until a health check of the new route succeeds.
    bool setRoute (const AssistantRoute& route);

    // Starts a health check unless one is running.
    void pingHealthAsync();

    // Starts a question unless one is running; a refused question is dropped silently. Returns
    // the question's number, which no other question of this client shares, or 0 when refused.
    uint64_t askAsync (juce::String question, juce::String contextJson);

    // Stops question `number` if it is still in flight; what was streamed so far is kept as a
    // cut-off answer. Several windows share the client: each stops only the question it asked.
    void cancelQuestion (uint64_t number);

    // Copies taken under the lock.
    juce::String currentStatusText() const;
    juce::String currentAnswerText() const;
    // The answer streamed so far while a question is in flight; empty otherwise.
    juce::String currentPartialAnswer() const;
    // Why the last request failed ("connection refused", "HTTP 401", ...); empty after a success.
    juce::String currentFailureReason() const;

    // True when a health check of the current route succeeded since the route was set.
    bool routeReady() const;
    // The endpoint the route's requests go to, defaults filled in; empty while no route is set.
    juce::String routeEndpoint() const;
    // Moves on whenever the route changes or becomes ready or not ready.
    uint32_t routeStateGeneration() const;

    // Tests shorten the bounds.
    void setTimeouts (const engine::Timeouts& timeouts);

    static bool startOnWorkerThread (WorkerThreads& threads, std::function<void()> work);

private:
    // Before the members that name its parts.
    std::shared_ptr<EngineClientState> state = std::make_shared<EngineClientState>();

public:
    // The shared state's flags and texts, as the windows and the tests read them.
    std::atomic<bool>& pingInFlight = state->pingInFlight;
    std::atomic<bool>& askInFlight = state->askInFlight;
    juce::String& statusText = state->statusText;
    juce::String& answerText = state->answerText;
    juce::CriticalSection& stateLock = state->stateLock;

private:
    ThreadStarter startThread;
    // Declared last: its threads are joined before the rest goes.
    WorkerThreads workerThreads;

    JUCE_DECLARE_NON_COPYABLE (MerloxEngineClient)
};

} // namespace merlox
