// The Secret Service backend against a real gnome-keyring: the private one that
// scripts/with-secret-service.sh starts. Keys are fake and never printed: comparisons of secrets
// go through EXPECT_TRUE so that a failure cannot echo them.

#include "credentials/SecretServiceTestSupport.h"
#include "processor/CredentialStore.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using merlox::CredentialStore;
using merlox::test::millisecondsTaken;
using merlox::test::TestKeyring;
using Status = CredentialStore::Status;

constexpr double callBoundMs = 2000.0;
const juce::String testService{ "MERLOX.tests" };

juce::String fakeKey (const char* tag)
{
    return juce::String ("fake-merlox-test-key-") + tag;
}

CredentialStore::Entry testEntry (const juce::String& account)
{
    return { testService, account };
}

juce::String currentTestName()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Each test has entries of its own in the private keyring and leaves none behind.
class SecretServiceStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestKeyring::password().has_value())
            GTEST_FAIL() << "needs the throw-away keyring of scripts/with-secret-service.sh; run through ./test.sh";
    }

    void TearDown() override
    {
        for (auto& entry : entriesUsed)
            CredentialStore::createForPlatform (entry)->clearApiKey();
    }

    std::unique_ptr<CredentialStore> storeFor (const juce::String& account)
    {
        entriesUsed.push_back (testEntry (account));
        return CredentialStore::createForPlatform (entriesUsed.back());
    }

    std::unique_ptr<CredentialStore> storeForThisTest() { return storeFor (currentTestName()); }

    std::vector<CredentialStore::Entry> entriesUsed;
};

TEST_F (SecretServiceStore, StoresReadsReplacesAndClearsTheKey)
{
    auto store = storeForThisTest();
    ASSERT_TRUE (store->clearApiKey());
    EXPECT_EQ (store->readApiKey().status, Status::notFound);

    // Each write replaces the previous key; a fresh store object (as the next plug-in instance
    // has) reads it back exactly.
    const juce::String keys[] = {
        fakeKey ("plain-ascii"),
        juce::String (juce::CharPointer_UTF8 ("fake-kl\xc3\xa9-\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87-\xf0\x9f\x8e\x9b")),
        juce::String::repeatedString ("f", 256),
        fakeKey ("with spaces and = signs; and \"quotes\""),
    };
    for (const auto& key : keys)
    {
        SCOPED_TRACE ("key of " + std::to_string (key.length()) + " code points");
        EXPECT_TRUE (store->writeApiKey (key));
        const auto lookup = storeForThisTest()->readApiKey();
        EXPECT_EQ (lookup.status, Status::found);
        EXPECT_TRUE (lookup.secret == key);
    }

    EXPECT_TRUE (store->clearApiKey());
    const auto cleared = store->readApiKey();
    EXPECT_EQ (cleared.status, Status::notFound);
    EXPECT_TRUE (cleared.secret.isEmpty());

    // Clearing what is already gone is still a confirmed "no entry".
    EXPECT_TRUE (store->clearApiKey());
}

TEST_F (SecretServiceStore, LeavesOtherServicesAndAccountsAlone)
{
    struct Neighbour
    {
        const char* what;
        CredentialStore::Entry entry;
    };
    const auto ours = testEntry (currentTestName());
    const Neighbour neighbours[] = {
        { "same service, other account", testEntry (currentTestName() + "-other") },
        { "other service, same account", { testService + ".other", ours.account } },
    };

    auto store = storeForThisTest();
    ASSERT_TRUE (store->writeApiKey (fakeKey ("ours")));
    for (const auto& neighbour : neighbours)
    {
        entriesUsed.push_back (neighbour.entry);
        ASSERT_TRUE (CredentialStore::createForPlatform (neighbour.entry)->writeApiKey (fakeKey (neighbour.what)))
            << neighbour.what;
    }

    ASSERT_TRUE (store->writeApiKey (fakeKey ("ours-replaced")));
    ASSERT_TRUE (store->clearApiKey());
    EXPECT_EQ (store->readApiKey().status, Status::notFound);

    for (const auto& neighbour : neighbours)
    {
        const auto lookup = CredentialStore::createForPlatform (neighbour.entry)->readApiKey();
        EXPECT_EQ (lookup.status, Status::found) << neighbour.what;
        EXPECT_TRUE (lookup.secret == fakeKey (neighbour.what)) << neighbour.what;
    }
}

