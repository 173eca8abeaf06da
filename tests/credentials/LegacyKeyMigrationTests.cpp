// A settings file from an older build holds the key in the clear. With the real Secret Service
// behind the settings store, the key moves into the keyring on the next save and leaves the file,
// but only once the keyring has confirmed it: a locked keyring leaves the plain entry where it is,
// unless the user replaces the key.

#include "credentials/SecretServiceTestSupport.h"
#include "processor/CredentialStore.h"
#include "processor/SettingsStore.h"

#include <gtest/gtest.h>

namespace
{
using merlox::CredentialStore;
using merlox::PluginSettings;
using merlox::SettingsStore;
using merlox::test::TestKeyring;
using Status = CredentialStore::Status;

const juce::String legacyKey{ "fake-merlox-test-key-from-an-older-build" };

class LegacyKeyMigration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestKeyring::password().has_value())
            GTEST_FAIL() << "needs the throw-away keyring of scripts/with-secret-service.sh; run through ./test.sh";
        folder.createDirectory();
        ASSERT_TRUE (keyring()->clearApiKey());

        juce::PropertiesFile file (settings()->getFile(), SettingsStore::fileOptions());
        file.setValue ("apiKey", legacyKey);
        ASSERT_TRUE (file.saveIfNeeded());
    }

    void TearDown() override
    {
        keyring()->clearApiKey();
        folder.deleteRecursively();
    }

    // A new store each time, as each plug-in instance builds its own.
    std::shared_ptr<SettingsStore> settings() const { return std::make_shared<SettingsStore> (keyring(), folder); }

    std::shared_ptr<CredentialStore> keyring() const
    {
        return CredentialStore::createForPlatform ({ "MERLOX.tests", "legacy-migration" });
    }

    // Loads the settings, as an instance does at construction, and saves them unchanged, as the
    // editor's next push does.
    void loadAndSave() const
    {
        const auto store = settings();
        const auto loaded = store->loadAssistantSettings (PluginSettings{});
        EXPECT_TRUE (loaded.apiKey == legacyKey) << "the plain entry is not read as the key";
        store->saveAssistantSettings (loaded);
    }

    bool fileHoldsPlainEntry() const
    {
        return juce::PropertiesFile (settings()->getFile(), SettingsStore::fileOptions()).containsKey ("apiKey");
    }

    bool fileMentionsKey() const { return settings()->getFile().loadFileAsString().contains (legacyKey); }

    juce::File folder = juce::File::createTempFile ("merlox-migration");
};

TEST_F (LegacyKeyMigration, MovesIntoTheKeyringAndLeavesTheFile)
{
    loadAndSave();

    const auto lookup = keyring()->readApiKey();
    EXPECT_EQ (lookup.status, Status::found);
    EXPECT_TRUE (lookup.secret == legacyKey);
    EXPECT_FALSE (fileHoldsPlainEntry());
    EXPECT_FALSE (fileMentionsKey());
}

TEST_F (LegacyKeyMigration, StaysInTheFileWhileTheKeyringIsLocked)
{
    ASSERT_TRUE (TestKeyring::lockDefaultCollection());
    loadAndSave();
    EXPECT_TRUE (fileHoldsPlainEntry()) << "the key was dropped without the keyring holding it";

    ASSERT_TRUE (TestKeyring::unlockDefaultCollection());
    EXPECT_EQ (keyring()->readApiKey().status, Status::notFound);

    // The next instance, with the keyring open again, completes the move.
    loadAndSave();
    const auto lookup = keyring()->readApiKey();
    EXPECT_EQ (lookup.status, Status::found);
    EXPECT_TRUE (lookup.secret == legacyKey);
    EXPECT_FALSE (fileHoldsPlainEntry());
}

// With the keyring locked, the user types a new key: the plain entry of the old one must not
// come back at the next start, and the new one is written nowhere in the clear.
TEST_F (LegacyKeyMigration, AReplacedKeyLeavesTheFileWhileTheKeyringIsLocked)
{
    ASSERT_TRUE (TestKeyring::lockDefaultCollection());
    const juce::String newKey{ "fake-merlox-test-key-typed-while-locked" };
    {
        const auto store = settings();
        auto typed = store->loadAssistantSettings (PluginSettings{});
        EXPECT_TRUE (typed.apiKey == legacyKey);
        typed.apiKey = newKey;
        store->saveAssistantSettings (typed);
        EXPECT_TRUE (store->keyKeptForSessionOnly());
    }
    EXPECT_FALSE (fileHoldsPlainEntry());
    EXPECT_FALSE (fileMentionsKey());
    EXPECT_FALSE (settings()->getFile().loadFileAsString().contains (newKey));
    EXPECT_TRUE (settings()->loadAssistantSettings (PluginSettings{}).apiKey.isEmpty());

    ASSERT_TRUE (TestKeyring::unlockDefaultCollection());
    EXPECT_EQ (keyring()->readApiKey().status, Status::notFound);
}

} // namespace
