// Several processes on one settings file, as hosts that run each plug-in in a process of its
// own (or two hosts open at once) run it: every read-modify-write of the file happens under the
// file's lock, so no process's save undoes another's. The processes are probes
// (SettingsProbe.cpp) that meet at a start line.
#include "TestSettings.h"
#include "processor/SettingsFileLock.h"
#include "processor/SettingsLocation.h"
#include "support/ChildProcessRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <deque>
#include <thread>

#ifndef MERLOX_SETTINGS_PROBE
    #error "MERLOX_SETTINGS_PROBE must name the probe program"
#endif

namespace merlox::test
{
namespace
{
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Probes run on threads of their own, each to its end; the results come back in order.
class Probes
{
public:
    void start (std::vector<std::string> args)
    {
        args.insert (args.begin(), MERLOX_SETTINGS_PROBE);
        results.emplace_back();
        done.push_back (std::make_unique<std::atomic<bool>> (false));
        threads.emplace_back (
            [this, args, &result = results.back(), &finished = *done.back()]
            {
                result = runChild (args, { milliseconds (60000) });
                finished = true;
            });
    }

    bool finished (size_t k) const { return *done[k]; }

    const std::deque<ChildResult>& join()
    {
        for (auto& t : threads)
            if (t.joinable())
                t.join();
        return results;
    }

    ~Probes() { join(); }

private:
    std::deque<ChildResult> results;
    std::vector<std::unique_ptr<std::atomic<bool>>> done;
    std::vector<std::thread> threads;
};

// The folder where probes announce themselves and wait until it opens.
struct StartLine
{
    StartLine() { folder.createDirectory(); }
    ~StartLine() { folder.deleteRecursively(); }

    juce::String path() const { return folder.getFullPathName(); }

    // Waits until `count` probes are ready, then lets them all go at once.
    ::testing::AssertionResult openWhenReady (int count) const
    {
        const auto deadline = Clock::now() + milliseconds (50000);
        while (folder.getNumberOfChildFiles (juce::File::findFiles, "ready.*") < count)
        {
            if (Clock::now() > deadline)
                return ::testing::AssertionFailure()
                       << "only " << folder.getNumberOfChildFiles (juce::File::findFiles, "ready.*") << " of " << count
                       << " probes got to the start line";
            std::this_thread::sleep_for (milliseconds (2));
        }
        folder.getChildFile ("go").create();
        return ::testing::AssertionSuccess();
    }

    juce::File folder = juce::File::createTempFile ("merlox-start-line");
};

// The sessions' closes a settings file holds, oldest first, with its count; fails when the file
// is not a whole settings file.
::testing::AssertionResult readSessions (const juce::File& file, std::vector<float>& closes)
{
    const auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr || !xml->hasTagName ("PROPERTIES"))
        return ::testing::AssertionFailure() << "the file does not parse: " << file.loadFileAsString();
    const auto sessions =
        SettingsStore (std::make_shared<InMemoryCredentialStore>(), file.getParentDirectory()).loadSessions();
    closes.clear();
    for (int k = kCandleSlots - sessions.count; k < kCandleSlots; ++k)
        closes.push_back (sessions.slots[(size_t) k].close);
    return ::testing::AssertionSuccess();
}

bool holds (const std::vector<float>& closes, float value)
{
    return std::any_of (closes.begin(), closes.end(), [value] (float c) { return std::abs (c - value) < 1e-5f; });
}

std::string probeOutput (const ChildResult& r)
{
    return r.describe() + "\n" + r.out + r.err;
}

// Starts a probe that takes the folder's lock and holds it until it is killed; its process id
// once it holds the lock, or 0 when it did not take it within 30 s.
pid_t startLockHolder (Probes& probes, const juce::File& folder)
{
    const auto marker = juce::File::createTempFile ("merlox-lock-holder");
    probes.start ({ "hold", folder.getFullPathName().toStdString(), marker.getFullPathName().toStdString() });
    const auto deadline = Clock::now() + milliseconds (30000);
    while (!marker.existsAsFile() && Clock::now() < deadline)
        std::this_thread::sleep_for (milliseconds (2));
    if (!marker.existsAsFile())
        return 0;
    const auto holder = (pid_t) marker.loadFileAsString().getIntValue();
    marker.deleteFile();
    return holder;
}

} // namespace

