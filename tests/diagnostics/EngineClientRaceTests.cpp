// Real worker threads racing the message thread; run again under ThreadSanitizer, where a
// worker touching a client after it was destroyed shows up as a heap-use-after-free race.
#include "DiagnosticsTestSupport.h"
#include "diagnostics/ChatSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using merlox::AssistantRoute;
using merlox::ChatSession;
using merlox::DiagnosticInterpreter;
using merlox::DiagnosticPresentation;
using merlox::HaloState;
using merlox::MerloxEngineClient;
using merlox::WorkerThreads;

using merlox::test::kUnavailableAnswer;

namespace
{

bool isKnownStatus (const juce::String& status)
{
    return status == "Local AI status unavailable." || status == "Local AI route unavailable."
           || status == "AI chat request failed.";
}

std::atomic<int> threadsEnded{ 0 };

// Stands for the last code of the plug-in that a worker's thread runs: the destructors of its
// thread-local objects, when the thread ends.
struct EndOfThread
{
    bool used = false;
    ~EndOfThread()
    {
        if (!used)
            return;
        // Long enough that a destructor of the client that does not wait for the thread returns
        // first.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        threadsEnded.fetch_add (1);
    }
};
thread_local EndOfThread endOfThread;

// Starts real threads whose work begins only after a few scheduler rounds, so that a client
// is regularly destroyed while its workers are still to run.
bool startLate (WorkerThreads& threads, std::function<void()> work)
{
    return MerloxEngineClient::startOnWorkerThread (threads,
                                                    [work = std::move (work)]
                                                    {
                                                        for (int k = 0; k < 50; ++k)
                                                            std::this_thread::yield();
                                                        work();
                                                    });
}
} // namespace

// The message thread polls the way the editor's timer does while workers write; each client
// is then destroyed at once, as at unload, with its workers possibly still running.
TEST (EngineClientRace, ManyClientsRaceTheMessageThread)
{
    DiagnosticInterpreter interpreter;
    const AssistantRoute route{ "", "http://127.0.0.1:11434", "", "merlox:latest" };

    for (int round = 0; round < 200; ++round)
    {
        auto client = std::make_unique<MerloxEngineClient> (
            round % 2 == 0 ? MerloxEngineClient::ThreadStarter (startLate) : MerloxEngineClient::startOnWorkerThread);
        ChatSession chat{ interpreter, *client };
        DiagnosticPresentation presentation;

        for (int tick = 0; tick < 20; ++tick)
        {
            if (tick % 5 == 0)
                client->pingHealthAsync();
            if (tick % 7 == 0)
                chat.ask ("Round " + juce::String (round) + ", tick " + juce::String (tick), HaloState{}, route,
                          presentation);
            chat.poll();
            EXPECT_TRUE (isKnownStatus (client->currentStatusText()));
            EXPECT_TRUE (chat.transcript().startsWith ("You: Round ") || chat.transcript() == kUnavailableAnswer)
                << chat.transcript();
        }
    }
}

TEST (EngineClientRace, DestroyedRightAfterStartingWorkers)
{
    std::atomic<int> workersRun{ 0 };
    for (int round = 0; round < 300; ++round)
    {
        auto client = std::make_unique<MerloxEngineClient> (
            [&workersRun] (WorkerThreads& threads, std::function<void()> work)
            {
                return startLate (threads,
                                  [&workersRun, work = std::move (work)]
                                  {
                                      workersRun.fetch_add (1);
                                      work();
                                  });
            });
        client->askAsync ("Is it clipping?", "{\"mode\":0}");
        client->pingHealthAsync();
        client.reset();
        // The destructor waited for both workers, so both have at least begun.
        EXPECT_EQ (workersRun.load(), 2 * (round + 1)) << round;
    }
}

// A thread runs code of its own after its work: it returns, destroys what it captured and
// ends, running the destructors of its thread-local objects last of all. Once the client is
// destroyed, the host may unload the code that all of this belongs to, so none of it may still
// be running then.
TEST (EngineClientRace, NoWorkerThreadOutlivesTheClient)
{
    for (int round = 0; round < 5; ++round)
    {
        threadsEnded.store (0);
        auto client = std::make_unique<MerloxEngineClient> (
            [] (WorkerThreads& threads, std::function<void()> work)
            {
                return MerloxEngineClient::startOnWorkerThread (threads,
                                                                [work = std::move (work)]
                                                                {
                                                                    endOfThread.used = true;
                                                                    work();
                                                                });
            });
        client->askAsync ("Is the master clipping?", "{\"mode\":0}");
        client->pingHealthAsync();
        client.reset();
        EXPECT_EQ (threadsEnded.load(), 2) << round;
    }
}

// The shared client, as every editor in the process uses it.
TEST (EngineClientRace, SharedClientSettles)
{
    const auto held = MerloxEngineClient::shared();
    auto& client = *held;
    DiagnosticInterpreter interpreter;
    ChatSession chat{ interpreter, client };
    DiagnosticPresentation presentation;

    chat.ask ("Does the kick cut through?", HaloState{}, { "", "http://127.0.0.1:11434", "", "m" }, presentation);
    for (int k = 0; k < 100; ++k)
        client.pingHealthAsync();

    while (chat.transcript() != kUnavailableAnswer)
    {
        chat.poll();
        std::this_thread::yield();
    }
    EXPECT_FALSE (client.askInFlight.load());
}

// A worker still running when its owner stops waiting is left detached; when it ends later it
// touches nothing its owner has freed (under AddressSanitizer, a write into the freed entry
// fails this test).
TEST (WorkerThreadsTeardown, ADetachedWorkerEndsWithoutTouchingFreedMemory)
{
    std::atomic<bool> release{ false };
    std::atomic<bool> workEnded{ false };
    {
        WorkerThreads threads;
        ASSERT_TRUE (threads.start (
            [&]
            {
                while (!release.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                workEnded.store (true);
            }));
        EXPECT_FALSE (threads.joinAll (std::chrono::milliseconds (20)));
        EXPECT_EQ (threads.size(), 0);
    }
    release.store (true);
    while (!workEnded.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The thread marks itself done after its work; give it the time to.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
}
