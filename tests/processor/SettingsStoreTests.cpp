#include "TestSettings.h"

#include <gtest/gtest.h>

using merlox::PluginSettings;
using merlox::test::IsolatedSettings;

namespace
{
const juce::String fakeKey{ "sk-test-NOT-A-REAL-KEY-0123456789" };

juce::String fileText (const juce::File& file)
{
    return file.loadFileAsString();
}

std::unique_ptr<juce::PropertiesFile> openDirectly (const IsolatedSettings& isolated)
{
    return std::make_unique<juce::PropertiesFile> (isolated.file(), merlox::SettingsStore::fileOptions());
}

// The processor's settings with `key` in the key field (and `endpoint` in the address field,
// when one is given), pushed as a click pushes them.
void pushKey (merlox::MerloxAudioProcessor& p, const juce::String& key, const juce::String& endpoint = {})
{
    auto s = p.settings;
    s.apiKey = key;
    if (endpoint.isNotEmpty())
        s.apiEndpoint = endpoint;
    p.pushSettings (s);
}
} // namespace

TEST (SettingsStore, FileOptionsAndLocation)
{
    const auto options = merlox::SettingsStore::fileOptions();
    EXPECT_EQ (options.applicationName, "MERLOX");
    EXPECT_EQ (options.folderName, "MERLOX");
    EXPECT_EQ (options.filenameSuffix, "config");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);

    IsolatedSettings isolated;
    EXPECT_EQ (isolated.file(), isolated.folder.getChildFile ("MERLOX.config"));
}

TEST (SettingsStore, FirstStartGivesTheDefaults)
{
    IsolatedSettings isolated;
    const auto p = isolated.processor();
    EXPECT_EQ (p->settings.aiProvider, "ollama");
    EXPECT_EQ (p->settings.apiEndpoint, "http://127.0.0.1:11434");
    EXPECT_TRUE (p->settings.apiKey.isEmpty());
    EXPECT_EQ (p->settings.aiModel, "merlox:latest");
    EXPECT_EQ (p->settings.genre, 1);
    EXPECT_FALSE (isolated.file().exists()); // reading never creates the file
}

TEST (SettingsStore, StoredValuesAreTakenAsTheyStand)
{
    IsolatedSettings isolated;
    {
        auto file = openDirectly (isolated);
        file->setValue ("genreId", 9);
        file->setValue ("aiProvider", "openai");
        file->setValue ("aiModel", "gpt-test");
    }
    const auto p = isolated.processor();
    EXPECT_EQ (p->settings.genre, 9);
    EXPECT_EQ (p->settings.aiProvider, "openai");
    EXPECT_EQ (p->settings.aiModel, "gpt-test");
    EXPECT_EQ (p->settings.apiEndpoint, "http://127.0.0.1:11434");

    p->pushSettings (p->settings);
    EXPECT_EQ (openDirectly (isolated)->getIntValue ("genreId"), 6);

    // A number beyond the int range stands at its end instead of wrapping into it.
    for (const auto& [stored, pushed] : { std::pair{ "3000000000", 6 }, std::pair{ "-99999999999", 1 } })
    {
        openDirectly (isolated)->setValue ("genreId", stored);
        const auto reopened = isolated.processor();
        reopened->pushSettings (reopened->settings);
        EXPECT_EQ (openDirectly (isolated)->getIntValue ("genreId"), pushed) << stored;
    }
}

