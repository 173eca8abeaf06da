#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace merlox
{

// The assistant route as the editor's controls hold it, untrimmed.
struct AssistantRoute
{
    juce::String provider;
    juce::String endpoint;
    juce::String apiKey;
    juce::String model;

    bool operator== (const AssistantRoute&) const = default;
};

// When a window hands the route its controls show to the process-wide engine client. Not while
// the user types it: every keystroke in the endpoint would send a health check, with the key,
// to a piece of the address ("http://192.168.1.2" on the way to "http://192.168.1.20:8080").
// A route is handed over once it has stayed the same for kSettleMs, and only when it differs
// from the one this window handed over last, so that two windows with different routes do not
// take the client from each other at every tick. Message thread only.
class RouteHandOver
{
public:
    static constexpr uint32_t kSettleMs = 1000;

    // The route to hand over now, if any; `shown` is what the controls hold at `nowMs` (a
    // millisecond counter that may wrap).
    std::optional<AssistantRoute> update (const AssistantRoute& shown, uint32_t nowMs)
    {
        if (shown != pending)
        {
            pending = shown;
            pendingSinceMs = nowMs;
        }
        if (handed == shown || nowMs - pendingSinceMs < kSettleMs)
            return std::nullopt;
        handed = shown;
        return shown;
    }

    // `route` was handed over without waiting: the window opened with it, or asks with it.
    void handedOverNow (const AssistantRoute& route) { pending = handed = route; }

private:
    std::optional<AssistantRoute> pending, handed;
    uint32_t pendingSinceMs = 0;
};

} // namespace merlox
