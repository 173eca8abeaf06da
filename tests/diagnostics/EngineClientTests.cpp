#include "DiagnosticsTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using merlox::MerloxEngineClient;
using merlox::test::HeldWorkers;

using merlox::test::kUnavailableAnswer;

namespace
{
const char* const kStatusBeforeCheck = "Local AI status unavailable.";
const char* const kRouteUnavailable = "Local AI route unavailable.";
const char* const kRequestFailed = "AI chat request failed.";
const char* const kReading = "Reading current mix snapshot...";

class EngineClient : public ::testing::Test
{
protected:
    HeldWorkers workers;
    MerloxEngineClient client{ workers.starter() };

    void TearDown() override { workers.runAll(); }
};

void waitUntilIdle (const MerloxEngineClient& client)
{
    while (client.pingInFlight.load() || client.askInFlight.load())
        std::this_thread::yield();
}
} // namespace

TEST_F (EngineClient, FreshClient)
{
    EXPECT_EQ (client.currentStatusText(), kStatusBeforeCheck);
    EXPECT_EQ (client.currentAnswerText(), "");
    EXPECT_FALSE (client.pingInFlight.load());
    EXPECT_FALSE (client.askInFlight.load());
}

TEST_F (EngineClient, BurstOfAsksStartsOneWorker)
{
    for (int k = 0; k < 10; ++k)
        client.askAsync ("question " + juce::String (k), "{}");

    EXPECT_EQ (workers.starts, 1);
    EXPECT_TRUE (client.askInFlight.load());
    EXPECT_EQ (client.currentAnswerText(), kReading);
    EXPECT_EQ (client.currentStatusText(), kStatusBeforeCheck);

    workers.runAll();
    EXPECT_FALSE (client.askInFlight.load());
    EXPECT_EQ (client.currentAnswerText(), kUnavailableAnswer);
    EXPECT_EQ (client.currentStatusText(), kRequestFailed);

    // Once the worker is done the next question is accepted, and the answer is interim again.
    client.askAsync ("again", "{}");
    EXPECT_EQ (workers.starts, 2);
    EXPECT_EQ (client.currentAnswerText(), kReading);
}

TEST_F (EngineClient, BurstOfHealthChecksStartsOneWorker)
{
    for (int k = 0; k < 10; ++k)
        client.pingHealthAsync();

    EXPECT_EQ (workers.starts, 1);
    EXPECT_TRUE (client.pingInFlight.load());
    EXPECT_EQ (client.currentStatusText(), kStatusBeforeCheck);

    workers.runAll();
    EXPECT_FALSE (client.pingInFlight.load());
    EXPECT_EQ (client.currentStatusText(), kRouteUnavailable);
    EXPECT_EQ (client.currentAnswerText(), "");

    client.pingHealthAsync();
    EXPECT_EQ (workers.starts, 2);
}

// A check and a question run side by side; the status is whichever finished last.
TEST (EngineClientStatus, FollowsTheWorkerThatFinishedLast)
{
    struct Case
    {
        bool checkFinishesFirst;
        const char* status;
    };
    for (const auto& c : { Case{ true, kRequestFailed }, Case{ false, kRouteUnavailable } })
    {
        HeldWorkers check, question;
        HeldWorkers* next = nullptr;
        MerloxEngineClient client{ [&] (merlox::WorkerThreads& threads, std::function<void()> work)
                                   { return next->starter() (threads, std::move (work)); } };

        next = &check;
        client.pingHealthAsync();
        next = &question;
        client.askAsync ("How wide is it?", "{}");
        EXPECT_EQ (check.starts + question.starts, 2);

        (c.checkFinishesFirst ? check : question).runAll();
        (c.checkFinishesFirst ? question : check).runAll();
        EXPECT_EQ (client.currentStatusText(), c.status);
        EXPECT_EQ (client.currentAnswerText(), kUnavailableAnswer);
    }
}

TEST_F (EngineClient, ThreadThatCannotStartFreesItsOperation)
{
    workers.refuseToStart = true;

    client.pingHealthAsync();
    EXPECT_FALSE (client.pingInFlight.load());
    EXPECT_EQ (client.currentStatusText(), kRouteUnavailable);

    client.askAsync ("Is the low end too heavy?", "{}");
    EXPECT_FALSE (client.askInFlight.load());
    EXPECT_EQ (client.currentStatusText(), kRouteUnavailable);
    // The interim text must not linger: the chat would take it for the answer.
    EXPECT_EQ (client.currentAnswerText(), kUnavailableAnswer);

    // Later calls are not refused for ever.
    workers.refuseToStart = false;
    client.pingHealthAsync();
    client.askAsync ("And now?", "{}");
    EXPECT_EQ (workers.starts, 2);
}

TEST (EngineClientThreads, WorkersCompleteOnRealThreads)
{
    MerloxEngineClient client;
    client.pingHealthAsync();
    client.askAsync ("What is the integrated loudness?", R"({"provider":"ollama"})");
    waitUntilIdle (client);

    EXPECT_EQ (client.currentAnswerText(), kUnavailableAnswer);
    const auto status = client.currentStatusText();
    EXPECT_TRUE (status == kRequestFailed || status == kRouteUnavailable) << status;
}

// The plug-in's instances share one client while any of them holds it; once the last has let
// it go, the next instance gets a new one.
TEST (EngineClientThreads, TheSharedClientLivesWhileAnInstanceHoldsIt)
{
    auto first = MerloxEngineClient::shared();
    auto second = MerloxEngineClient::shared();
    EXPECT_EQ (first, second);
    const std::weak_ptr<MerloxEngineClient> held = first;
    first.reset();
    EXPECT_FALSE (held.expired());
    second.reset();
    EXPECT_TRUE (held.expired());
    EXPECT_NE (MerloxEngineClient::shared(), nullptr);
}
