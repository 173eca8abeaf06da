// Where the settings file lives on Linux, and its move from the home folder to the XDG
// configuration folder.
#include "TestSettings.h"
#include "processor/SettingsLocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
using merlox::legacySettingsFile;
using merlox::settingsFileAfterMove;
using merlox::xdgSettingsFile;

// A home folder of the test's own.
struct TemporaryHome
{
    TemporaryHome() { home.createDirectory(); }
    ~TemporaryHome() { home.deleteRecursively(); }
    juce::File home = juce::File::createTempFile ("merlox-home");
};

// Sets (or unsets) an environment variable for the test's lifetime.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* variable, std::optional<juce::String> value)
        : name (variable)
    {
        if (const char* old = std::getenv (variable))
            previous = juce::String (old);
        if (value)
            ::setenv (variable, value->toRawUTF8(), 1);
        else
            ::unsetenv (variable);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    std::optional<juce::String> previous;
};

// A settings file as an older build left it: a route, a genre and two saved sessions.
void writeSettingsIn (const juce::File& folder)
{
    merlox::SettingsStore store (std::make_shared<merlox::InMemoryCredentialStore>(), folder);
    merlox::PluginSettings settings;
    settings.aiProvider = "openai";
    settings.apiEndpoint = "https://api.example.test/v1";
    settings.aiModel = "model-x";
    settings.genre = 4;
    store.saveAssistantSettings (settings);
    merlox::SavedSessionSlots sessions{};
    sessions.count = 2;
    sessions.slots[0] = { 0.4f, 0.8f, 0.2f, 0.6f, true };
    sessions.slots[1] = { 0.5f, 0.9f, 0.3f, 0.7f, true };
    store.saveSessions (sessions);
}

void expectSettingsIn (const juce::File& folder)
{
    merlox::SettingsStore store (std::make_shared<merlox::InMemoryCredentialStore>(), folder);
    const auto settings = store.loadAssistantSettings ({});
    EXPECT_EQ (settings.aiProvider, "openai");
    EXPECT_EQ (settings.apiEndpoint, "https://api.example.test/v1");
    EXPECT_EQ (settings.aiModel, "model-x");
    EXPECT_EQ (settings.genre, 4);
    const auto sessions = store.loadSessions();
    EXPECT_EQ (sessions.count, 2);
    EXPECT_FLOAT_EQ (sessions.slots[1].high, 0.9f);
}
} // namespace

TEST (SettingsLocation, XdgConfigHomeOrDotConfig)
{
    const juce::File home ("/home/someone");
    const struct
    {
        const char* xdg;
        const char* expected;
    } cases[] = { { "", "/home/someone/.config/MERLOX/MERLOX.config" },
                  { "/srv/cfg", "/srv/cfg/MERLOX/MERLOX.config" },
                  { "/srv/cfg/", "/srv/cfg/MERLOX/MERLOX.config" },
                  // Relative paths are invalid there and ignored.
                  { "relative/cfg", "/home/someone/.config/MERLOX/MERLOX.config" },
                  { "~/cfg", "/home/someone/.config/MERLOX/MERLOX.config" } };
    for (const auto& c : cases)
        EXPECT_EQ (xdgSettingsFile (c.xdg, home).getFullPathName(), juce::String (c.expected)) << c.xdg;
    EXPECT_EQ (legacySettingsFile (home).getFullPathName(), "/home/someone/MERLOX/MERLOX.config");
}

TEST (SettingsLocation, FreshStartCreatesNothing)
{
    TemporaryHome t;
    const auto current = xdgSettingsFile ({}, t.home);
    EXPECT_EQ (settingsFileAfterMove (legacySettingsFile (t.home), current), current);
    EXPECT_FALSE (current.getParentDirectory().exists());
    EXPECT_FALSE (legacySettingsFile (t.home).getParentDirectory().exists());
}

