#include "Scoring.h"

#include "analysis/ClassicNumbers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace merlox
{
namespace
{
constexpr float kTruePeakCentreDbtp = -1.0f;
constexpr float kLockThreshold = 0.82f;
constexpr float kCapAlignment = 0.99f;

float distance (float metric, float centre, float span) noexcept
{
    if (!std::isfinite (metric) || !std::isfinite (centre))
        return 1.0f;
    return std::min (std::abs (metric - centre) / span, 1.0f);
}

float correlationPenalty (float correlation) noexcept
{
    if (std::isnan (correlation) || correlation <= 0.02f)
        return 0.21f;
    return correlation < 0.2f ? 0.105f : 0.0f;
}

struct Domain
{
    DomainAlignment HaloState::*record;
    float HaloState::*score;
    int32_t HaloState::*percent;
    const char* title;
    const char* sentence;
    const char* description;
    float HaloState::*capMetric;
    float HaloState::*capCentre;
    float capTolerance;
};

// The domain records stand tone, width, loudness, punch.
const std::array<Domain, 4> kDomains{ {
    { &HaloState::toneAlignment, &HaloState::toneScore01, &HaloState::displayedTonePercent, "Tone",
      "Spectral tilt is outside the balanced production corridor.",
      "Spectral shape against a balanced production corridor.", &HaloState::spectralTilt, &HaloState::targetTone,
      0.005f },
    { &HaloState::widthAlignment, &HaloState::widthScore01, &HaloState::displayedWidthPercent, "Width",
      "Width or correlation is creating translation risk.", "Width and mono safety above the protected low end.",
      &HaloState::stereoWidth, &HaloState::targetWidth, 0.005f },
    { &HaloState::loudnessAlignment, &HaloState::loudnessScore01, &HaloState::displayedLoudnessPercent, "Loudness",
      "Short-term loudness or true peak is outside the target zone.",
      "Short-term LUFS, integrated trend, LRA, and 4x estimated dBTP headroom.", &HaloState::integratedLufs,
      &HaloState::targetLoudnessLufs, 0.05f },
    { &HaloState::punchAlignment, &HaloState::punchScore01, &HaloState::displayedPunchPercent, "Punch",
      "Crest factor or transient density is outside the reference corridor.",
      "Crest, transient motion, and controlled punch.", &HaloState::crestDb, &HaloState::targetCrestDb, 0.05f },
} };

enum DomainIndex
{
    tone = 0,
    width = 1,
    loudness = 2,
    punch = 3
};

std::array<float, 4> deviationsOf (const HaloState& s) noexcept
{
    std::array<float, 4> d{};
    d[tone] = 1.0f * distance (s.spectralTilt, s.targetTone, 0.42f);
    d[width] = 0.70f * distance (s.stereoWidth, s.targetWidth, 0.54f) + correlationPenalty (s.correlation);
    d[loudness] = 0.24f * distance (s.truePeakDbtp, kTruePeakCentreDbtp, 7.0f)
                  + 0.58f * distance (s.integratedLufs, s.targetLoudnessLufs, 8.0f)
                  + 0.18f * distance (s.shortTermLufs, s.integratedLufs, 7.0f);
    d[punch] = 0.62f * distance (s.crestDb, s.targetCrestDb, 10.0f) + 0.38f * distance (s.punch, s.targetPunch, 0.62f);
    for (auto& v : d)
        v = std::clamp (v, 0.0f, 1.0f);
    return d;
}

// The summary goes into the context document: its numbers take a point whatever the host's
// locale.
std::string fixed (float value, int decimals)
{
    return toClassicFixed ((double) value, decimals).toStdString();
}

std::string summaryOf (const HaloState& s)
{
    return "Current short-term LUFS " + fixed (s.shortTermLufs, 1) + ", integrated LUFS " + fixed (s.integratedLufs, 1)
           + ", true peak " + fixed (s.truePeakDbtp, 1) + " dBTP" + ", sample peak " + fixed (s.samplePeakDbfs, 1)
           + " dBFS" + ", crest " + fixed (s.crestDb, 1) + " dB" + ", width " + fixed (s.stereoWidth, 3)
           + ", correlation " + fixed (s.correlation, 3) + ", 5s history tracked separately.";
}

void copyCandles (const EngineReading& r, HaloState& s) noexcept
{
    for (int k = 0; k < kCandleSlots; ++k)
    {
        const auto& session = r.savedSessions[(size_t) ((r.savedSessionWriteIndex + k) % kCandleSlots)];
        const auto& minute = r.minuteCandles[(size_t) ((r.minuteWriteIndex + 1 + k) % kCandleSlots)];
        s.sessionOpen[(size_t) k] = session.open;
        s.sessionHigh[(size_t) k] = session.high;
        s.sessionLow[(size_t) k] = session.low;
        s.sessionClose[(size_t) k] = session.close;
        s.minuteOpen[(size_t) k] = minute.open;
        s.minuteHigh[(size_t) k] = minute.high;
        s.minuteLow[(size_t) k] = minute.low;
        s.minuteClose[(size_t) k] = minute.close;
    }
    s.savedSessionCount = r.savedSessionCount;
    s.minuteCandleCount = r.minuteCandleCount;
}
} // namespace

int32_t severityFor (float deviation) noexcept
{
    if (deviation >= 0.65f)
        return 3;
    if (deviation >= 0.40f)
        return 2;
    return deviation >= 0.20f ? 1 : 0;
}

int32_t confidenceFor (float activity) noexcept
{
    const float g = std::clamp (1.35f * activity, 0.0f, 1.0f);
    if (g >= 0.72f)
        return 2;
    return g >= 0.42f ? 1 : 0;
}

int32_t displayedPercent (float alignment) noexcept
{
    const float product = alignment * 100.0f;
    return (int32_t) std::nearbyint (std::max (0.0f, product));
}

StatusText statusFor (const HaloState& s)
{
    if (!s.hasSignal)
        return { "Signal idle", "Route audio through MERLOX.", 0, 0 };
    if (!s.valuesValid)
        return { "Metrics invalid", "Current analysis window contains missing or invalid values.", 2, 0 };
    if (s.overallScore01 >= kLockThreshold)
        return { "Locked", "Tone, width, punch, and loudness are inside the pro corridor.", 0, 2 };

    // Strict comparisons in this order give ties to tone, then width, then punch, then loudness.
    const Domain* worst = &kDomains[tone];
    for (const int candidate : { width, punch, loudness })
        if ((s.*(kDomains[(size_t) candidate].record)).deviation > (s.*(worst->record)).deviation)
            worst = &kDomains[(size_t) candidate];

    const auto& record = s.*(worst->record);
    return { worst->title, worst->sentence, record.severity, record.confidence };
}

HaloState scoreReading (const EngineReading& reading, double timestampMs)
{
    const auto& m = reading.smoothed;
    HaloState s;
    s.currentSnapshotTimestampMs = timestampMs;

    s.hasSignal = m.activity >= 0.02f;
    s.hasReference = s.poolSize > 0;
    s.valuesValid = std::isfinite (m.shortTermLufs) && std::isfinite (m.integratedLufs)
                    && std::isfinite (m.truePeakDbtp) && std::isfinite (m.samplePeakDbfs) && std::isfinite (m.crestDb)
                    && std::isfinite (m.stereoWidth) && std::isfinite (m.correlation) && std::isfinite (m.spectralTilt)
                    && std::isfinite (m.punch);
    s.isStale = !(s.valuesValid && s.hasSignal);
    const bool scored = s.hasSignal && s.hasReference && s.valuesValid;
    s.isUsingFallbackScore = !scored;

    s.spectralTilt = m.spectralTilt;
    s.stereoWidth = m.stereoWidth;
    s.punch = m.punch;
    s.loudnessNorm = std::clamp ((m.blockLufs + 42.0f) / 34.0f, 0.0f, 1.0f);
    s.blockLufs = m.blockLufs;
    s.momentaryLufs = m.momentaryLufs;
    s.shortTermLufs = m.shortTermLufs;
    s.integratedLufs = m.integratedLufs;
    s.lra = m.lra;
    s.samplePeakDbfs = m.samplePeakDbfs;
    s.truePeakDbtp = m.truePeakDbtp;
    s.crestDb = m.crestDb;
    s.correlation = m.correlation;
    s.transientMotion = m.punch;
    s.bandEnergy = m.bandEnergy;
    s.waveform = m.waveform;
    s.liveCandleOpen = m.liveCandleOpen;
    s.liveCandleHigh = m.liveCandleHigh;
    s.liveCandleLow = m.liveCandleLow;
    s.liveCandleClose = m.candleLevel;
    copyCandles (reading, s);

    std::array<float, 4> deviations;
    deviations.fill (1.0f);
    if (scored)
        deviations = deviationsOf (s);

    const int32_t confidence = confidenceFor (m.activity);
    const std::array<std::pair<float, float>, 4> metricPairs{ {
        { s.spectralTilt, s.blockLufs },
        { s.stereoWidth, s.correlation },
        { s.shortTermLufs, s.truePeakDbtp },
        { s.crestDb, s.punch },
    } };

    std::array<float, 4> capped{};
    for (size_t k = 0; k < kDomains.size(); ++k)
    {
        const auto& domain = kDomains[k];
        auto& record = s.*(domain.record);
        record.severity = severityFor (deviations[k]);
        record.confidence = confidence;
        record.primaryMetric = metricPairs[k].first;
        record.secondaryMetric = metricPairs[k].second;
        record.description = domain.description;

        // A perfect score is kept for a key metric that sits on its target.
        const float metric = s.*(domain.capMetric);
        const float centre = s.*(domain.capCentre);
        float a = 0.0f;
        if (std::isfinite (metric) && std::isfinite (centre))
        {
            a = std::clamp (1.0f - deviations[k], 0.0f, 1.0f);
            if (a > kCapAlignment && std::abs (metric - centre) > domain.capTolerance)
                a = kCapAlignment;
        }
        record.alignment = a;
        record.deviation = 1.0f - a;
        capped[k] = record.deviation;

        s.*(domain.score) = a;
        s.*(domain.percent) = scored ? displayedPercent (a) : 0;
    }

    s.humanSummary = summaryOf (s);

    if (scored)
    {
        const float x = 0.35f * capped[tone] + 0.25f * capped[width] + 0.20f * capped[loudness] + 0.20f * capped[punch];
        s.overallScore01 = x < 0.0f ? 1.0f : 1.0f - std::min (x, 1.0f);
    }

    auto status = statusFor (s);
    s.statusTitle = std::move (status.title);
    s.statusDetail = std::move (status.detail);
    s.statusSeverity = status.severity;
    s.statusConfidence = status.confidence;
    return s;
}

} // namespace merlox
