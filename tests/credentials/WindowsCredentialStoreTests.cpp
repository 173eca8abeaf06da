// The Credential Manager backend of the credential store (Windows; under Wine in test.sh), on
// entries of the tests' own that are removed again.
#include "processor/CredentialStore.h"

#include <gtest/gtest.h>

namespace
{
using merlox::CredentialStore;
using Status = CredentialStore::Status;

class WindowsCredentialStore : public ::testing::Test
{
protected:
    CredentialStore::Entry entry{ "MERLOX-test",
                                  "apiKey-" + juce::String (juce::Random::getSystemRandom().nextInt64()) };
    std::unique_ptr<CredentialStore> store = CredentialStore::createForPlatform (entry);

    void TearDown() override { store->clearApiKey(); }
};

TEST_F (WindowsCredentialStore, KeysGoInAndComeBackUnchanged)
{
    EXPECT_EQ (store->readApiKey().status, Status::notFound);

    const juce::String keys[] = { "sk-test-7d1f0c",
                                  juce::String::fromUTF8 ("cl\xC3\xA9-\xE2\x80\x94-\xF0\x9F\x94\x91"), // non-ASCII
                                  juce::String::repeatedString ("k", 256) }; // longer than any API key today
    for (const auto& key : keys)
    {
        ASSERT_TRUE (store->writeApiKey (key)) << key.length();
        const auto lookup = store->readApiKey();
        EXPECT_EQ (lookup.status, Status::found);
        EXPECT_EQ (lookup.secret, key);
        // A second store on the same entry (another plug-in instance) sees the same key.
        EXPECT_EQ (CredentialStore::createForPlatform (entry)->readApiKey().secret, key);
    }
}

TEST_F (WindowsCredentialStore, AKeyTooLargeForTheStoreIsRefusedAndTheOldOneKept)
{
    ASSERT_TRUE (store->writeApiKey ("sk-kept"));
    EXPECT_FALSE (store->writeApiKey (juce::String::repeatedString ("k", 2561)));
    EXPECT_EQ (store->readApiKey().secret, "sk-kept");
}

TEST_F (WindowsCredentialStore, ClearingRemovesTheEntryAndIsConfirmedWhenNoneIsLeft)
{
    ASSERT_TRUE (store->writeApiKey ("sk-gone"));
    EXPECT_TRUE (store->clearApiKey());
    EXPECT_EQ (store->readApiKey().status, Status::notFound);
    EXPECT_TRUE (store->clearApiKey()); // nothing there: still confirmed
}

TEST_F (WindowsCredentialStore, EntriesOfOtherAccountsAreLeftAlone)
{
    auto other = CredentialStore::createForPlatform ({ entry.service, entry.account + "-other" });
    ASSERT_TRUE (store->writeApiKey ("sk-mine"));
    ASSERT_TRUE (other->writeApiKey ("sk-theirs"));
    EXPECT_TRUE (store->clearApiKey());
    EXPECT_EQ (other->readApiKey().secret, "sk-theirs");
    EXPECT_TRUE (other->clearApiKey());
}
} // namespace
