#include "AnalysisEngine.h"

#include "SampleRateRange.h"
#include "Scoring.h"
#include "VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace merlox
{
namespace
{
using namespace lanes;

constexpr float kHighPassRcSeconds = 0.0010610329f; // 1 / (2 pi 150 Hz)
constexpr float kActivityThreshold = 0.02f;
constexpr float kSilenceSmoothing = 0.98f;
constexpr float kWaveformSmoothing = 0.72f;
constexpr float kPeakFloor = 3.16e-5f;
constexpr double kMomentarySeconds = 0.4;
constexpr double kShortTermSeconds = 3.0;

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

// Copies a smoothed record in the pieces smoothInto() writes it in, four floats at a time and the
// last alone: a copy in wider pieces would read each from two stores that are still under way,
// which the processor cannot forward to the load and waits out.
void copySmoothedMetrics (BlockMetrics& to, const BlockMetrics& from) noexcept
{
    static_assert (sizeof (BlockMetrics) == 121 * sizeof (float));
    float* t = &to.blockLufs;
    const float* f = &from.blockLufs;
    for (size_t k = 0; k < 120; k += 4)
        store4 (t + k, load4 (f + k));
    t[120] = f[120];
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

struct BlockSums
{
    PartialSums kWeightedSquares, leftPower, rightPower, channelProduct;
    PartialSums filteredLeftPower, filteredRightPower, filteredCross;
    PartialSums lowSum, highSum, motionAbsSum, motionSquareSum;
    std::array<PartialSums, 6> bandSums;
    PartialMaxima samplePeak;
};

// The four K-weighting stages side by side, one per lane: lanes 0 and 1 are the high-pass
// stages of the left and right channel, lanes 2 and 3 their shelves. The shelves run one sample
// behind, on the high-pass outputs of the step before, so the four recurrences are independent
// within a step and share one register. Each lane computes exactly what Biquad::process
// computes, in the same order, so the outputs are those of the stages run one after the other.
struct KWeightingLanes
{
    KWeightingLanes (const Biquad& hpL, const Biquad& hpR, const Biquad& shelfL, const Biquad& shelfR) noexcept
        : b0{ hpL.b0, hpR.b0, shelfL.b0, shelfR.b0 }
        , b1{ hpL.b1, hpR.b1, shelfL.b1, shelfR.b1 }
        , b2{ hpL.b2, hpR.b2, shelfL.b2, shelfR.b2 }
        , a1{ hpL.a1, hpR.a1, shelfL.a1, shelfR.a1 }
        , a2{ hpL.a2, hpR.a2, shelfL.a2, shelfR.a2 }
        , z1{ hpL.z1, hpR.z1, shelfL.z1, shelfR.z1 }
        , z2{ hpL.z2, hpR.z2, shelfL.z2, shelfR.z2 }
    {
    }

    void storeStates (Biquad& hpL, Biquad& hpR, Biquad& shelfL, Biquad& shelfR) const noexcept
    {
        const std::array stages{ &hpL, &hpR, &shelfL, &shelfR };
        for (int j = 0; j < 4; ++j)
        {
            stages[(size_t) j]->z1 = z1[j];
            stages[(size_t) j]->z2 = z2[j];
        }
    }

    Float4 step (Float4 x) noexcept
    {
        const Float4 y = b0 * x + z1;
        z1 = (b1 * x + z2) - a1 * y;
        z2 = b2 * x - a2 * y;
        return y;
    }

    // A step of the high-pass lanes alone; the shelves keep their states.
    Float4 stepHighPasses (Float4 x) noexcept
    {
        const Float4 keep1 = z1, keep2 = z2;
        const Float4 y = step (x);
        z1 = blendPairs (z1, keep1);
        z2 = blendPairs (z2, keep2);
        return y;
    }

    // A step of the shelves alone; the high-pass stages keep their states.
    Float4 stepShelves (Float4 x) noexcept
    {
        const Float4 keep1 = z1, keep2 = z2;
        const Float4 y = step (x);
        z1 = blendPairs (keep1, z1);
        z2 = blendPairs (keep2, z2);
        return y;
    }

    Float4 b0, b1, b2, a1, a2, z1, z2;
};

// The recursive filters' state other than the K-weighting, in registers for the block.
struct RecursiveState
{
    float highPassCoefficient;
    Float4 highPassIn, highPassOut; // lanes 0 and 1: the 150 Hz high-pass, persistent across blocks
    float low = 0.0f;               // the tilt and band smoothers restart every block
    Float4 bands{};                 // the first four band smoothers
    float topBand = 0.0f;           // and the fifth
};

// The per-sample work runs in two passes over chunks of the block. The first runs the
// recursive filters, whose every output depends on the one before, and leaves their outputs
// here on the stack, in whatever layout costs it the fewest instructions; the second forms the
// per-block sums from them four samples at a time, since those are independent from sample to
// sample: in single precision within the chunk (at most 64 values to a lane), in double
// precision across chunks.
constexpr int kChunk = 128;

struct FilterOutputs
{
    float kWeighted[2 * kChunk];  // (left, right) pairs
    float highPassed[2 * kChunk]; // (left, right) pairs
    Float4 bands[kChunk];         // the first four band smoothers
    float topBand[kChunk];
    float low[kChunk];
    // mid[0] is the mid sample before the chunk, mid[i + 1] that of sample i; one more place
    // after the chunk's last sample, for the waveform's empty slots to read 0 from.
    float mid[kChunk + 2];
};

inline void storePair (float* destination, Float4 v, bool upper) noexcept
{
    std::memcpy (destination, reinterpret_cast<const char*> (&v) + (upper ? 2 * sizeof (float) : 0),
                 2 * sizeof (float));
}

void runRecursiveFilters (const float* left, const float* right, int length, KWeightingLanes& kWeighting,
                          RecursiveState& state, FilterOutputs& out) noexcept
{
    const Float4 hpA = splat (state.highPassCoefficient);
    const Float4 bandCoefficients{ kBandCoefficients[0], kBandCoefficients[1], kBandCoefficients[2],
                                   kBandCoefficients[3] };
    auto onePoleFilters = [&] (int i, Float4 stereo)
    {
        // Lanes 0 and 1 of `stereo` hold the left and right sample.
        state.highPassOut = hpA * (state.highPassOut + stereo - state.highPassIn);
        state.highPassIn = stereo;
        storePair (out.highPassed + 2 * i, state.highPassOut, false);

        const float M = (stereo[0] + stereo[1]) * 0.5f;
        out.mid[i + 1] = M;
        state.low = 0.985f * state.low + 0.015f * M;
        out.low[i] = state.low;
        state.bands = state.bands + bandCoefficients * (splat (M) - state.bands);
        out.bands[i] = state.bands;
        state.topBand += kBandCoefficients[4] * (M - state.topBand);
        out.topBand[i] = state.topBand;
    };

    // The chunk's first step has no high-pass output for the shelves yet, and its last step
    // leaves the shelves one sample to go.
    const Float4 first{ left[0], right[0], 0.0f, 0.0f };
    Float4 y = kWeighting.stepHighPasses (first);
    onePoleFilters (0, first);
    for (int i = 1; i < length; ++i)
    {
        const Float4 stereo{ left[i], right[i], 0.0f, 0.0f };
        y = kWeighting.step (lowPairs (stereo, y));
        storePair (out.kWeighted + 2 * (i - 1), y, true);
        onePoleFilters (i, stereo);
    }
    y = kWeighting.stepShelves (lowPairs (Float4{}, y));
    storePair (out.kWeighted + 2 * (length - 1), y, true);
}

void accumulateLevels (const float* left, const float* right, int length, const FilterOutputs& out,
                       BlockSums& sums) noexcept
{
    Float4 kSquares{}, leftPower{}, rightPower{}, channelProduct{};
    Float4 filteredLeft{}, filteredRight{}, filteredCross{};
    auto peak = sums.samplePeak;

    forEachGroupOfFour (length,
                        [&] (int i, int count)
                        {
                            const Float4 L = loadGroup (left + i, count), R = loadGroup (right + i, count);
                            leftPower += L * L;
                            rightPower += R * R;
                            channelProduct += L * R;
                            peak.add (maxOf (absOf (L), absOf (R)));

                            // The K-weighted (left, right) pairs: lanes 0 and 2 sum the left
                            // channel, lanes 1 and 3 the right. The mean of the two channels'
                            // squares takes its halving at the end of the block, where it is exact.
                            const Float4 kFirst = loadPairs (out.kWeighted + 2 * i, count);
                            const Float4 kSecond = loadPairs (out.kWeighted + 2 * i + 4, count - 2);
                            kSquares += kFirst * kFirst;
                            kSquares += kSecond * kSecond;

                            const Float4 hFirst = loadPairs (out.highPassed + 2 * i, count);
                            const Float4 hSecond = loadPairs (out.highPassed + 2 * i + 4, count - 2);
                            const Float4 hL = evenLanes (hFirst, hSecond), hR = oddLanes (hFirst, hSecond);
                            filteredLeft += hL * hL;
                            filteredRight += hR * hR;
                            filteredCross += hL * hR;
                        });

    sums.kWeightedSquares.add (kSquares);
    sums.leftPower.add (leftPower);
    sums.rightPower.add (rightPower);
    sums.channelProduct.add (channelProduct);
    sums.filteredLeftPower.add (filteredLeft);
    sums.filteredRightPower.add (filteredRight);
    sums.filteredCross.add (filteredCross);
    sums.samplePeak = peak;
}

void accumulateSpectrum (int length, const FilterOutputs& out, BlockSums& sums) noexcept
{
    Float4 lowSum{}, highSum{}, motionAbs{}, motionSquare{};
    std::array<Float4, 6> bandSums{};

    forEachGroupOfFour (length,
                        [&] (int i, int count)
                        {
                            const Float4 M = loadGroup (out.mid + 1 + i, count);
                            const Float4 low = loadGroup (out.low + i, count);
                            lowSum += absOf (low);
                            highSum += absOf (M - low);

                            // The four band smoothers of four samples, turned so that each
                            // vector holds one smoother across the samples.
                            Float4 v[4];
                            for (int j = 0; j < 4; ++j)
                                v[j] = j < count ? out.bands[i + j] : Float4{};
                            const Float4 t0 = interleaveLow (v[0], v[1]), t1 = interleaveLow (v[2], v[3]);
                            const Float4 t2 = interleaveHigh (v[0], v[1]), t3 = interleaveHigh (v[2], v[3]);
                            const Float4 lp[5] = { lowPairs (t0, t1), highPairs (t0, t1), lowPairs (t2, t3),
                                                   highPairs (t2, t3), loadGroup (out.topBand + i, count) };

                            bandSums[0] += lp[0] * lp[0];
                            for (std::size_t k = 1; k < 5; ++k)
                            {
                                const Float4 band = lp[k] - lp[k - 1];
                                bandSums[k] += band * band;
                            }
                            const Float4 top = M - lp[4];
                            bandSums[5] += top * top;

                            const Float4 d = M - loadGroup (out.mid + i, count);
                            motionAbs += absOf (d);
                            motionSquare += d * d;
                        });

    sums.lowSum.add (lowSum);
    sums.highSum.add (highSum);
    sums.motionAbsSum.add (motionAbs);
    sums.motionSquareSum.add (motionSquare);
    for (std::size_t k = 0; k < bandSums.size(); ++k)
        sums.bandSums[k].add (bandSums[k]);
}

// The largest magnitude at the quarter points between each sample and the one before, on
// either channel; the first sample of the block is interpolated from the last of the previous.
float interpolatedPeakOf (const float* left, const float* right, int n, float previousL, float previousR) noexcept
{
    // The points p + t d (t = 1/4, 1/2, 3/4, 1) lie in order along a line, and each is rounded
    // from a value between its neighbours' (0.25 d and 0.5 d are exact, 0.75 d rounds between
    // them and d), so the middle two never stand out beyond the outer two: the largest of the
    // four magnitudes is the larger of the outer two, exactly.
    auto quarterPoints = [] (Float4 p, Float4 x)
    {
        const Float4 d = x - p;
        return maxOf (absOf (p + splat (0.25f) * d), absOf (p + d));
    };

    PartialMaxima peak;
    peak.add (maxOf (quarterPoints (splat (previousL), splat (left[0])),
                     quarterPoints (splat (previousR), splat (right[0]))));
    forEachGroupOfFour (n - 1,
                        [&] (int i, int count)
                        {
                            const Float4 l =
                                quarterPoints (loadGroup (left + i, count), loadGroup (left + i + 1, count));
                            const Float4 r =
                                quarterPoints (loadGroup (right + i, count), loadGroup (right + i + 1, count));
                            peak.add (maxOf (l, r));
                        });
    return peak.maximum();
}

// Slot s of the waveform holds the samples i with floor(i x 96 / n) = s: the contiguous run
// from ceil(s x n / 96) up to the next slot's start (the 97th start is n).
void layOutWaveformSlots (int n, AnalysisEngine::WaveformSlotLayout& layout) noexcept
{
    layout.blockSize = n;
    // A division by a constant: a multiplication and a shift, independent from slot to slot.
    for (std::size_t s = 0; s <= kWaveformSlots; ++s)
        layout.starts[s] = (int) (((int64_t) s * n + kWaveformSlots - 1) / kWaveformSlots);
    layout.shortRun = n / (int) kWaveformSlots;
    layout.reciprocals = { 1.0 / std::max (layout.shortRun, 1), 1.0 / (layout.shortRun + 1) };
    if (!layout.oneSampleOrNonePerSlot())
        return;
    for (std::size_t s = 0; s < kWaveformSlots; ++s)
        layout.sampleOfSlot[s] = (uint8_t) (layout.starts[s] < layout.starts[s + 1] ? layout.starts[s] : n);
}

struct WaveformSlots
{
    // The slots' clamped means go to `means`.
    WaveformSlots (const AnalysisEngine::WaveformSlotLayout& slotLayout,
                   std::array<float, kWaveformSlots>& means) noexcept
        : layout (slotLayout)
        , out (means)
    {
        // A short block writes its slots from its one chunk; the others add up first.
        if (!layout.oneSampleOrNonePerSlot())
            sums.fill (0.0);
    }

    // Adds the mid samples of a chunk beginning at sample `chunkStart` to their slots; a short
    // block also uses the place after its last sample.
    void accumulate (float* mid, int chunkStart, int length) noexcept
    {
        const int chunkEnd = chunkStart + length;
        if (layout.oneSampleOrNonePerSlot())
        {
            // A short block (one chunk) has a sample or none in each slot: the mean of a slot
            // is its one sample, added to 0 as the general path adds it (so -0 reads +0), and
            // clamped as the general path clamps it, which is exact in single precision; an
            // empty slot reads the 0 past the chunk.
            mid[length] = 0.0f;
            const auto& sampleOf = layout.sampleOfSlot;
            const Float4 lowest = splat (-1.0f), highest = splat (1.0f);
            for (std::size_t s = 0; s < kWaveformSlots; s += 4)
            {
                const Float4 v{ mid[sampleOf[s]], mid[sampleOf[s + 1]], mid[sampleOf[s + 2]], mid[sampleOf[s + 3]] };
                store4 (out.data() + s, minOf (maxOf (v, lowest), highest) + Float4{});
            }
            return;
        }
        const auto& start = layout.starts;
        for (int i = chunkStart; i < chunkEnd;)
        {
            while (start[current + 1] <= i)
                ++current;
            const int end = std::min (start[current + 1], chunkEnd);
            // Four partial sums: four short dependency chains instead of one long one.
            double partial[4]{};
            for (; i + 4 <= end; i += 4)
                for (int k = 0; k < 4; ++k)
                    partial[k] += mid[i - chunkStart + k];
            for (; i < end; ++i)
                partial[0] += mid[i - chunkStart];
            sums[current] += (partial[0] + partial[1]) + (partial[2] + partial[3]);
        }
    }

    // A slot's mean multiplies by one of the layout's two reciprocals, picked without a branch,
    // instead of dividing per slot (empty slots read 0).
    double mean (std::size_t slot) const noexcept
    {
        const int count = layout.starts[slot + 1] - layout.starts[slot];
        return sums[slot] * layout.reciprocals[(std::size_t) (count - layout.shortRun)];
    }

    // Writes the slots' means clamped to -1..1 (a short block has written them already).
    void writeClampedMeans() const noexcept
    {
        if (layout.oneSampleOrNonePerSlot())
            return;
        for (std::size_t s = 0; s < kWaveformSlots; ++s)
            out[s] = (float) std::clamp (mean (s), -1.0, 1.0);
    }

    const AnalysisEngine::WaveformSlotLayout& layout;
    std::array<float, kWaveformSlots>& out;
    std::array<double, kWaveformSlots> sums; // zeroed by the constructor when a block needs them
    std::size_t current = 0;
};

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
    momentaryWindow.prepare (kMomentarySeconds * sampleRate);
    shortTermWindow.prepare (kShortTermSeconds * sampleRate);
    publishReading();
}

void AnalysisEngine::prepare (double newSampleRate)
{
    // A rate no host runs at (not a number, infinite, or far above any audio rate) is not
    // trusted: the windows are sized from it.
    sampleRate = newSampleRate > 0.0 && newSampleRate <= kHighestSampleRate ? newSampleRate : 44100.0;
    // Sized from the rate, so that no block of 16 samples or more at this rate fills a ring.
    momentaryWindow.prepare (kMomentarySeconds * sampleRate, 64);
    shortTermWindow.prepare (kShortTermSeconds * sampleRate, 384);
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
    sortedShortTermHistory = {};
    shortTermHistoryIndex = shortTermHistoryCount = 0;
    publishReading();
}

void AnalysisEngine::publishReading() noexcept
{
    auto& reading = readings.writeSlot();
    copySmoothedMetrics (reading.smoothed, smoothed);
    reading.savedSessions = savedSessions;
    reading.minuteCandles = minuteCandles;
    reading.savedSessionWriteIndex = savedSessionWriteIndex;
    reading.minuteWriteIndex = minuteWriteIndex;
    reading.savedSessionCount = savedSessionCount;
    reading.minuteCandleCount = minuteCandleCount;
    readings.publish();
    // After the hand-over: a reader that sees the new count finds this reading or a newer one.
    // This thread alone writes the count, so a plain store does, without a locked instruction.
    published.store (published.load (std::memory_order_relaxed) + 1, std::memory_order_release);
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

    // Decaying filter states would otherwise pass through (and linger in) the subnormal range,
    // where arithmetic is slow on many processors; flushing them costs two register writes per
    // block whoever calls, and changes nothing above 1e-38.
    const juce::ScopedNoDenormals noDenormals;

    const float* left = block.getReadPointer (0);
    const float* right = channels > 1 ? block.getReadPointer (1) : left;

    BlockSums sums;
    KWeightingLanes kWeighting (kHighPassLeft, kHighPassRight, kShelfLeft, kShelfRight);
    RecursiveState recursive{ highPassCoefficient,
                              Float4{ highPassLeft.previousInput, highPassRight.previousInput, 0.0f, 0.0f },
                              Float4{ highPassLeft.previousOutput, highPassRight.previousOutput, 0.0f, 0.0f } };
    if (n != waveformSlots.blockSize)
        layOutWaveformSlots (n, waveformSlots);
    WaveformSlots waveform (waveformSlots, latest.waveform);
    FilterOutputs outputs;
    outputs.mid[0] = 0.0f; // the motion of a block's first sample is measured from 0

    for (int start = 0; start < n; start += kChunk)
    {
        const int length = std::min (kChunk, n - start);
        runRecursiveFilters (left + start, right + start, length, kWeighting, recursive, outputs);
        accumulateLevels (left + start, right + start, length, outputs, sums);
        accumulateSpectrum (length, outputs, sums);
        waveform.accumulate (outputs.mid + 1, start, length);
        outputs.mid[0] = outputs.mid[length];
    }

    const float interpolatedPeak = interpolatedPeakOf (left, right, n, previousLeft, previousRight);

    kWeighting.storeStates (kHighPassLeft, kHighPassRight, kShelfLeft, kShelfRight);
    highPassLeft = { recursive.highPassIn[0], recursive.highPassOut[0] };
    highPassRight = { recursive.highPassIn[1], recursive.highPassOut[1] };
    previousLeft = left[n - 1];
    previousRight = right[n - 1];

    const double kEnergy = sums.kWeightedSquares.total() * 0.5;
    const double leftPower = sums.leftPower.total(), rightPower = sums.rightPower.total();
    // The mid and side powers, sums of ((L + R) / 2)^2 and ((L - R) / 2)^2, from the channels'
    // powers and their product: three sums for four. (Exactly zero side for identical channels.)
    const double channelProduct = sums.channelProduct.total();
    const double midPower = (leftPower + rightPower + 2.0 * channelProduct) * 0.25;
    const double sidePower = (leftPower + rightPower - 2.0 * channelProduct) * 0.25;
    const double filteredLeftPower = sums.filteredLeftPower.total();
    const double filteredRightPower = sums.filteredRightPower.total();
    const double filteredCross = sums.filteredCross.total();
    const double lowSum = sums.lowSum.total(), highSum = sums.highSum.total();
    const double motionAbsSum = sums.motionAbsSum.total(), motionSquareSum = sums.motionSquareSum.total();
    std::array<double, 6> bandSums{};
    for (size_t k = 0; k < bandSums.size(); ++k)
        bandSums[k] = sums.bandSums[k].total();
    const float samplePeak = sums.samplePeak.maximum();

    // Non-finite audio (or audio so large that its squares or the filters overflow, from about
    // 1e19) spoils this block only: the filters restart from silence, nothing enters the windows
    // or the integrated sums, and the reading shows non-finite metrics until finite audio returns.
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

    // Every field of the block's record is written below, straight into `latest`.
    BlockMetrics& m = latest;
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

    waveform.writeClampedMeans();

    m.candleLevel = levelFromLufs (m.blockLufs);
    m.activity = clamp01 ((m.blockLufs + 60.0f) / 48.0f);
    // After non-finite audio the smoothed loudness restarts with this block.
    m.liveCandleOpen = levelFromLufs (std::isfinite (smoothed.blockLufs) ? smoothed.blockLufs : m.blockLufs);
    m.liveCandleHigh = std::max (clamp01 ((m.samplePeakDbfs + 18.0f) / 18.0f), m.liveCandleOpen);
    m.liveCandleLow = std::min (levelFromLufs (m.blockLufs - m.crestDb), m.liveCandleOpen);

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
    // Keep the sorted copy in step: the value about to be overwritten leaves it (when the ring
    // is full), the new one goes in at its place, after the values equal to it.
    auto* sortedBegin = sortedShortTermHistory.data();
    auto* sortedEnd = sortedBegin + countBefore;
    const float value = result.shortTermLufs;
    // Puts the value into the sorted run [sortedBegin, end) after the values equal to it; those
    // above it move up by one, the last of them into *end.
    const auto insertBelow = [sortedBegin, value] (float* end)
    {
        auto* entering = std::upper_bound (sortedBegin, end, value);
        std::copy_backward (entering, end, end + 1);
        *entering = value;
    };
    if (countBefore < kShortTermHistorySize)
        insertBelow (sortedEnd);
    else
    {
        // Only the values between the two places move, by one.
        auto* leaving = std::lower_bound (sortedBegin, sortedEnd, shortTermHistory[(size_t) shortTermHistoryIndex]);
        if (value < *leaving)
            insertBelow (leaving);
        else
        {
            auto* after = std::upper_bound (leaving + 1, sortedEnd, value);
            std::copy (leaving + 1, after, leaving);
            *(after - 1) = value;
        }
    }

    shortTermHistory[(size_t) shortTermHistoryIndex] = result.shortTermLufs;
    shortTermHistoryIndex = (shortTermHistoryIndex + 1) % kShortTermHistorySize;
    shortTermHistoryCount = std::min (shortTermHistoryCount, kShortTermHistorySize - 1) + 1;

    result.lra = countBefore < 3 ? 0.0f : loudnessRange();
    return result;
}

float AnalysisEngine::loudnessRange() const noexcept
{
    // The gated values (above -70) are the top of the sorted history, already in order.
    const auto* end = sortedShortTermHistory.data() + shortTermHistoryCount;
    const auto* gated = std::upper_bound (sortedShortTermHistory.data(), end, -70.0f);
    const auto m = (int) (end - gated);
    if (m < 4)
        return 0.0f;

    const double lowValue = gated[(size_t) std::floor ((m - 1) * 0.10)];
    const double highValue = gated[(size_t) std::floor ((m - 1) * 0.95)];
    return (float) std::max (highValue - lowValue, 0.0);
}

void AnalysisEngine::smoothInto (const BlockMetrics& block) noexcept
{
    const float keep = block.activity > kActivityThreshold ? smoothing : kSilenceSmoothing;

    // The record's floats in memory order: the twelve measured scalars and the eight bands take
    // `keep`, four at a time, as smoothValue would one at a time; then the waveform; then the
    // five level scalars.
    static_assert (offsetof (BlockMetrics, blockLufs) == 0 && offsetof (BlockMetrics, punch) == 11 * sizeof (float));
    static_assert (offsetof (BlockMetrics, bandEnergy) == 12 * sizeof (float));
    static_assert (offsetof (BlockMetrics, waveform) == 20 * sizeof (float));
    static_assert (offsetof (BlockMetrics, activity) == 116 * sizeof (float)
                   && offsetof (BlockMetrics, candleLevel) == 120 * sizeof (float));
    static_assert (kMeasuredScalars.size() == 12 && kLevelScalars.size() == 5);
    float* to = &smoothed.blockLufs;
    const float* from = &block.blockLufs;
    // The block's scalars were just stored one by one: read one by one, each load takes its value
    // straight from its store, where a load of four would wait for the four stores to complete.
    // (Volatile keeps the compiler from merging the four loads into one.)
    const auto justStored = [single = static_cast<const volatile float*> (from)] (size_t k) {
        return Float4{ single[k], single[k + 1], single[k + 2], single[k + 3] };
    };
    for (size_t k = 0; k < 20; k += 4)
        store4 (to + k, smoothTowards (load4 (to + k), justStored (k), keep));
    store4 (to + 116, smoothTowards (load4 (to + 116), justStored (116), keep));
    smoothValue (smoothed.candleLevel, block.candleLevel, keep);
    static_assert (kWaveformSlots % 4 == 0);
    for (size_t s = 0; s < kWaveformSlots; s += 4)
        store4 (smoothed.waveform.data() + s, smoothTowards (load4 (smoothed.waveform.data() + s),
                                                             load4 (block.waveform.data() + s), kWaveformSmoothing));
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
