#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace merlox
{

// The threads on which the engine client's requests run, one per request. None is detached:
// the owner joins every thread before it goes, so that once it is gone no code of the plug-in
// still runs on them (a worker returning through its functions, destroying what it captured,
// ending its thread), and the host may unload the module. Threads that have finished are
// joined whenever a new one starts, so only running ones are kept.
class WorkerThreads
{
public:
    WorkerThreads() = default;

    // Joins the threads still running, waiting at most kJoinBound.
    ~WorkerThreads();

    // The longest the owner waits for running threads when it goes. Requests finish within
    // microseconds; the bound only keeps a stuck thread from hanging the host.
    static constexpr std::chrono::milliseconds kJoinBound{ 2000 };

    // The name the threads carry where the system keeps one (Linux).
    static constexpr const char* kThreadName = "merlox-engine";

    // Runs `work` on a new thread; false when the system could not start one.
    bool start (std::function<void()> work);

    // Waits until every thread has run to its end and joins them all; true when it could. A
    // thread still running at `bound` is left detached rather than waited for.
    bool joinAll (std::chrono::milliseconds bound);

    // Threads started and not yet joined.
    int size() const;

    WorkerThreads (const WorkerThreads&) = delete;
    WorkerThreads& operator= (const WorkerThreads&) = delete;

private:
    struct Worker
    {
        std::thread thread;
        // The thread has nothing left to do but end. Shared with the thread, which may outlive
        // this entry when it is left detached.
        std::shared_ptr<std::atomic<bool>> workDone = std::make_shared<std::atomic<bool>> (false);
    };

    void joinFinishedLocked();

    mutable std::mutex lock; // guards `workers`; never held by a worker
    std::list<Worker> workers;
};

} // namespace merlox