TEST (SettingsLocation, MovesTheOldFileAndItsEmptyFolder)
{
    TemporaryHome t;
    const auto legacy = legacySettingsFile (t.home);
    writeSettingsIn (legacy.getParentDirectory());
    ASSERT_TRUE (legacy.existsAsFile());

    const auto current = xdgSettingsFile ({}, t.home);
    EXPECT_EQ (settingsFileAfterMove (legacy, current), current);
    EXPECT_TRUE (current.existsAsFile());
    EXPECT_FALSE (legacy.getParentDirectory().exists());
    expectSettingsIn (current.getParentDirectory());
}

TEST (SettingsLocation, KeepsTheOldFolderWhenSomethingElseIsInIt)
{
    TemporaryHome t;
    const auto legacy = legacySettingsFile (t.home);
    writeSettingsIn (legacy.getParentDirectory());
    const auto other = legacy.getSiblingFile ("MERLOX.config.damaged");
    ASSERT_TRUE (other.replaceWithText ("kept for the user"));

    const auto current = xdgSettingsFile ({}, t.home);
    EXPECT_EQ (settingsFileAfterMove (legacy, current), current);
    EXPECT_FALSE (legacy.exists());
    EXPECT_TRUE (other.existsAsFile());
    expectSettingsIn (current.getParentDirectory());
}

TEST (SettingsLocation, AFailedMoveReadsTheOldFileWhereItIs)
{
    TemporaryHome t;
    const auto legacy = legacySettingsFile (t.home);
    writeSettingsIn (legacy.getParentDirectory());
    const auto before = legacy.loadFileAsString();

    // A plain file where the configuration folder should be: the new folder cannot be made.
    const auto blocked = t.home.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    const auto current = xdgSettingsFile (blocked.getFullPathName(), t.home);

    EXPECT_EQ (settingsFileAfterMove (legacy, current), legacy);
    EXPECT_EQ (legacy.loadFileAsString(), before);
    expectSettingsIn (legacy.getParentDirectory());
}

TEST (SettingsLocation, WhenBothExistTheNewOneWinsAndTheOldIsLeftAlone)
{
    TemporaryHome t;
    const auto legacy = legacySettingsFile (t.home);
    ASSERT_TRUE (legacy.create().wasOk());
    ASSERT_TRUE (legacy.replaceWithText ("old"));
    const auto current = xdgSettingsFile ({}, t.home);
    writeSettingsIn (current.getParentDirectory());

    EXPECT_EQ (settingsFileAfterMove (legacy, current), current);
    EXPECT_EQ (legacy.loadFileAsString(), "old");
    expectSettingsIn (current.getParentDirectory());
}

// The store the plug-in makes, with the environment a host gives it.
TEST (SettingsLocation, TheDefaultStoreFollowsHomeAndXdgConfigHome)
{
    TemporaryHome t;
    const ScopedEnvironment home ("HOME", t.home.getFullPathName());
    {
        const ScopedEnvironment unset ("XDG_CONFIG_HOME", std::nullopt);
        writeSettingsIn (legacySettingsFile (t.home).getParentDirectory());
        merlox::SettingsStore store (std::make_shared<merlox::InMemoryCredentialStore>());
        EXPECT_EQ (store.getFile(), t.home.getChildFile (".config/MERLOX/MERLOX.config"));
        EXPECT_EQ (store.loadAssistantSettings ({}).aiModel, "model-x");
        EXPECT_FALSE (t.home.getChildFile ("MERLOX").exists());
    }
    {
        const auto xdg = t.home.getChildFile ("xdg");
        const ScopedEnvironment set ("XDG_CONFIG_HOME", xdg.getFullPathName());
        merlox::SettingsStore store (std::make_shared<merlox::InMemoryCredentialStore>());
        EXPECT_EQ (store.getFile(), xdg.getChildFile ("MERLOX/MERLOX.config"));
        // Nothing to move from the home folder any more: a fresh file there.
        EXPECT_EQ (store.loadAssistantSettings ({}).aiModel, merlox::PluginSettings().aiModel);
        store.saveSessions ({});
        EXPECT_TRUE (store.getFile().existsAsFile());
    }
}
