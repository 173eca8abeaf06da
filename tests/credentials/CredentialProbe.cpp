// merlox_credential_probe SERVICE ACCOUNT
//
// Reads the entry, writes a fixed fake key into it and clears it through the platform's credential
// store, in a process of its own as a plug-in in a fresh host would, and prints one line per call:
// "<call> <outcome> <milliseconds>". GLib keeps one session bus connection per process, so each
// kind of missing or stuck bus needs a process of its own; the tests start this program with the
// environment of the case. The key is never printed.

#include "processor/CredentialStore.h"

#include <chrono>
#include <cstdio>

namespace
{
const char* nameOf (merlox::CredentialStore::Status status)
{
    switch (status)
    {
    case merlox::CredentialStore::Status::found:
        return "found";
    case merlox::CredentialStore::Status::notFound:
        return "notFound";
    case merlox::CredentialStore::Status::unavailable:
        return "unavailable";
    }
    return "?";
}

template <typename Call>
void report (const char* name, Call&& call)
{
    const auto start = std::chrono::steady_clock::now();
    const char* outcome = call();
    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    std::printf ("%s %s %.1f\n", name, outcome, ms);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s SERVICE ACCOUNT\n", argv[0]);
        return 2;
    }

    auto store = merlox::CredentialStore::createForPlatform ({ argv[1], argv[2] });
    report ("read", [&] { return nameOf (store->readApiKey().status); });
    report ("write", [&] { return store->writeApiKey ("fake-merlox-probe-key") ? "true" : "false"; });
    report ("clear", [&] { return store->clearApiKey() ? "true" : "false"; });
    return 0;
}