// Eight instances in eight processes end at the same moment, round after round: each round
// keeps all eight sessions, and the file is whole after every round.
TEST (SettingsWriters, EightProcessesStoringAtOnceKeepEverySession)
{
    constexpr int kWriters = 8, kRounds = 20;
    IsolatedSettings isolated;
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // Each round starts from a file with settings and no sessions.
        isolated.file().deleteFile();
        PluginSettings settings;
        settings.aiModel = "model-" + juce::String (round);
        isolated.store()->saveAssistantSettings (settings);

        StartLine line;
        Probes probes;
        std::vector<float> values;
        for (int k = 0; k < kWriters; ++k)
        {
            values.push_back (0.1f + 0.1f * (float) k + 0.001f * (float) round);
            probes.start ({ "session", isolated.folder.getFullPathName().toStdString(), line.path().toStdString(),
                            std::to_string (values.back()) });
        }
        ASSERT_TRUE (line.openWhenReady (kWriters));
        for (const auto& r : probes.join())
            ASSERT_TRUE (exitedWith (r, 0)) << probeOutput (r);

        std::vector<float> closes;
        ASSERT_TRUE (readSessions (isolated.file(), closes));
        EXPECT_EQ (closes.size(), (size_t) kWriters);
        for (const float v : values)
            EXPECT_TRUE (holds (closes, v)) << "the session " << v << " was lost";
        EXPECT_EQ (isolated.store()->loadAssistantSettings ({}).aiModel, settings.aiModel);
        if (HasFailure())
            return;
    }
}

