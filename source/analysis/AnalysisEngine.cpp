#include "AnalysisEngine.h"

#include "Scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace merlox
{
namespace
{
constexpr float kHighPassRcSeconds = 0.0010610329f; // 1 / (2 pi 150 Hz)
constexpr float kActivityThreshold = 0.02f;
constexpr float kSilenceSmoothing = 0.98f;
constexpr float kWaveformSmoothing = 0.72f;
constexpr float kPeakFloor = 3.16e-5f;
constexpr double kMomentarySeconds = 0.4;
constexpr double kShortTermSeconds = 3.0;

// Blocks of at least this many samples never fill a window's ring before it trims.
constexpr double kSmallestSizingBlock = 32.0;

constexpr std::array kBandCoefficients{ 0.0025f, 0.0075f, 0.022f, 0.064f, 0.16f };

float clamp01 (float v) noexcept
{
    return std::clamp (v, 0.0f, 1.0f);
}

float levelFromLufs (float lufs) noexcept
{
    return clamp01 ((lufs + 42.0f) / 34.0f);
}

float loudnessOf (double energy, double samples) noexcept
{
    if (samples <= 0.0)
        return -90.0f;
    return (float) (10.0 * std::log10 (std::max (energy / samples, 1e-9)) - 0.691);
}

std::size_t windowCapacity (double seconds, double rate)
{
    return (std::size_t) std::ceil (seconds * rate / kSmallestSizingBlock) + 2;
}

// The metrics that the scoring reads, and with them the loudness figures: these turn
// non-finite while a block holds non-finite audio.
constexpr std::array kMeasuredScalars{
    &BlockMetrics::blockLufs,      &BlockMetrics::momentaryLufs, &BlockMetrics::shortTermLufs,
    &BlockMetrics::integratedLufs, &BlockMetrics::lra,           &BlockMetrics::samplePeakDbfs,
    &BlockMetrics::truePeakDbtp,   &BlockMetrics::crestDb,       &BlockMetrics::stereoWidth,
    &BlockMetrics::correlation,    &BlockMetrics::spectralTilt,  &BlockMetrics::punch,
};

constexpr std::array kLevelScalars{
    &BlockMetrics::activity,      &BlockMetrics::liveCandleOpen, &BlockMetrics::liveCandleHigh,
    &BlockMetrics::liveCandleLow, &BlockMetrics::candleLevel,
};

// Exponential smoothing that restarts from the new value when the old one is not finite,
// so a reading spoiled by non-finite audio recovers with the first finite block.
void smoothValue (float& smoothed, float latest, float keep) noexcept
{
    smoothed = std::isfinite (smoothed) ? (1.0f - keep) * latest + keep * smoothed : latest;
}
} // namespace

Biquad designKWeightingHighPass (double rate) noexcept
{
    const float fs = (float) std::max (rate, 1000.0);
    const float w = 238.76105f / fs;
    const float alpha = std::sin (w); // sin(w) / (2 Q) with Q = 0.5
    const float cosw = std::cos (w);
    const float a0 = 1.0f + alpha;

    Biquad bq;
    bq.b0 = (1.0f + cosw) / 2.0f / a0;
    bq.b1 = -(1.0f + cosw) / a0;
    bq.b2 = bq.b0;
    bq.a1 = -2.0f * cosw / a0;
    bq.a2 = (1.0f - alpha) / a0;
    return bq;
}

Biquad designKWeightingShelf (double rate) noexcept
{
    const float fs = (float) std::max (rate, 1000.0);
    const float w = 10568.154f / fs;
    const float A = 1.2589254f;
    const float alpha = std::sin (w) * 0.70710678f;
    const float s = 2.244037f * alpha;
    const float cosw = std::cos (w);
    const float a0 = (A + 1.0f) - (A - 1.0f) * cosw + s;

    Biquad bq;
    bq.b0 = A * ((A + 1.0f) + (A - 1.0f) * cosw + s) / a0;
    bq.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cosw) / a0;
    bq.b2 = A * ((A + 1.0f) + (A - 1.0f) * cosw - s) / a0;
    bq.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cosw) / a0;
    bq.a2 = ((A + 1.0f) - (A - 1.0f) * cosw - s) / a0;
    return bq;
}

AnalysisEngine::AnalysisEngine()
{
    const float fs = (float) std::max (sampleRate, 1.0);
    highPassCoefficient = kHighPassRcSeconds / (kHighPassRcSeconds + 1.0f / fs);
    momentaryWindow.reserve (windowCapacity (kMomentarySeconds, sampleRate));
    shortTermWindow.reserve (windowCapacity (kShortTermSeconds, sampleRate));
    publishReading();
}

void AnalysisEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    momentaryWindow.reserve (std::max<std::size_t> (64, windowCapacity (kMomentarySeconds, sampleRate)));
    shortTermWindow.reserve (std::max<std::size_t> (384, windowCapacity (kShortTermSeconds, sampleRate)));
    designFilters();
    resetMeasurements();
}

void AnalysisEngine::designFilters() noexcept
{
    const float fs = (float) std::max (sampleRate, 1.0);
    highPassCoefficient = kHighPassRcSeconds / (kHighPassRcSeconds + 1.0f / fs);
    kHighPassLeft = kHighPassRight = designKWeightingHighPass (sampleRate);
    kShelfLeft = kShelfRight = designKWeightingShelf (sampleRate);
}

void AnalysisEngine::clearFilterStates() noexcept
{
    for (auto* stage : { &kHighPassLeft, &kHighPassRight, &kShelfLeft, &kShelfRight })
        stage->clearState();
    highPassLeft = {};
    highPassRight = {};
    previousLeft = previousRight = 0.0f;
}

bool AnalysisEngine::filterStatesAreFinite() const noexcept
{
    const float sum = kHighPassLeft.z1 + kHighPassLeft.z2 + kHighPassRight.z1 + kHighPassRight.z2 + kShelfLeft.z1
                      + kShelfLeft.z2 + kShelfRight.z1 + kShelfRight.z2 + highPassLeft.previousOutput
                      + highPassRight.previousOutput;
    return std::isfinite (sum);
}

void AnalysisEngine::resetMeasurements() noexcept
{
    latest = {};
    smoothed = {};
    sessionCandle = {};
    minuteCandles = {};
    minuteSampleCount = 0.0;
    integratedEnergy = integratedSamples = 0.0;
    momentaryTotals = shortTermTotals = {};
    savedSessionWriteIndex = minuteWriteIndex = 0;
    savedSessionCount = minuteCandleCount = 0;
    clearFilterStates();
    momentaryWindow.clear();
    shortTermWindow.clear();
    shortTermHistory = {};
    shortTermHistoryIndex = shortTermHistoryCount = 0;
    publishReading();
}

void AnalysisEngine::publishReading() noexcept
{
    auto& reading = readings.writeSlot();
    reading.smoothed = smoothed;
    reading.savedSessions = savedSessions;
    reading.minuteCandles = minuteCandles;
    reading.savedSessionWriteIndex = savedSessionWriteIndex;
    reading.minuteWriteIndex = minuteWriteIndex;
    reading.savedSessionCount = savedSessionCount;
    reading.minuteCandleCount = minuteCandleCount;
    readings.publish();
}

HaloState AnalysisEngine::snapshot() const
{
    return scoreReading (readings.read(), juce::Time::getMillisecondCounterHiRes());
}