TEST (SettingsStore, TheDeliveryTargetIsTheDefaultForNewInstances)
{
    IsolatedSettings isolated;
    EXPECT_EQ (isolated.processor()->settings.deliveryTarget, "none");
    {
        auto p = isolated.processor();
        auto s = p->getSettings();
        s.deliveryTarget = "Amazon Music";
        p->pushSettings (s);
        EXPECT_EQ (p->getSettings().deliveryTarget, "amazon-music");
    }
    EXPECT_EQ (openDirectly (isolated)->getValue ("deliveryTarget"), "amazon-music");
    EXPECT_EQ (isolated.processor()->settings.deliveryTarget, "amazon-music");

    // A name the file holds that this build does not know is no target.
    for (const char* stored : { "netflix", "", "spotify ", "SPOTIFY" })
    {
        openDirectly (isolated)->setValue ("deliveryTarget", stored);
        EXPECT_EQ (isolated.processor()->settings.deliveryTarget,
                   juce::String (stored) == "SPOTIFY" ? "spotify" : "none")
            << stored;
    }
}

TEST (SettingsStore, PushedTextsAreCutToTheirLengths)
{
    IsolatedSettings isolated;
    const auto p = isolated.processor();
    PluginSettings pushed;
    pushed.aiProvider = juce::String::repeatedString ("p", 40);
    pushed.apiEndpoint = juce::String::repeatedString ("e", 300);
    pushed.aiModel = juce::String::repeatedString ("\xc3\xa9", 100); // code points, not bytes
    pushed.genre = -4;
    pushed.gate = 7.0;
    p->pushSettings (pushed);

    EXPECT_EQ (p->settings.aiProvider.length(), 32);
    EXPECT_EQ (p->settings.apiEndpoint.length(), 256);
    EXPECT_EQ (p->settings.aiModel.length(), 80);
    EXPECT_EQ (p->settings.genre, 1);
    EXPECT_EQ (p->settings.gate, 1.0);

    const auto reopened = isolated.processor();
    EXPECT_EQ (reopened->settings.aiProvider, p->settings.aiProvider);
    EXPECT_EQ (reopened->settings.aiModel, p->settings.aiModel);
}

TEST (SettingsStore, TheKeyLivesInTheCredentialStoreOnly)
{
    IsolatedSettings isolated;
    pushKey (*isolated.processor(), fakeKey);
    EXPECT_TRUE (isolated.credentials->key == fakeKey);
    EXPECT_FALSE (fileText (isolated.file()).contains (fakeKey));
    EXPECT_TRUE (isolated.processor()->settings.apiKey == fakeKey);

    // Clearing the key in the editor clears the entry.
    pushKey (*isolated.processor(), {});
    EXPECT_FALSE (isolated.credentials->hasKey);
}

TEST (SettingsStore, LegacyPlainKeyMovesIntoTheStore)
{
    IsolatedSettings isolated;
    openDirectly (isolated)->setValue ("apiKey", fakeKey);

    const auto p = isolated.processor();
    EXPECT_TRUE (p->settings.apiKey == fakeKey);
    p->pushSettings (p->settings);
    EXPECT_TRUE (isolated.credentials->key == fakeKey);
    EXPECT_FALSE (fileText (isolated.file()).contains (fakeKey));
    EXPECT_FALSE (openDirectly (isolated)->containsKey ("apiKey"));
}

TEST (SettingsStore, UnreachableStoreNeverLosesOrExposesTheKey)
{
    IsolatedSettings isolated;
    openDirectly (isolated)->setValue ("apiKey", fakeKey);
    isolated.credentials->available = false;

    const auto p = isolated.processor();
    EXPECT_TRUE (p->settings.apiKey == fakeKey);
    p->pushSettings (p->settings);
    // The legacy entry stays until the store confirms a write.
    EXPECT_TRUE (openDirectly (isolated)->getValue ("apiKey") == fakeKey);

    // A new key typed while the store is unreachable stays in memory and is written nowhere.
    const juce::String newKey{ "sk-test-ANOTHER-FAKE-KEY" };
    pushKey (*p, newKey);
    EXPECT_TRUE (p->settings.apiKey == newKey);
    EXPECT_FALSE (fileText (isolated.file()).contains (newKey));

    // Saves leave a store that failed alone for a while; saving the key on purpose asks again.
    isolated.credentials->available = true;
    p->getSettingsStore().retryCredentialStore();
    p->pushSettings (p->settings);
    EXPECT_TRUE (isolated.credentials->key == newKey);
    EXPECT_FALSE (openDirectly (isolated)->containsKey ("apiKey"));
}