// A writer killed while it holds the lock takes the lock with it: the writer waiting behind it
// goes on at once, long before its wait would have run out, and nothing is left in the folder
// but the settings file.
TEST (SettingsWriters, AWriterKilledHoldingTheLockDoesNotBlockTheNext)
{
    IsolatedSettings isolated;
    isolated.store()->saveAssistantSettings ({});
    Probes probes;
    const auto holder = startLockHolder (probes, isolated.folder);
    ASSERT_GT (holder, 0) << "the holder never took the lock";

    StartLine line;
    probes.start ({ "session", isolated.folder.getFullPathName().toStdString(), line.path().toStdString(), "0.4" });
    ASSERT_TRUE (line.openWhenReady (1));
    // The writer waits for the lock while its holder lives.
    std::this_thread::sleep_for (milliseconds (400));
    EXPECT_FALSE (probes.finished (1)) << "the writer did not wait for the lock";

    const auto killedAt = Clock::now();
    ASSERT_EQ (kill (holder, SIGKILL), 0);
    const auto& results = probes.join();
    const auto waitedAfterKill = std::chrono::duration_cast<milliseconds> (Clock::now() - killedAt);
    EXPECT_EQ (results[0].signal, SIGKILL) << probeOutput (results[0]);
    ASSERT_TRUE (exitedWith (results[1], 0)) << probeOutput (results[1]);
    // Its wait began at least 400 ms before the kill: a writer that went on only when its wait
    // ran out would have needed SettingsFileLock::kDefaultMaxWaitMs - 400 ms more.
    EXPECT_LT (waitedAfterKill.count(), SettingsFileLock::kDefaultMaxWaitMs - 1000);

    std::vector<float> closes;
    ASSERT_TRUE (readSessions (isolated.file(), closes));
    EXPECT_EQ (closes, std::vector<float>{ 0.4f });
    EXPECT_EQ (isolated.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "something beside the settings file was left in the folder";
}

// A holder that hangs: the wait ends at its bound, and the save goes ahead without the lock
// rather than losing the session.
TEST (SettingsWriters, AHungHolderDelaysASaveButDoesNotLoseIt)
{
    IsolatedSettings isolated;
    isolated.store()->saveAssistantSettings ({});
    Probes probes;
    const auto holder = startLockHolder (probes, isolated.folder);
    ASSERT_GT (holder, 0) << "the holder never took the lock";

    {
        const auto before = Clock::now();
        const SettingsFileLock lock (isolated.folder, 200);
        const auto waited = std::chrono::duration_cast<milliseconds> (Clock::now() - before).count();
        EXPECT_EQ (lock.outcome(), SettingsFileLock::Outcome::timedOut);
        EXPECT_GE (waited, 200);
        EXPECT_LT (waited, 1500);
    }

    const auto before = Clock::now();
    EXPECT_FALSE (isolated.store()->appendSession ({ 0.3f, 0.6f, 0.2f, 0.5f, true }));
    const auto waited = std::chrono::duration_cast<milliseconds> (Clock::now() - before).count();
    EXPECT_GE (waited, SettingsFileLock::kDefaultMaxWaitMs);
    EXPECT_LT (waited, SettingsFileLock::kDefaultMaxWaitMs + 2000);
    std::vector<float> closes;
    ASSERT_TRUE (readSessions (isolated.file(), closes));
    EXPECT_EQ (closes, std::vector<float>{ 0.5f });

    kill (holder, SIGKILL);
    probes.join();
    // With the holder gone the lock is free again.
    EXPECT_TRUE (isolated.store()->appendSession ({ 0.3f, 0.6f, 0.2f, 0.6f, true }));
}

// Two instances start together on the first run after the settings moved to the XDG folder:
// both find the old file's settings and sessions, one moves it, and the sessions of both end up
// in the moved file, which both go on with.
TEST (SettingsWriters, TwoProcessesStartingOnAnOldFileBothUseTheMovedOne)
{
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto home = juce::File::createTempFile ("merlox-home");
        home.createDirectory();
        const auto xdg = home.getChildFile ("config");
        const auto legacy = legacySettingsFile (home);
        const auto current = xdgSettingsFile (xdg.getFullPathName(), home);
        {
            SettingsStore old (std::make_shared<InMemoryCredentialStore>(), legacy.getParentDirectory());
            PluginSettings settings;
            settings.aiModel = "model-old";
            old.saveAssistantSettings (settings);
            SavedSessionSlots sessions;
            sessions.count = 2;
            sessions.slots[8] = { 0.1f, 0.2f, 0.05f, 0.15f, false };
            sessions.slots[9] = { 0.2f, 0.3f, 0.1f, 0.25f, false };
            old.saveSessions (sessions);
        }

        StartLine line;
        Probes probes;
        for (const char* value : { "0.6", "0.7" })
            probes.start ({ "first-run", home.getFullPathName().toStdString(), xdg.getFullPathName().toStdString(),
                            line.path().toStdString(), value });
        ASSERT_TRUE (line.openWhenReady (2));
        for (const auto& r : probes.join())
        {
            ASSERT_TRUE (exitedWith (r, 0)) << probeOutput (r);
            EXPECT_NE (r.out.find ("model model-old sessions "), std::string::npos)
                << "an instance started without the old file's settings: " << r.out;
        }

        EXPECT_FALSE (legacy.exists());
        std::vector<float> closes;
        ASSERT_TRUE (readSessions (current, closes));
        EXPECT_EQ (closes.size(), 4u);
        for (const float v : { 0.15f, 0.25f, 0.6f, 0.7f })
            EXPECT_TRUE (holds (closes, v)) << "the session " << v << " was lost";
        home.deleteRecursively();
        if (HasFailure())
            return;
    }
}

} // namespace merlox::test
