#include "WorkerThreads.h"

#include <system_error>

#if defined(__linux__)
    #include <pthread.h>
#endif

namespace merlox
{

WorkerThreads::~WorkerThreads()
{
    joinAll (kJoinBound);
}

bool WorkerThreads::start (std::function<void()> work)
{
    const std::lock_guard<std::mutex> guard (lock);
    joinFinishedLocked();

    auto& worker = workers.emplace_back();
    // std::thread reports a failed start only by throwing; nothing else here throws.
    try
    {
        worker.thread = std::thread (
            [workDone = worker.workDone, work = std::move (work)]() mutable
            {
#if defined(__linux__)
                // Named, so that a debugger, a profiler or a test can tell the requests' threads.
                pthread_setname_np (pthread_self(), kThreadName);
#endif
                work();
                // What the request captured goes while the thread is still counted as working.
                work = nullptr;
                workDone->store (true, std::memory_order_release);
            });
        return true;
    }
    catch (const std::system_error&)
    {
        workers.pop_back();
        return false;
    }
}

bool WorkerThreads::joinAll (std::chrono::milliseconds bound)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const auto allDone = [this]
    {
        for (const auto& worker : workers)
            if (!worker.workDone->load (std::memory_order_acquire))
                return false;
        return true;
    };
    while (!allDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (100));

    bool joinedAll = true;
    for (auto& worker : workers)
    {
        // join() returns once the thread has ended, after the worker's last instruction.
        if (worker.workDone->load (std::memory_order_acquire))
            worker.thread.join();
        else
        {
            worker.thread.detach();
            joinedAll = false;
        }
    }
    workers.clear();
    return joinedAll;
}

int WorkerThreads::size() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) workers.size();
}

void WorkerThreads::joinFinishedLocked()
{
    for (auto it = workers.begin(); it != workers.end();)
    {
        if (it->workDone->load (std::memory_order_acquire))
        {
            it->thread.join();
            it = workers.erase (it);
        }
        else
            ++it;
    }
}

} // namespace merlox