// What other tools (secret-tool, Seahorse) see: the plug-in's entry is service "MERLOX", account
// "apiKey". The keyring here is the throw-away one, so the real entry name is safe to use.
TEST_F (SecretServiceStore, PluginEntryIsServiceMerloxAccountApiKey)
{
    auto store = CredentialStore::createForPlatform();
    entriesUsed.push_back (CredentialStore::Entry{});
    ASSERT_TRUE (store->writeApiKey (fakeKey ("plugin-entry")));

    SecretSchema byAttributesOnly{};
    byAttributesOnly.name = "any";
    byAttributesOnly.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    byAttributesOnly.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
    byAttributesOnly.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };

    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync (&byAttributesOnly, nullptr, &error, "service", "MERLOX", "account",
                                                "apiKey", nullptr);
    g_clear_error (&error);
    ASSERT_NE (found, nullptr);
    EXPECT_TRUE (juce::String::fromUTF8 (found) == fakeKey ("plugin-entry"));
    secret_password_free (found);
}

// A locked keyring answers a search with nothing and no error. The store must call that
// "unavailable" (the caller then keeps its plain-text copy of the key), refuse to write or clear,
// answer quickly without prompting, and lose nothing: once unlocked the key is still there.
TEST_F (SecretServiceStore, LockedKeyringIsUnavailableFastAndKeepsTheKey)
{
    auto stored = storeForThisTest();
    auto neverWritten = storeFor (currentTestName() + "-never-written");
    ASSERT_TRUE (stored->writeApiKey (fakeKey ("before-lock")));
    ASSERT_TRUE (neverWritten->clearApiKey());

    ASSERT_TRUE (TestKeyring::lockDefaultCollection());

    struct Case
    {
        const char* what;
        std::function<bool()> isRefused;
    };
    const Case cases[] = {
        { "read of the stored entry", [&] { return stored->readApiKey().status == Status::unavailable; } },
        { "read of an entry never written", [&] { return neverWritten->readApiKey().status == Status::unavailable; } },
        { "write over the stored entry", [&] { return !stored->writeApiKey (fakeKey ("while-locked")); } },
        { "write of a new entry", [&] { return !neverWritten->writeApiKey (fakeKey ("while-locked")); } },
        { "clear of the stored entry", [&] { return !stored->clearApiKey(); } },
    };
    for (const auto& c : cases)
    {
        bool refused = false;
        const auto ms = millisecondsTaken ([&] { refused = c.isRefused(); });
        EXPECT_TRUE (refused) << c.what;
        EXPECT_LT (ms, callBoundMs) << c.what;
    }

    ASSERT_TRUE (TestKeyring::unlockDefaultCollection());
    const auto after = stored->readApiKey();
    EXPECT_EQ (after.status, Status::found);
    EXPECT_TRUE (after.secret == fakeKey ("before-lock"));
    EXPECT_EQ (neverWritten->readApiKey().status, Status::notFound);
}

TEST_F (SecretServiceStore, NeverWritesTheKeyToItsOutput)
{
    const auto key = fakeKey ("must-not-appear-in-any-output");
    auto store = storeForThisTest();

    merlox::test::CapturedOutput output;
    store->writeApiKey (key);
    store->readApiKey();
    store->writeApiKey (key + "-replaced");
    const bool locked = TestKeyring::lockDefaultCollection();
    store->readApiKey();
    store->writeApiKey (key);
    const bool unlocked = TestKeyring::unlockDefaultCollection();
    store->clearApiKey();
    const auto text = output.finish();

    EXPECT_TRUE (locked && unlocked);
    EXPECT_FALSE (text.contains ("must-not-appear")) << "the store's output holds the key";
}

} // namespace