void AnalysisEngine::pushAudioBlock (const juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    const float* left = block.getReadPointer (0);
    const float* right = channels > 1 ? block.getReadPointer (1) : left;

    double kEnergy = 0.0, leftPower = 0.0, rightPower = 0.0, midPower = 0.0, sidePower = 0.0;
    double filteredLeftPower = 0.0, filteredRightPower = 0.0, filteredCross = 0.0;
    double lowSum = 0.0, highSum = 0.0, motionAbsSum = 0.0, motionSquareSum = 0.0;
    std::array<double, 6> bandSums{};
    std::array<double, kWaveformSlots> slotSums{};
    std::array<int32_t, kWaveformSlots> slotCounts{};
    float samplePeak = 0.0f, interpolatedPeak = 0.0f;
    float low = 0.0f, previousMid = 0.0f;
    std::array<float, 5> lp{};

    const float hpA = highPassCoefficient;
    float hpInL = highPassLeft.previousInput, hpOutL = highPassLeft.previousOutput;
    float hpInR = highPassRight.previousInput, hpOutR = highPassRight.previousOutput;
    float prevL = previousLeft, prevR = previousRight;

    for (int i = 0; i < n; ++i)
    {
        const float L = left[i];
        const float R = right[i];

        // K-weighted energy: mean of the two channels.
        const float yL = kShelfLeft.process (kHighPassLeft.process (L));
        const float yR = kShelfRight.process (kHighPassRight.process (R));
        kEnergy += ((double) yL * yL + (double) yR * yR) * 0.5;

        const float M = (L + R) * 0.5f;
        const float S = (L - R) * 0.5f;

        const auto slot = std::min<int> ((int) ((int64_t) i * kWaveformSlots / n), kWaveformSlots - 1);
        slotSums[(size_t) slot] += M;
        ++slotCounts[(size_t) slot];

        leftPower += (double) L * L;
        rightPower += (double) R * R;
        midPower += (double) M * M;
        sidePower += (double) S * S;
        samplePeak = std::max (samplePeak, std::max (std::abs (L), std::abs (R)));

        hpOutL = hpA * (hpOutL + L - hpInL);
        hpInL = L;
        hpOutR = hpA * (hpOutR + R - hpInR);
        hpInR = R;
        filteredLeftPower += (double) hpOutL * hpOutL;
        filteredRightPower += (double) hpOutR * hpOutR;
        filteredCross += (double) hpOutL * hpOutR;

        low = 0.985f * low + 0.015f * M;
        lowSum += std::abs (low);
        highSum += std::abs (M - low);

        for (size_t k = 0; k < lp.size(); ++k)
            lp[k] += kBandCoefficients[k] * (M - lp[k]);
        bandSums[0] += (double) lp[0] * lp[0];
        for (size_t k = 1; k < lp.size(); ++k)
        {
            const float band = lp[k] - lp[k - 1];
            bandSums[k] += (double) band * band;
        }
        const float top = M - lp[4];
        bandSums[5] += (double) top * top;

        const float d = M - previousMid;
        motionAbsSum += std::abs (d);
        motionSquareSum += (double) d * d;
        previousMid = M;

        for (const float k : { 0.25f, 0.5f, 0.75f, 1.0f })
            interpolatedPeak = std::max (
                interpolatedPeak, std::max (std::abs (prevL + k * (L - prevL)), std::abs (prevR + k * (R - prevR))));
        prevL = L;
        prevR = R;
    }

    highPassLeft = { hpInL, hpOutL };
    highPassRight = { hpInR, hpOutR };
    previousLeft = prevL;
    previousRight = prevR;

    // Non-finite audio (or audio so large that the filters overflow) spoils this block only:
    // the filters restart from silence, nothing enters the windows or the integrated sums, and
    // the reading shows non-finite metrics until finite audio returns.
    const bool blockIsFinite =
        std::isfinite (kEnergy + leftPower + rightPower + filteredCross + (double) interpolatedPeak)
        && filterStatesAreFinite();
    if (!blockIsFinite)
    {
        clearFilterStates();
        latest = smoothed;
        for (auto field : kMeasuredScalars)
            latest.*field = std::numeric_limits<float>::quiet_NaN();
        latest.bandEnergy = {};
        latest.waveform = {};
        smoothInto (latest);
        advanceCandles (n, false);
        publishReading();
        return;
    }

    const double N = (double) n;
    const auto loudness = measureBlockLoudness (kEnergy, N);

    BlockMetrics m;
    m.blockLufs = loudness.blockLufs;
    m.momentaryLufs = loudness.momentaryLufs;
    m.shortTermLufs = loudness.shortTermLufs;
    m.integratedLufs = loudness.integratedLufs;
    m.lra = loudness.lra;

    m.samplePeakDbfs = 20.0f * std::log10 (std::max (samplePeak, kPeakFloor));
    m.truePeakDbtp = 20.0f * std::log10 (std::max (interpolatedPeak, kPeakFloor));
    m.crestDb = std::clamp (m.samplePeakDbfs - m.blockLufs, 0.0f, 24.0f);
    m.stereoWidth =
        (float) std::min (std::sqrt (std::max (0.0, sidePower / std::max (sidePower + midPower, 1e-6))), 1.0);

    const double pl = filteredLeftPower > 1e-7 ? filteredLeftPower : leftPower;
    const double pr = filteredRightPower > 1e-7 ? filteredRightPower : rightPower;
    const double rmsL = std::sqrt (std::max (0.0, pl / N));
    const double rmsR = std::sqrt (std::max (0.0, pr / N));
    m.correlation = (float) std::clamp (filteredCross / std::max (rmsL * rmsR * N, 1e-6), -1.0, 1.0);

    m.spectralTilt = (float) std::clamp (highSum / std::max (highSum + lowSum, 1e-6), 0.0, 1.0);
    m.punch = (float) std::clamp (9.0 * motionAbsSum / N, 0.0, 1.0);

    std::array<double, kBandCount> rms{};
    for (size_t k = 0; k < bandSums.size(); ++k)
        rms[k] = std::sqrt (std::max (0.0, bandSums[k] / N));
    rms[6] = std::sqrt (std::max (0.0, sidePower / N));
    rms[7] = std::sqrt (std::max (0.0, motionSquareSum / N));
    double total = 1e-6;
    for (const double r : rms)
        total += r;
    for (size_t k = 0; k < rms.size(); ++k)
        m.bandEnergy[k] = (float) std::clamp (3.35 * rms[k] / total, 0.0, 1.0);

    for (size_t s = 0; s < slotSums.size(); ++s)
        m.waveform[s] = (float) std::clamp (slotSums[s] / std::max (slotCounts[s], 1), -1.0, 1.0);

    m.candleLevel = levelFromLufs (m.blockLufs);
    m.activity = clamp01 ((m.blockLufs + 60.0f) / 48.0f);
    // After non-finite audio the smoothed loudness restarts with this block.
    m.liveCandleOpen = levelFromLufs (std::isfinite (smoothed.blockLufs) ? smoothed.blockLufs : m.blockLufs);
    m.liveCandleHigh = std::max (clamp01 ((m.samplePeakDbfs + 18.0f) / 18.0f), m.liveCandleOpen);
    m.liveCandleLow = std::min (levelFromLufs (m.blockLufs - m.crestDb), m.liveCandleOpen);

    latest = m;
    smoothInto (latest);
    advanceCandles (n, true);
    publishReading();
}

