#pragma once

#include "analysis/HaloState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>

namespace merlox
{

// One entry of the mix-health history.
struct HealthSample
{
    double timeMs = 0.0;
    float alignment = 0.0f;
    float shortTermLufs = 0.0f;
    float truePeakDbtp = 0.0f;
    float crestDb = 0.0f;
    float correlation = 0.0f;
};

// What the editor shows about the assistant route and what the chat sends as context.
struct DiagnosticPresentation
{
    juce::String topic{ "metrics" };
    juce::String sourceLabel{ "live DSP snapshot" };
    juce::String note;
    juce::String contextJson{ "{}" };
    bool routeConfigured = false;
    bool routeMissing = true;
};

// Turns the Mix A snapshot and the assistant route into the context document for the language
// model, and keeps a five-second history of the mix's health. Message thread only: the history
// is shared by every editor in the process and has no lock.
class DiagnosticInterpreter
{
public:
    using Clock = std::function<double()>;

    static constexpr int kHistorySize = 50;
    static constexpr double kSampleIntervalMs = 100.0;
    static constexpr double kHistoryWindowMs = 5000.0;

    // The clock returns milliseconds; tests pass their own to control the history's timing.
    explicit DiagnosticInterpreter (Clock millisecondClock = &juce::Time::getMillisecondCounterHiRes);

    static DiagnosticInterpreter& instance();

    // Records a history entry (at most one per 100 ms) and builds a fresh presentation. The key
    // only decides whether the route counts as configured; it is never written anywhere.
    DiagnosticPresentation update (const HaloState& state, const juce::String& provider, const juce::String& endpoint,
                                   const juce::String& apiKey, const juce::String& model);

    // Records a history entry (at most one per 100 ms) and nothing else: for a refresh whose
    // snapshot and route are those of the presentation it already has. Allocates nothing.
    void keepHistory (const HaloState& state);

    // One line of JSON with no white space between tokens.
    juce::String buildContextJson (const HaloState& state, const juce::String& provider, const juce::String& endpoint,
                                   const juce::String& model) const;

    // Backslash, double quote and line feed get their two-character escapes; every other
    // character below U+0020 is written as \u00XX, so any text yields a valid JSON string.
    static juce::String escapeJson (const juce::String& text);

private:
    void recordHealth (const HaloState& state, double nowMs);
    juce::String historyJson (double nowMs) const;

    Clock clock;
    std::array<HealthSample, kHistorySize> healthHistory{};
    int32_t healthHistoryIndex = 0;
    int32_t healthHistoryCount = 0;
    double lastHealthSampleMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (DiagnosticInterpreter)
};

} // namespace merlox