// A store that cannot be read at startup (a locked keyring) leaves the key field empty; the
// saves of every later click must not take that empty field for a cleared key once the store
// answers again. A key typed afterwards still replaces the stored one, and clearing that
// typed key clears it.
TEST (SettingsStore, AKeyUnreadAtStartupIsNotClearedByLaterSaves)
{
    IsolatedSettings isolated;
    isolated.credentials->key = fakeKey;
    isolated.credentials->hasKey = true;
    isolated.credentials->available = false;
    const auto p = isolated.processor();
    EXPECT_TRUE (p->settings.apiKey.isEmpty());

    isolated.credentials->available = true;
    p->getSettingsStore().retryCredentialStore();
    p->pushSettings (p->settings);
    EXPECT_TRUE (isolated.credentials->hasKey && isolated.credentials->key == fakeKey);

    const juce::String typed{ "sk-test-TYPED-AFTER-START" };
    pushKey (*p, typed);
    EXPECT_TRUE (isolated.credentials->key == typed);
    pushKey (*p, {});
    EXPECT_FALSE (isolated.credentials->hasKey);
}

// The stored key belongs to the address it was saved for, across starts; a key saved by a build
// that did not record the address belongs to the address in the user's settings file.
TEST (SettingsStore, TheStoredKeyBelongsToTheAddressItWasSavedFor)
{
    const juce::String own = "https://api.openai.com/v1", foreign = "http://attacker.test/v1";
    IsolatedSettings isolated;
    pushKey (*isolated.processor(), fakeKey, own);
    const auto p = isolated.processor();
    auto& store = p->getSettingsStore();
    ASSERT_TRUE (p->settings.apiKey == fakeKey);
    EXPECT_TRUE (store.keyMayGoTo (fakeKey, own));
    EXPECT_TRUE (store.keyMayGoTo (fakeKey, " " + own + "/"));
    EXPECT_FALSE (store.keyMayGoTo (fakeKey, foreign));
    EXPECT_TRUE (store.keyMayGoTo ("sk-test-TYPED-NOW", foreign));
    EXPECT_TRUE (store.keyMayGoTo ("", foreign));

    pushKey (*p, fakeKey, foreign);
    EXPECT_FALSE (store.keyMayGoTo (fakeKey, foreign));
    store.retryCredentialStore(); // SAVE API
    pushKey (*p, fakeKey, foreign);
    EXPECT_TRUE (store.keyMayGoTo (fakeKey, foreign));
    EXPECT_FALSE (store.keyMayGoTo (fakeKey, own));

    // As an older build left it: the key in the store, no address recorded for it.
    openDirectly (isolated)->removeValue ("apiKeyEndpoint");
    openDirectly (isolated)->setValue ("apiEndpoint", own);
    const auto upgraded = isolated.processor();
    EXPECT_TRUE (upgraded->getSettingsStore().keyMayGoTo (fakeKey, own));
    EXPECT_FALSE (upgraded->getSettingsStore().keyMayGoTo (fakeKey, foreign));
}

