#pragma once

// Stand-ins for the ways a Secret Service can be missing or stuck, and control over the private
// keyring that scripts/with-secret-service.sh starts.

#include "processor/CredentialStore.h"

#include <juce_core/juce_core.h>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace merlox
{
// Lets test failures name a status (found, notFound, unavailable) instead of a number.
void PrintTo (CredentialStore::Status status, std::ostream* os);
} // namespace merlox

namespace merlox::test
{

// A dbus-daemon of the test's own that starts no services on demand: a bus without a Secret
// Service until something claims the name.
class PrivateBus
{
public:
    enum class Replies
    {
        delivered,
        // Its policy lets clients connect and send but delivers nothing back to them, not even
        // the answer to the Hello that every connection starts with: a bus that has hung.
        withheld,
    };

    explicit PrivateBus (Replies replies = Replies::delivered);
    ~PrivateBus();

    bool isRunning() const { return running; }
    juce::String address() const;

private:
    juce::File folder;
    juce::ChildProcess daemon;
    bool running = false;
};

// Owns org.freedesktop.secrets on a bus and drops every call addressed to it unanswered: a
// service that has hung.
class SilentSecretService
{
public:
    explicit SilentSecretService (const juce::String& busAddress);
    ~SilentSecretService();

    bool ownsName() const { return owner; }
    int callsIgnored() const { return ignored.load(); }

private:
    static GDBusMessage* dropCalls (GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);

    GDBusConnection* connection = nullptr;
    guint filterId = 0;
    bool owner = false;
    std::atomic<int> ignored{ 0 };
};

// A listening socket that never accepts: connecting works, the D-Bus handshake never completes.
class MuteSocket
{
public:
    MuteSocket();
    ~MuteSocket();

    juce::String address() const;

private:
    juce::File folder;
    int descriptor = -1;
};

// The private keyring of scripts/with-secret-service.sh on the session bus.
struct TestKeyring
{
    // Set only inside that script, whose keyring is a throw-away one; tests that lock keyrings or
    // write entries refuse to run against a user's own session.
    static std::optional<juce::String> password();

    static bool lockDefaultCollection();
    static bool unlockDefaultCollection();
};

// Sends everything the process writes to its standard output and error into a file until
// `finish`, which returns the text.
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();

    juce::String finish();

private:
    juce::File file;
    int savedOut = -1;
    int savedErr = -1;
};

template <typename Fn>
double millisecondsTaken (Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

} // namespace merlox::test
