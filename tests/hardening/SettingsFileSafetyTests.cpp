// A save of the settings file that is cut off (the process killed in the middle of writing,
// or the write failing for want of space) must leave the file as it was before: a truncated
// file would lose the assistant settings and the saved sessions. The framework's save writes a
// temporary file beside the target, syncs it and renames it over the target; these tests hold
// it to that. The saves run in child processes, which are killed or starved.
#include "TestSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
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

// The file's saves in progress: the temporary files a save writes beside the target before it
// renames one over it. One that outlives its process is a save that process never finished.
juce::Array<juce::File> savesInProgress (const IsolatedSettings& isolated)
{
    return isolated.folder.findChildFiles (juce::File::findFiles, false, "*_temp*");
}

// Watches the settings folder for the start of saves: each save creates its temporary file
// first and writes into it.
class SaveStartWatch
{
public:
    explicit SaveStartWatch (const juce::File& folder)
        : fd (inotify_init1 (IN_CLOEXEC))
    {
        if (fd >= 0)
            inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_CREATE);
    }
    ~SaveStartWatch()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isOpen() const { return fd >= 0; }

    // Waits (up to `timeoutMs`) until `count` saves have started; false if they did not.
    bool waitForSaves (int count, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        alignas (inotify_event) char buffer[4096];
        while (count > 0)
        {
            pollfd p{ fd, POLLIN, 0 };
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= end || poll (&p, 1, (int) (end - now)) <= 0)
                return false;
            const auto n = ::read (fd, buffer, sizeof (buffer));
            for (ssize_t at = 0; at < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if (event->len > 0 && std::strstr (event->name, "_temp") != nullptr)
                    --count;
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
        return true;
    }

private:
    int fd;
};
} // namespace

// The saving process alternates between the two kinds of save and is killed while one of them
// writes: the parent waits for a save to create its temporary file, then kills the child a few
// hundred microseconds later, at a different point of the write each round. A temporary file
// left behind proves that the kill landed before the save finished. After every kill the file
// is whole.
TEST (SettingsFileSafety, SavesKilledMidwayLeaveAWholeFile)
{
    IsolatedSettings isolated;
    writeWholeFile (isolated, 0);
    ASSERT_TRUE (fileIsWhole (isolated));

    constexpr int kRounds = 25;
    int killedDuringASave = 0;
    juce::Random random (17);
    for (int round = 1; round <= kRounds; ++round)
    {
        SCOPED_TRACE (round);
        SaveStartWatch watch (isolated.folder);
        ASSERT_TRUE (watch.isOpen());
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
        // The first or the second save: the two kinds of save take turns, so both are hit.
        const bool started = watch.waitForSaves (1 + random.nextInt (2), 20000);
        usleep ((useconds_t) random.nextInt (400));
        kill (child, SIGKILL);
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFSIGNALED (status));
        ASSERT_TRUE (started) << "the child never began a save";

        const auto leftOver = savesInProgress (isolated);
        killedDuringASave += leftOver.isEmpty() ? 0 : 1;
        for (const auto& file : leftOver)
            file.deleteFile();

        EXPECT_TRUE (fileIsWhole (isolated));
    }
    // Most kills must have cut a save short, or the rounds above proved little.
    EXPECT_GE (killedDuringASave, kRounds * 4 / 5) << killedDuringASave << " of " << kRounds;
    RecordProperty ("killedDuringASave", killedDuringASave);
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
