// The credential store on a bad day: unreachable, or hanging until each call times out, with a
// settings file from an older build that still holds the key in the clear. The window pushes the
// settings on every click, so a store that failed must not be asked again on each of them; and
// a key the user replaces must neither come back at the next start nor be written in the clear.
#include "TestSettings.h"

#include <gtest/gtest.h>

using merlox::PluginSettings;
using merlox::SettingsStore;
using merlox::test::IsolatedSettings;

namespace
{
const juce::String plainKey{ "sk-test-FAKE-KEY-FROM-AN-OLDER-BUILD" };
const juce::String newKey{ "sk-test-FAKE-KEY-TYPED-TODAY" };

struct ManualClock
{
    double nowMs = 1000.0;
    SettingsStore::Clock function()
    {
        return [this] { return nowMs; };
    }
};

void writePlainKey (const IsolatedSettings& isolated)
{
    juce::PropertiesFile file (isolated.file(), SettingsStore::fileOptions());
    file.setValue ("apiKey", plainKey);
    ASSERT_TRUE (file.saveIfNeeded());
}

bool fileHoldsPlainEntry (const IsolatedSettings& isolated)
{
    return juce::PropertiesFile (isolated.file(), SettingsStore::fileOptions()).containsKey ("apiKey");
}
} // namespace

// Every click pushes the settings. After the store has failed, the pushes of the next 30 s do
// not ask it again (with a store that hangs, each would freeze the window for its time-out);
// then one push asks again, and a save on purpose asks at once.
TEST (CredentialOutage, AFailedStoreRestsBetweenClicks)
{
    IsolatedSettings isolated;
    ManualClock clock;
    isolated.credentials->available = false;
    SettingsStore store (isolated.credentials, isolated.folder, clock.function());

    auto settings = store.loadAssistantSettings (PluginSettings{});
    EXPECT_EQ (isolated.credentials->calls, 1); // the read at construction
    settings.apiKey = newKey;

    struct Step
    {
        double advanceMs;
        bool savedOnPurpose;
        int callsAfter;
    };
    const Step steps[] = {
        { 0.0, false, 1 },     { 10.0, false, 1 },   { 20000.0, false, 1 }, { 9980.0, false, 1 },
        { 20.0, false, 2 },    { 5.0, false, 2 },    { 1000.0, true, 3 },   { 1.0, false, 3 },
        { 29000.0, false, 3 }, { 1000.0, false, 4 }, { 1.0, true, 5 },      { 1.0, true, 6 },
    };
    int stepIndex = 0;
    for (const auto& step : steps)
    {
        clock.nowMs += step.advanceMs;
        if (step.savedOnPurpose)
            store.retryCredentialStore();
        store.saveAssistantSettings (settings);
        EXPECT_EQ (isolated.credentials->calls, step.callsAfter) << "step " << stepIndex++;
        EXPECT_TRUE (store.keyKeptForSessionOnly());
    }

    // Back again: the next save on purpose stores the key, and from then on a click with the
    // same key asks nothing.
    isolated.credentials->available = true;
    store.retryCredentialStore();
    store.saveAssistantSettings (settings);
    EXPECT_TRUE (isolated.credentials->key == newKey);
    EXPECT_FALSE (store.keyKeptForSessionOnly());
    const int callsWhenStored = isolated.credentials->calls;
    for (int click = 0; click < 5; ++click)
        store.saveAssistantSettings (settings);
    EXPECT_EQ (isolated.credentials->calls, callsWhenStored);
}

// An unchanged plain key waits in the file until the store can take it; a replaced one leaves
// the file at once, and the new key is never written in its place.
TEST (CredentialOutage, AReplacedPlainKeyDoesNotComeBack)
{
    for (const bool replacedWithNothing : { false, true })
    {
        SCOPED_TRACE (replacedWithNothing ? "key cleared" : "new key");
        IsolatedSettings isolated;
        writePlainKey (isolated);
        isolated.credentials->available = false;

        {
            const auto p = isolated.processor();
            ASSERT_TRUE (p->settings.apiKey == plainKey);
            p->pushSettings (p->settings);
            EXPECT_TRUE (fileHoldsPlainEntry (isolated)) << "dropped before the store held it";
            EXPECT_FALSE (p->getSettingsStore().keyKeptForSessionOnly());

            auto typed = p->settings;
            typed.apiKey = replacedWithNothing ? juce::String() : newKey;
            p->getSettingsStore().retryCredentialStore();
            p->pushSettings (typed);
            EXPECT_FALSE (fileHoldsPlainEntry (isolated));
            EXPECT_TRUE (p->settings.apiKey == typed.apiKey);
            EXPECT_EQ (p->getSettingsStore().keyKeptForSessionOnly(), !replacedWithNothing);
            const auto text = isolated.file().loadFileAsString();
            EXPECT_FALSE (text.contains (plainKey) || text.contains (newKey));
        }

        const auto next = isolated.processor();
        EXPECT_TRUE (next->settings.apiKey.isEmpty()) << "the old key came back";
    }
}
