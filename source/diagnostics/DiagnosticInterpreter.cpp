#include "DiagnosticInterpreter.h"

#include "analysis/ClassicNumbers.h"

#include <algorithm>
#include <cmath>

namespace merlox
{
namespace
{
const char* const kLocalProvider = "ollama";

// Non-finite readings become null so that the model sees a missing value rather than a parse
// error.
juce::String num (double value, int decimals)
{
    return std::isfinite (value) ? toClassicFixed (value, decimals) : juce::String ("null");
}

// Zero decimals selects the stream's default format: six significant digits, exponent form
// beyond that (a counter of 12345678.9 ms prints as 1.23457e+07).
juce::String num0 (double value)
{
    return toClassicGeneral (value);
}

juce::String fixed (double value, int decimals)
{
    return toClassicFixed (value, decimals);
}

juce::String integer (int32_t value)
{
    return juce::String (value);
}

juce::String boolean (bool value)
{
    return value ? "true" : "false";
}

juce::String quoted (const juce::String& text)
{
    return "\"" + DiagnosticInterpreter::escapeJson (text) + "\"";
}

juce::String quoted (const std::string& text)
{
    return quoted (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

bool isRouteConfigured (const juce::String& providerName, const juce::String& trimmedEndpoint,
                        const juce::String& apiKey)
{
    // A local engine needs no key; any other provider does.
    return trimmedEndpoint.isNotEmpty()
           && (providerName.equalsIgnoreCase (kLocalProvider) || apiKey.trim().isNotEmpty());
}
} // namespace

DiagnosticInterpreter::DiagnosticInterpreter (Clock millisecondClock)
    : clock (std::move (millisecondClock))
{
}

DiagnosticInterpreter& DiagnosticInterpreter::instance()
{
    static DiagnosticInterpreter interpreter;
    return interpreter;
}

DiagnosticPresentation DiagnosticInterpreter::update (const HaloState& state, const juce::String& provider,
                                                      const juce::String& endpoint, const juce::String& apiKey,
                                                      const juce::String& model)
{
    recordHealth (state, clock());

    DiagnosticPresentation presentation;
    const auto trimmedProvider = provider.trim();
    const auto providerName = trimmedProvider.isEmpty() ? juce::String (kLocalProvider) : trimmedProvider;
    const auto trimmedEndpoint = endpoint.trim();

    presentation.routeConfigured = isRouteConfigured (providerName, trimmedEndpoint, apiKey);
    presentation.routeMissing = !presentation.routeConfigured;
    presentation.contextJson = buildContextJson (state, providerName, trimmedEndpoint, model.trim());
    return presentation;
}

void DiagnosticInterpreter::keepHistory (const HaloState& state)
{
    recordHealth (state, clock());
}

void DiagnosticInterpreter::recordHealth (const HaloState& state, double nowMs)
{
    if (nowMs - lastHealthSampleMs < kSampleIntervalMs)
        return;

    healthHistory[(size_t) healthHistoryIndex] = {
        nowMs, state.overallScore01, state.shortTermLufs, state.truePeakDbtp, state.crestDb, state.correlation
    };
    healthHistoryIndex = (healthHistoryIndex + 1) % kHistorySize;
    healthHistoryCount = std::min (healthHistoryCount, kHistorySize - 1) + 1;
    lastHealthSampleMs = nowMs;
}

juce::String DiagnosticInterpreter::historyJson (double nowMs) const
{
    juce::String out;
    bool first = true;
    for (int k = 0; k < healthHistoryCount; ++k)
    {
        const auto slot = (healthHistoryIndex - healthHistoryCount + k + kHistorySize) % kHistorySize;
        const auto& sample = healthHistory[(size_t) slot];
        // Older entries stay in the ring; they are only left out of what the model sees.
        if (nowMs - sample.timeMs > kHistoryWindowMs)
            continue;

        if (!first)
            out << ",";
        first = false;
        out << "{\"window\":\"5s_history\",\"alignment\":" << num (sample.alignment, 3)
            << ",\"short_term_lufs\":" << num (sample.shortTermLufs, 1)
            << ",\"true_peak_dbtp\":" << num (sample.truePeakDbtp, 1) << ",\"crest_db\":" << num (sample.crestDb, 1)
            << ",\"correlation\":" << num (sample.correlation, 3) << "}";
    }
    return out;
}

juce::String DiagnosticInterpreter::buildContextJson (const HaloState& s, const juce::String& provider,
                                                      const juce::String& endpoint, const juce::String& model) const
{
    const auto nowMs = clock();

    juce::String json;
    json.preallocateBytes (4096);
    json << "{\"provider\":" << quoted (provider) << ",\"endpoint\":" << quoted (endpoint)
         << ",\"model\":" << quoted (model) << ",\"mode\":" << integer (s.mode);

    json << ",\"analysis_snapshot\":{\"human_summary\":" << quoted (s.humanSummary)
         << ",\"has_signal\":" << boolean (s.hasSignal) << ",\"has_reference\":" << boolean (s.hasReference)
         << ",\"values_valid\":" << boolean (s.valuesValid) << ",\"is_stale\":" << boolean (s.isStale)
         << ",\"is_using_fallback_score\":" << boolean (s.isUsingFallbackScore)
         << ",\"current_snapshot_timestamp_ms\":" << num0 (s.currentSnapshotTimestampMs)
         << ",\"history_window_ms\":" << num0 (s.historyWindowMs) << ",\"tone_score01\":" << num (s.toneScore01, 3)
         << ",\"width_score01\":" << num (s.widthScore01, 3) << ",\"punch_score01\":" << num (s.punchScore01, 3)
         << ",\"loudness_score01\":" << num (s.loudnessScore01, 3)
         << ",\"overall_score01\":" << num (s.overallScore01, 3)
         << ",\"displayed_tone_percent\":" << integer (s.displayedTonePercent)
         << ",\"displayed_width_percent\":" << integer (s.displayedWidthPercent)
         << ",\"displayed_punch_percent\":" << integer (s.displayedPunchPercent)
         << ",\"displayed_loudness_percent\":" << integer (s.displayedLoudnessPercent) << "}";

    json << ",\"reference_pool\":{\"label\":" << quoted (s.poolLabel) << ",\"pool_size\":" << integer (s.poolSize)
         << ",\"target_tone\":" << fixed (s.targetTone, 3) << ",\"target_width\":" << fixed (s.targetWidth, 3)
         << ",\"target_punch\":" << fixed (s.targetPunch, 3)
         << ",\"target_loudness_lufs\":" << fixed (s.targetLoudnessLufs, 2)
         << ",\"target_crest_db\":" << fixed (s.targetCrestDb, 2) << "}";

    json << ",\"current\":{\"window\":\"current_analysis_window\",\"momentary_lufs\":" << num (s.momentaryLufs, 1)
         << ",\"short_term_lufs\":" << num (s.shortTermLufs, 1) << ",\"integrated_lufs\":" << num (s.integratedLufs, 1)
         << ",\"lra\":" << num (s.lra, 1) << ",\"sample_peak_dbfs\":" << num (s.samplePeakDbfs, 1)
         << ",\"true_peak_dbtp\":" << num (s.truePeakDbtp, 1) << ",\"crest_db\":" << num (s.crestDb, 1)
         << ",\"correlation\":" << num (s.correlation, 3) << ",\"spectral_tilt\":" << num (s.spectralTilt, 3)
         << ",\"stereo_width\":" << num (s.stereoWidth, 3) << ",\"punch\":" << num (s.punch, 3) << "}";

    json << ",\"mix_health_5s\":[" << historyJson (nowMs) << "]}";
    return json;
}

juce::String DiagnosticInterpreter::escapeJson (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 8);
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '\\')
            out << "\\\\";
        else if (c == '"')
            out << "\\\"";
        else if (c == '\n')
            out << "\\n";
        else if (c < 0x20)
            out << "\\u00" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            out += c;
    }
    return out;
}

} // namespace merlox