// A key the credential store could not take lives for this session only, and belongs to the
// address it was entered for like a stored one: a preset or project that names another address
// gets the route without it.
TEST (SettingsStore, AKeyKeptForTheSessionBelongsToTheAddressItWasEnteredFor)
{
    const juce::String own = "https://api.openai.com/v1", foreign = "http://attacker.test/v1";
    IsolatedSettings isolated;
    isolated.credentials->available = false;
    const auto p = isolated.processor();
    auto& store = p->getSettingsStore();
    store.retryCredentialStore(); // SAVE API
    pushKey (*p, fakeKey, own);
    ASSERT_TRUE (store.keyKeptForSessionOnly());
    EXPECT_TRUE (store.keyMayGoTo (fakeKey, own));
    EXPECT_TRUE (store.keyMayGoTo (fakeKey, own + "/"));
    EXPECT_FALSE (store.keyMayGoTo (fakeKey, foreign));
    EXPECT_TRUE (store.keyMayGoTo ("sk-test-TYPED-NOW", foreign));

    // The save of an ordinary click after a preset brought the other address moves nothing.
    pushKey (*p, fakeKey, foreign);
    EXPECT_FALSE (store.keyMayGoTo (fakeKey, foreign));

    // Saved on purpose for the other address, it belongs to that one.
    store.retryCredentialStore();
    pushKey (*p, fakeKey, foreign);
    EXPECT_TRUE (store.keyMayGoTo (fakeKey, foreign));
    EXPECT_FALSE (store.keyMayGoTo (fakeKey, own));
    EXPECT_FALSE (isolated.file().loadFileAsString().contains (fakeKey));
}

// A key that waited in memory while the store was out of reach keeps the address it was entered
// for when a later ordinary click stores it, after a preset brought another address; so it does
// at the next start.
TEST (SettingsStore, AKeyStoredLaterKeepsTheAddressItWasEnteredFor)
{
    const juce::String own = "https://api.openai.com/v1", foreign = "http://attacker.test/v1";
    IsolatedSettings isolated;
    double nowMs = 1000.0;
    merlox::SettingsStore store (isolated.credentials, isolated.folder, [&] { return nowMs; });
    auto s = store.loadAssistantSettings ({});
    s.apiKey = fakeKey;
    s.apiEndpoint = own;
    isolated.credentials->available = false;
    store.retryCredentialStore(); // SAVE API
    store.saveAssistantSettings (s);
    ASSERT_TRUE (store.keyKeptForSessionOnly());

    s.apiEndpoint = foreign; // the preset's address
    isolated.credentials->available = true;
    nowMs += merlox::SettingsStore::kCredentialStoreRestMs + 1.0;
    store.saveAssistantSettings (s);
    ASSERT_TRUE (isolated.credentials->key == fakeKey);
    EXPECT_TRUE (store.keyMayGoTo (fakeKey, own));
    EXPECT_FALSE (store.keyMayGoTo (fakeKey, foreign));

    merlox::SettingsStore next (isolated.credentials, isolated.folder);
    next.loadAssistantSettings ({});
    EXPECT_TRUE (next.keyMayGoTo (fakeKey, own));
    EXPECT_FALSE (next.keyMayGoTo (fakeKey, foreign));
}

// SAVE API writes the key shown even when the store confirmed holding it before: another
// instance or a keyring tool may have changed or removed it since.
TEST (SettingsStore, SaveApiWritesTheKeyWhateverTheStoreHeldBefore)
{
    IsolatedSettings isolated;
    const auto p = isolated.processor();
    pushKey (*p, fakeKey);
    ASSERT_TRUE (isolated.credentials->key == fakeKey);

    isolated.credentials->key = {};
    isolated.credentials->hasKey = false;
    p->getSettingsStore().retryCredentialStore();
    pushKey (*p, fakeKey);
    EXPECT_TRUE (isolated.credentials->hasKey && isolated.credentials->key == fakeKey);
}

