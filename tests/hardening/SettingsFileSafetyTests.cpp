// A save of the settings file that is cut off (the process killed in the middle of writing,
// or the write failing for want of space) must leave the file as it was before: a truncated
// file would lose the assistant settings and the saved sessions. The framework's save writes a
// temporary file beside the target, syncs it and renames it over the target; these tests hold
// it to that. The saves run in child processes, which are killed or starved.
#include "TestSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace merlox::test
{
namespace
{
const juce::String paddingKey{ "paddingForSlowSaves" };

// Every save below keeps this value in the file; a large one makes each save take long enough
// for a kill to land in the middle of the write.
juce::String padding()
{
    return juce::String::repeatedString ("0123456789abcdef", 1 << 16); // 1 MiB
}

SavedSessionSlots sessionsFor (int round)
{
    SavedSessionSlots sessions;
    sessions.count = kCandleSlots;
    for (int k = 0; k < kCandleSlots; ++k)
    {
        const float v = 0.05f + 0.09f * (float) ((round + k) % 10);
        sessions.slots[(size_t) k] = { v, v, v, v, false };
    }
    return sessions;
}

// A complete file: the padding untouched, all ten sessions, and a model of the rounds' form.
::testing::AssertionResult fileIsWhole (const IsolatedSettings& isolated)
{
    const auto xml = juce::XmlDocument::parse (isolated.file());
    if (xml == nullptr || !xml->hasTagName ("PROPERTIES"))
        return ::testing::AssertionFailure() << "the file does not parse";

    juce::PropertiesFile file (isolated.file(), SettingsStore::fileOptions());
    if (file.getValue (paddingKey) != padding())
        return ::testing::AssertionFailure() << "the padding entry is damaged";

    const auto sessions = isolated.store()->loadSessions();
    if (sessions.count != kCandleSlots)
        return ::testing::AssertionFailure() << "session count " << sessions.count;
    for (const auto& slot : sessions.slots)
        if (!(slot.high > 0.0f))
            return ::testing::AssertionFailure() << "a session slot is empty";

    const auto model = isolated.store()->loadAssistantSettings ({}).aiModel;
    if (!model.startsWith ("model-"))
        return ::testing::AssertionFailure() << "model " << model;
    return ::testing::AssertionSuccess();
}

void writeWholeFile (const IsolatedSettings& isolated, int round)
{
    {
        juce::PropertiesFile file (isolated.file(), SettingsStore::fileOptions());
        file.setValue (paddingKey, padding());
        file.saveIfNeeded();
    }
    auto store = isolated.store();
    PluginSettings settings;
    settings.aiModel = "model-" + juce::String (round);
    store->saveAssistantSettings (settings);
    store->saveSessions (sessionsFor (round));
}

// Runs `body` in a child process and returns its pid; the child never returns to the tests.
template <typename Body>
pid_t inChild (Body&& body)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        body();
        _exit (0);
    }
    return pid;
}
} // namespace

// The saving process is killed at random moments while it alternates between the two kinds
// of save; after every kill the file is whole.
TEST (SettingsFileSafety, SavesKilledMidwayLeaveAWholeFile)
{
    IsolatedSettings isolated;
    writeWholeFile (isolated, 0);
    ASSERT_TRUE (fileIsWhole (isolated));

    juce::Random random (17);
    for (int round = 1; round <= 25; ++round)
    {
        SCOPED_TRACE (round);
        const pid_t child = inChild (
            [&]
            {
                auto store = isolated.store();
                for (int k = 0;; ++k)
                {
                    PluginSettings settings;
                    settings.aiModel = "model-" + juce::String (round * 1000 + k);
                    store->saveAssistantSettings (settings);
                    store->saveSessions (sessionsFor (round + k));
                }
            });
        ASSERT_GT (child, 0);
        usleep ((useconds_t) random.nextInt (60000));
        kill (child, SIGKILL);
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFSIGNALED (status));

        EXPECT_TRUE (fileIsWhole (isolated));
    }
}

// A save whose write fails part of the way (here the process may not write files beyond a
// size smaller than the settings file) leaves the previous file byte for byte.
TEST (SettingsFileSafety, AFailedWriteLeavesThePreviousFile)
{
    IsolatedSettings isolated;
    writeWholeFile (isolated, 3);
    juce::MemoryBlock before;
    ASSERT_TRUE (isolated.file().loadFileAsData (before));

    const auto limit = (rlim_t) before.getSize() / 2;
    const pid_t child = inChild (
        [&]
        {
            signal (SIGXFSZ, SIG_IGN);
            const rlimit small{ limit, limit };
            setrlimit (RLIMIT_FSIZE, &small);
            auto store = isolated.store();
            PluginSettings settings;
            settings.aiModel = "model-changed";
            store->saveAssistantSettings (settings);
            store->saveSessions (sessionsFor (7));
        });
    ASSERT_GT (child, 0);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));

    juce::MemoryBlock after;
    ASSERT_TRUE (isolated.file().loadFileAsData (after));
    EXPECT_TRUE (after == before);
    EXPECT_TRUE (fileIsWhole (isolated));
    // Nothing but the file itself is left behind in the folder.
    EXPECT_EQ (isolated.folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

} // namespace merlox::test