AnalysisEngine::BlockLoudness AnalysisEngine::measureBlockLoudness (double energy, double samples) noexcept
{
    BlockLoudness result{};
    result.blockLufs = 10.0f * std::log10 (std::max ((float) (energy / samples), 1e-9f)) - 0.691f;

    momentaryWindow.push (energy, samples, kMomentarySeconds * sampleRate);
    shortTermWindow.push (energy, samples, kShortTermSeconds * sampleRate);
    const auto m = momentaryWindow.totals();
    const auto s = shortTermWindow.totals();
    momentaryTotals = { m.energy, m.samples };
    shortTermTotals = { s.energy, s.samples };

    if (result.blockLufs > -70.0f)
    {
        integratedEnergy += energy;
        integratedSamples += samples;
    }

    result.momentaryLufs = loudnessOf (momentaryTotals.energy, momentaryTotals.samples);
    result.shortTermLufs = loudnessOf (shortTermTotals.energy, shortTermTotals.samples);
    result.integratedLufs = loudnessOf (integratedEnergy, integratedSamples);

    const int countBefore = shortTermHistoryCount;
    shortTermHistory[(size_t) shortTermHistoryIndex] = result.shortTermLufs;
    shortTermHistoryIndex = (shortTermHistoryIndex + 1) % kShortTermHistorySize;
    shortTermHistoryCount = std::min (shortTermHistoryCount, kShortTermHistorySize - 1) + 1;

    result.lra = countBefore < 3 ? 0.0f : loudnessRange();
    return result;
}

float AnalysisEngine::loudnessRange() const noexcept
{
    std::array<float, kShortTermHistorySize> gated{};
    int m = 0;
    for (int k = 0; k < shortTermHistoryCount; ++k)
        if (shortTermHistory[(size_t) k] > -70.0f)
            gated[(size_t) m++] = shortTermHistory[(size_t) k];

    if (m < 4)
        return 0.0f;

    std::sort (gated.begin(), gated.begin() + m);
    const double lowValue = gated[(size_t) std::floor ((m - 1) * 0.10)];
    const double highValue = gated[(size_t) std::floor ((m - 1) * 0.95)];
    return (float) std::max (highValue - lowValue, 0.0);
}

void AnalysisEngine::smoothInto (const BlockMetrics& block) noexcept
{
    const float keep = block.activity > kActivityThreshold ? smoothing : kSilenceSmoothing;

    for (auto field : kMeasuredScalars)
        smoothValue (smoothed.*field, block.*field, keep);
    for (size_t k = 0; k < block.bandEnergy.size(); ++k)
        smoothValue (smoothed.bandEnergy[k], block.bandEnergy[k], keep);
    for (auto field : kLevelScalars)
        smoothValue (smoothed.*field, block.*field, keep);
    for (size_t s = 0; s < block.waveform.size(); ++s)
        smoothValue (smoothed.waveform[s], block.waveform[s], kWaveformSmoothing);
}

void AnalysisEngine::advanceCandles (int numSamples, bool blockIsFinite) noexcept
{
    if (blockIsFinite)
    {
        const float level = clamp01 (latest.candleLevel);
        sessionCandle.update (level);
        minuteCandles[(size_t) minuteWriteIndex].update (level);
        if (latest.activity > kActivityThreshold)
            minuteCandleCount = std::max (minuteCandleCount, 1);
    }

    minuteSampleCount += numSamples;
    if (minuteSampleCount >= 60.0 * sampleRate)
    {
        minuteSampleCount = 0.0;
        minuteCandles[(size_t) minuteWriteIndex].started = false;
        minuteWriteIndex = (minuteWriteIndex + 1) % kCandleSlots;
        minuteCandleCount = std::min (minuteCandleCount, kCandleSlots - 1) + 1;
    }
}

} // namespace merlox
