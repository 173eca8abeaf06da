// Every way the Secret Service can be out of reach ends each call quickly: a read reports
// `unavailable` (never `notFound`, which would let the caller drop its copy of the key), a write
// and a clear report false. GLib keeps one session bus connection per process, so each case runs
// merlox_credential_probe in a process of its own, pointed at a bus that is missing or stuck.

#include "credentials/SecretServiceTestSupport.h"
#include "processor/CredentialStore.h"
#include "support/ChildProcessRunner.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{

// A call gives up within the store's own budget: it abandons a step that has not ended at 90 %
// of it and returns by its end whatever its clean-up has left. What the limit allows beyond the
// budget is only the wake-up after the last wait; the waits are timers, which a sanitizer does
// not slow, so the same margin holds under AddressSanitizer. It stays far below a second budget:
// a call that waited twice, or for GDBus's own 25 s default, fails.
constexpr double kMarginMs = 300.0;
constexpr double outageCallBoundMs = merlox::CredentialStore::defaultTimeoutMs + kMarginMs;
static_assert (outageCallBoundMs < 2.0 * merlox::CredentialStore::defaultTimeoutMs);

enum class Outage
{
    noSessionBus,        // neither DBUS_SESSION_BUS_ADDRESS nor a bus socket in XDG_RUNTIME_DIR
    nothingAtTheAddress, // the address names a socket that is gone (a bus that has ended)
    busNeverCompletesHandshake,
    busNeverAnswers, // connects and authenticates, then delivers nothing back, not even Hello's reply
    busWithoutTheService,
    serviceNeverAnswers,
};

const char* nameOf (Outage outage)
{
    switch (outage)
    {
    case Outage::noSessionBus:
        return "NoSessionBus";
    case Outage::nothingAtTheAddress:
        return "NothingAtTheAddress";
    case Outage::busNeverCompletesHandshake:
        return "BusNeverCompletesHandshake";
    case Outage::busNeverAnswers:
        return "BusNeverAnswers";
    case Outage::busWithoutTheService:
        return "BusWithoutTheService";
    case Outage::serviceNeverAnswers:
        return "ServiceNeverAnswers";
    }
    return "?";
}

void PrintTo (Outage outage, std::ostream* os)
{
    *os << nameOf (outage);
}

struct ProbeCall
{
    juce::String outcome;
    double ms = 0.0;
};

// Runs the probe with `environment` (arguments of env(1)) and returns its calls by name; empty,
// with a failure added, when it did not exit by itself with 0 (a crash, a sanitizer's report, a
// hang).
std::map<juce::String, ProbeCall> runProbe (const juce::StringArray& environment)
{
    std::vector<std::string> arguments{ "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY" };
    for (const auto& variable : environment)
        arguments.push_back (variable.toStdString());
    for (const char* argument : { MERLOX_CREDENTIAL_PROBE, "MERLOX.tests", "unreachable" })
        arguments.push_back (argument);

    const auto probe = merlox::test::runChild (arguments, { std::chrono::milliseconds (15000) });
    if (!merlox::test::exitedWith (probe, 0))
    {
        ADD_FAILURE() << "the probe " << probe.describe() << "; its standard error:\n" << probe.err;
        return {};
    }

    std::map<juce::String, ProbeCall> calls;
    for (const auto& line : juce::StringArray::fromLines (juce::String (probe.out)))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", {});
        if (fields.size() == 3)
            calls[fields[0]] = { fields[1], fields[2].getDoubleValue() };
    }
    return calls;
}

class UnreachableSecretService : public ::testing::TestWithParam<Outage>
{
protected:
    // The environment that puts the probe in front of this outage.
    juce::StringArray setUpOutage()
    {
        switch (GetParam())
        {
        case Outage::noSessionBus:
            emptyRuntimeDir = std::make_unique<juce::TemporaryFile>();
            emptyRuntimeDir->getFile().createDirectory();
            return { "-u", "DBUS_SESSION_BUS_ADDRESS",
                     "XDG_RUNTIME_DIR=" + emptyRuntimeDir->getFile().getFullPathName() };

        case Outage::nothingAtTheAddress:
            return { "DBUS_SESSION_BUS_ADDRESS=unix:path="
                     + juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getNonexistentChildFile ("merlox-ended-bus", {}, false)
                           .getFullPathName() };

        case Outage::busNeverCompletesHandshake:
            muteSocket = std::make_unique<merlox::test::MuteSocket>();
            return { "DBUS_SESSION_BUS_ADDRESS=" + muteSocket->address() };

        case Outage::busNeverAnswers:
            bus = std::make_unique<merlox::test::PrivateBus> (merlox::test::PrivateBus::Replies::withheld);
            return bus->isRunning() ? juce::StringArray{ "DBUS_SESSION_BUS_ADDRESS=" + bus->address() }
                                    : juce::StringArray{};

        case Outage::busWithoutTheService:
        case Outage::serviceNeverAnswers:
            bus = std::make_unique<merlox::test::PrivateBus>();
            if (!bus->isRunning())
                return {};
            if (GetParam() == Outage::serviceNeverAnswers)
                silentService = std::make_unique<merlox::test::SilentSecretService> (bus->address());
            return { "DBUS_SESSION_BUS_ADDRESS=" + bus->address() };
        }
        return {};
    }

    std::unique_ptr<juce::TemporaryFile> emptyRuntimeDir;
    std::unique_ptr<merlox::test::MuteSocket> muteSocket;
    std::unique_ptr<merlox::test::PrivateBus> bus;
    std::unique_ptr<merlox::test::SilentSecretService> silentService;
};

TEST_P (UnreachableSecretService, EveryCallEndsQuicklyAndReportsTheStoreUnusable)
{
    const auto environment = setUpOutage();
    ASSERT_FALSE (environment.isEmpty()) << "the outage could not be set up";
    if (silentService != nullptr)
    {
        ASSERT_TRUE (silentService->ownsName());
    }

    const auto calls = runProbe (environment);
    ASSERT_FALSE (calls.empty()) << "the probe reported no calls";

    const std::pair<const char*, const char*> expected[] = {
        { "read", "unavailable" },
        { "write", "false" },
        { "clear", "false" },
    };
    for (const auto& [name, outcome] : expected)
    {
        const auto found = calls.find (name);
        ASSERT_NE (found, calls.end()) << name;
        EXPECT_EQ (found->second.outcome, outcome) << name;
        EXPECT_LT (found->second.ms, outageCallBoundMs) << name;
    }

    // The stuck service must really have been asked, or the bound above was never put to the test.
    if (silentService != nullptr)
    {
        EXPECT_GE (silentService->callsIgnored(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P (Outages, UnreachableSecretService,
                          ::testing::Values (Outage::noSessionBus, Outage::nothingAtTheAddress,
                                             Outage::busNeverCompletesHandshake, Outage::busNeverAnswers,
                                             Outage::busWithoutTheService, Outage::serviceNeverAnswers),
                          [] (const ::testing::TestParamInfo<Outage>& param) { return nameOf (param.param); });

} // namespace
