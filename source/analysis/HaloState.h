#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace merlox
{

// The reading of one scoring domain.
struct DomainAlignment
{
    float deviation = 0.0f;
    float alignment = 0.0f;
    int32_t severity = 0;
    int32_t confidence = 0;
    float primaryMetric = 0.0f;
    float secondaryMetric = 0.0f;
    std::string description;

    bool operator== (const DomainAlignment&) const = default;
};

inline constexpr int kCandleSlots = 10;
inline constexpr int kWaveformSlots = 96;
inline constexpr int kBandCount = 8;

using CandleRow = std::array<float, kCandleSlots>;

// One complete, self-contained reading of one analysis engine. A plain value
// type: nothing in it points back into the engine.
struct HaloState
{
    int32_t mode = 0;
    DomainAlignment toneAlignment;
    DomainAlignment widthAlignment;
    DomainAlignment loudnessAlignment;
    DomainAlignment punchAlignment;

    float spectralTilt = 0.0f;
    float stereoWidth = 0.0f;
    float punch = 0.0f;
    float loudnessNorm = 0.0f;
    float blockLufs = -90.0f;
    float momentaryLufs = -90.0f;
    float shortTermLufs = -90.0f;
    float integratedLufs = -90.0f;
    float lra = 0.0f;
    float samplePeakDbfs = -90.0f;
    float truePeakDbtp = -90.0f;
    float crestDb = 0.0f;
    float correlation = 1.0f;
    float transientMotion = 0.0f;
    std::array<float, kBandCount> bandEnergy{};
    std::array<float, kWaveformSlots> waveform{};
    float liveCandleOpen = 0.0f;
    float liveCandleHigh = 0.0f;
    float liveCandleLow = 0.0f;
    float liveCandleClose = 0.0f;

    CandleRow sessionOpen{}, sessionHigh{}, sessionLow{}, sessionClose{};
    CandleRow minuteOpen{}, minuteHigh{}, minuteLow{}, minuteClose{};
    int32_t savedSessionCount = 0;
    int32_t minuteCandleCount = 0;

    float targetTone = 0.48f;
    float targetWidth = 0.52f;
    float targetPunch = 0.58f;
    float targetLoudnessLufs = -11.5f;
    float targetCrestDb = 10.4f;
    int32_t poolSize = 25;
    std::string poolLabel = "PRO 25x6";

    // Score fields stand in the order tone, width, punch, loudness, unlike the
    // domain records above.
    float overallScore01 = 0.0f;
    float toneScore01 = 0.0f;
    float widthScore01 = 0.0f;
    float punchScore01 = 0.0f;
    float loudnessScore01 = 0.0f;
    int32_t displayedTonePercent = 0;
    int32_t displayedWidthPercent = 0;
    int32_t displayedPunchPercent = 0;
    int32_t displayedLoudnessPercent = 0;

    bool hasSignal = false;
    bool hasReference = false;
    bool valuesValid = false;
    bool isStale = true;
    bool isUsingFallbackScore = false;

    double currentSnapshotTimestampMs = 0.0;
    double renderTimestampMs = 0.0;
    double historyWindowMs = 5000.0;

    std::string humanSummary;
    std::string statusTitle = "Signal idle";
    std::string statusDetail = "Play audio through MERLOX.";
    int32_t statusSeverity = 0;
    int32_t statusConfidence = 0;

    bool operator== (const HaloState&) const = default;
};

} // namespace merlox
