// A request whose name lookup never answers while its client goes. This program replaces the C
// library's getaddrinfo (the network library looks names up through it): names under
// kHangingDomain wait until the test lets them go, every other name goes to the C library. No
// lookup leaves the machine. Under AddressSanitizer, a worker that writes into the texts of its
// destroyed client fails the test with a heap-use-after-free.
#include "diagnostics/MerloxEngineClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>

namespace
{
using namespace std::chrono_literals;

constexpr const char* kHangingDomain = ".lookup-hangs.test";

// The lookups held back, and the switch that lets them go.
struct LookupGate
{
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    int released = 0;
};

LookupGate& gate()
{
    static LookupGate g;
    return g;
}

bool hangs (const char* name)
{
    const std::string_view host = name != nullptr ? name : "";
    const std::string_view domain = kHangingDomain;
    return host.size() > domain.size() && host.substr (host.size() - domain.size()) == domain;
}

template <typename Predicate>
bool waitFor (Predicate done, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (5ms);
    }
    return true;
}

int lookupsWaiting()
{
    const std::lock_guard<std::mutex> guard (gate().lock);
    return gate().waiting;
}
} // namespace

extern "C" int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints,
                            struct addrinfo** result)
{
    if (hangs (node))
    {
        auto& g = gate();
        std::unique_lock<std::mutex> guard (g.lock);
        ++g.waiting;
        g.changed.notify_all();
        // Bounded, so that a broken test cannot hang the run.
        g.changed.wait_for (guard, 30s, [&] { return g.open; });
        --g.waiting;
        ++g.released;
        g.changed.notify_all();
        return EAI_NONAME;
    }
    using Lookup = int (*) (const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto next = reinterpret_cast<Lookup> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return next != nullptr ? next (node, service, hints, result) : EAI_FAIL;
}

// The health check and the question both wait in their lookups while the client goes: its
// destructor gives up on them after its bound, and when the lookups answer later the workers
// finish into the state they share, never into the destroyed client.
TEST (EngineClientLookup, WorkersWhoseLookupHangsOutliveTheirClientSafely)
{
    const merlox::AssistantRoute route{ "ollama", "http://engine.lookup-hangs.test:11434", "", "merlox:latest" };
    auto client = std::make_unique<merlox::MerloxEngineClient>();
    client->setRoute (route);
    client->pingHealthAsync();
    client->askAsync ("Is the master clipping?", "{\"mode\":0}");
    ASSERT_TRUE (waitFor ([] { return lookupsWaiting() == 2; }, 5000ms)) << "the lookups did not start";

    const auto started = std::chrono::steady_clock::now();
    client.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT (waited, merlox::WorkerThreads::kJoinBound + 1000ms);
    EXPECT_EQ (lookupsWaiting(), 2) << "the lookups ended before the client went: nothing was tested";

    {
        const std::lock_guard<std::mutex> guard (gate().lock);
        gate().open = true;
    }
    gate().changed.notify_all();
    ASSERT_TRUE (waitFor (
        []
        {
            const std::lock_guard<std::mutex> guard (gate().lock);
            return gate().released == 2;
        },
        5000ms));
    // The workers return from the network library, write their outcome and end.
    std::this_thread::sleep_for (500ms);
}