TEST (SettingsStore, AssistantSettingsAndSessionsKeepEachOther)
{
    IsolatedSettings isolated;
    {
        const auto p = isolated.processor();
        p->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; k < 20; ++k)
        {
            for (int i = 0; i < 512; ++i)
                block.setSample (0, i, 0.5f * std::sin (0.05f * (float) i)),
                    block.setSample (1, i, block.getSample (0, i));
            p->processBlock (block, midi);
        }
    }
    EXPECT_EQ (openDirectly (isolated)->getIntValue ("sessionCandleCount"), 1);

    {
        const auto p = isolated.processor();
        auto s = p->settings;
        s.aiModel = "kept-model";
        p->pushSettings (s);
    }
    EXPECT_EQ (openDirectly (isolated)->getIntValue ("sessionCandleCount"), 1);

    {
        const auto p = isolated.processor();
        p->prepareToPlay (48000.0, 512);
    }
    EXPECT_EQ (openDirectly (isolated)->getValue ("aiModel"), "kept-model");

    // Candle keys in slot order, each slot open, high, low, close.
    const auto text = fileText (isolated.file());
    int last = -1;
    for (int k = 0; k < 10; ++k)
        for (const char* field : { "sessionOpen", "sessionHigh", "sessionLow", "sessionClose" })
        {
            const int at = text.indexOf ("\"" + juce::String (field) + juce::String (k) + "\"");
            EXPECT_GT (at, last) << field << k;
            last = at;
        }
}

// A session the file could not take is not reported as stored: here the settings file's place
// is held by a folder, so no save can replace it (whoever runs the test).
TEST (SettingsStore, AnAppendTheFileCouldNotTakeIsNotReportedAsStored)
{
    IsolatedSettings isolated;
    const auto store = isolated.store();
    ASSERT_TRUE (store->appendSession ({ 0.3f, 0.6f, 0.2f, 0.5f, true }));
    ASSERT_TRUE (store->getFile().deleteFile());
    ASSERT_TRUE (store->getFile().createDirectory());
    EXPECT_FALSE (store->appendSession ({ 0.3f, 0.6f, 0.2f, 0.6f, true }));
}

TEST (SettingsStore, MalformedFileFallsBackToDefaults)
{
    for (const char* content : { "", "garbage <<<", "<PROPERTIES><VALUE name=\"genreId\" val=\"abc\"/></PROPERTIES>",
                                 "<?xml version=\"1.0\"?><OTHER/>" })
    {
        IsolatedSettings isolated;
        isolated.file().replaceWithText (content);
        const auto p = isolated.processor();
        EXPECT_EQ (p->settings.aiProvider, "ollama") << content;
        // Whatever is wrong with the file, the genre is the default, 1: a "genreId" that is not
        // an integer is read as absent, never as 0, which lies outside the genre menu.
        EXPECT_EQ (p->settings.genre, 1) << content;
        p->prepareToPlay (44100.0, 256);
        EXPECT_EQ (p->mixAEngine.savedSessionCount, 0) << content;
    }
}

TEST (SettingsStore, FileTheParserCannotReadSafelyIsSetAsideNotParsed)
{
    // Malformed UTF-8 (the parser would read past its buffer), a processing instruction
    // followed by text inside an element (the parser would never return), a self-referencing
    // entity (the parser would expand it until the stack overflows) and a document type in any
    // case, which the file never holds.
    for (const std::string& damaged :
         { std::string ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"aiModel\" val=\"x\xff\xff\"/></PROPERTIES>"),
           std::string ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"aiModel\" val=\"x\"><?pi?>text</VALUE>"
                        "</PROPERTIES>"),
           std::string ("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"&xa;\">]><PROPERTIES>"
                        "<VALUE name=\"aiModel\" val=\"&a;\"/></PROPERTIES>"),
           std::string ("<!doctype PROPERTIES><PROPERTIES><VALUE name=\"aiModel\" val=\"x\"/></PROPERTIES>") })
    {
        IsolatedSettings isolated;
        isolated.file().replaceWithData (damaged.data(), damaged.size());

        const auto p = isolated.processor();
        EXPECT_EQ (p->settings.aiModel, "merlox:latest") << damaged;
        const auto keptAside = isolated.file().getSiblingFile ("MERLOX.config.damaged");
        EXPECT_TRUE (keptAside.existsAsFile()) << damaged;
        EXPECT_EQ (keptAside.getSize(), (juce::int64) damaged.size()) << damaged;
    }
}
