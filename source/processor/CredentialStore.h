#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace merlox
{

// The operating system's store for the user's API key (Secret Service on Linux, the keychain
// on macOS, the Credential Manager on Windows), under an entry of our own. Every call returns
// within a bounded time; an unreachable store reports `unavailable` instead of waiting.
class CredentialStore
{
public:
    enum class Status
    {
        found,      // the entry exists; `secret` holds it
        notFound,   // the store answered and holds no entry
        unavailable // the store could not be asked (no service, locked, timed out)
    };

    struct Lookup
    {
        Status status = Status::unavailable;
        juce::String secret;
    };

    // The entry that holds the key. The plug-in uses the defaults; tests give their own so that
    // they never touch a user's real entry.
    struct Entry
    {
        juce::String service{ "MERLOX" };
        juce::String account{ "apiKey" };
    };

    // The longest a call may take before it gives up and reports the store as unavailable; calls
    // run on the message thread.
    static constexpr int defaultTimeoutMs = 1500;

    virtual ~CredentialStore() = default;

    virtual Lookup readApiKey() = 0;

    // True only when the store confirmed that it now holds `secret`.
    virtual bool writeApiKey (const juce::String& secret) = 0;

    // True when the store confirmed that no entry is left.
    virtual bool clearApiKey() = 0;

    // The backend of the platform the plug-in runs on, holding the plug-in's own entry.
    static std::unique_ptr<CredentialStore> createForPlatform();

    // The same backend, holding `entry` instead.
    static std::unique_ptr<CredentialStore> createForPlatform (const Entry& entry);
};

// A store held in memory, for instances that must not touch the user's store (tests).
class InMemoryCredentialStore : public CredentialStore
{
public:
    Lookup readApiKey() override
    {
        ++calls;
        if (!available)
            return {};
        return hasKey ? Lookup{ Status::found, key } : Lookup{ Status::notFound, {} };
    }

    bool writeApiKey (const juce::String& secret) override
    {
        ++calls;
        if (!available)
            return false;
        key = secret;
        hasKey = true;
        return true;
    }

    bool clearApiKey() override
    {
        ++calls;
        if (!available)
            return false;
        key = {};
        hasKey = false;
        return true;
    }

    bool available = true;
    bool hasKey = false;
    juce::String key;
    int calls = 0; // every read, write and clear, answered or not
};

} // namespace merlox
