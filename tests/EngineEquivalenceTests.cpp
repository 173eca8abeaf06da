// The engine runs its per-sample work in SIMD lanes, in chunks and partial sums. These tests
// hold it to a plain evaluation of the same definitions, one sample at a time, over block
// sizes that exercise every lane, chunk and tail boundary; and they check that the loudness
// windows keep whole blocks exactly, at every rate, for blocks of 16 samples and more.
#include "TestSignals.h"
#include "analysis/AnalysisEngine.h"
#include "analysis/LoudnessWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace
{
using merlox::BlockMetrics;
using merlox::kBandCount;
using merlox::kWaveformSlots;

// The block metrics that do not depend on the loudness windows, evaluated one sample at a
// time in the order of their definitions, with double-precision sums that run serially.
class PlainBlockAnalysis
{
public:
    explicit PlainBlockAnalysis (double rate)
    {
        const float fs = (float) std::max (rate, 1.0);
        highPassA = 0.0010610329f / (0.0010610329f + 1.0f / fs);
        kHighPass[0] = kHighPass[1] = merlox::designKWeightingHighPass (rate);
        kShelf[0] = kShelf[1] = merlox::designKWeightingShelf (rate);
    }

    BlockMetrics push (const juce::AudioBuffer<float>& block)
    {
        const int n = block.getNumSamples();
        const float* left = block.getReadPointer (0);
        const float* right = block.getNumChannels() > 1 ? block.getReadPointer (1) : left;

        double energy = 0, powerL = 0, powerR = 0, powerM = 0, powerS = 0, filteredL = 0, filteredR = 0, cross = 0;
        double lowSum = 0, highSum = 0, motionAbs = 0, motionSquare = 0;
        double bands[6]{};
        std::vector<double> slotSums (kWaveformSlots, 0.0);
        std::vector<int> slotCounts (kWaveformSlots, 0);
        float samplePeak = 0, interpolatedPeak = 0, low = 0, previousMid = 0;
        float lp[5]{};
        const float bandCoefficients[5] = { 0.0025f, 0.0075f, 0.022f, 0.064f, 0.16f };

        for (int i = 0; i < n; ++i)
        {
            const float x[2] = { left[i], right[i] };
            float y[2], h[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                y[ch] = kShelf[ch].process (kHighPass[ch].process (x[ch]));
                h[ch] = highPassA * (highPassOut[ch] + x[ch] - highPassIn[ch]);
                highPassOut[ch] = h[ch];
                highPassIn[ch] = x[ch];
            }
            energy += ((double) y[0] * y[0] + (double) y[1] * y[1]) * 0.5;

            const float M = (x[0] + x[1]) * 0.5f;
            const float S = (x[0] - x[1]) * 0.5f;
            const auto slot = std::min<int> ((int) ((int64_t) i * kWaveformSlots / n), kWaveformSlots - 1);
            slotSums[(size_t) slot] += M;
            ++slotCounts[(size_t) slot];

            powerL += (double) x[0] * x[0];
            powerR += (double) x[1] * x[1];
            powerM += (double) M * M;
            powerS += (double) S * S;
            samplePeak = std::max (samplePeak, std::max (std::abs (x[0]), std::abs (x[1])));
            filteredL += (double) h[0] * h[0];
            filteredR += (double) h[1] * h[1];
            cross += (double) h[0] * h[1];

            low = 0.985f * low + 0.015f * M;
            lowSum += std::abs (low);
            highSum += std::abs (M - low);
            for (int k = 0; k < 5; ++k)
                lp[k] += bandCoefficients[k] * (M - lp[k]);
            bands[0] += (double) lp[0] * lp[0];
            for (int k = 1; k < 5; ++k)
                bands[k] += (double) (lp[k] - lp[k - 1]) * (lp[k] - lp[k - 1]);
            bands[5] += (double) (M - lp[4]) * (M - lp[4]);

            const float d = M - previousMid;
            motionAbs += std::abs (d);
            motionSquare += (double) d * d;
            previousMid = M;

            for (int ch = 0; ch < 2; ++ch)
            {
                for (const float k : { 0.25f, 0.5f, 0.75f, 1.0f })
                    interpolatedPeak =
                        std::max (interpolatedPeak, std::abs (previous[ch] + k * (x[ch] - previous[ch])));
                previous[ch] = x[ch];
            }
        }

        const double N = n;
        BlockMetrics m;
        m.blockLufs = 10.0f * std::log10 (std::max ((float) (energy / N), 1e-9f)) - 0.691f;
        m.samplePeakDbfs = 20.0f * std::log10 (std::max (samplePeak, 3.16e-5f));
        m.truePeakDbtp = 20.0f * std::log10 (std::max (interpolatedPeak, 3.16e-5f));
        m.crestDb = std::clamp (m.samplePeakDbfs - m.blockLufs, 0.0f, 24.0f);
        m.stereoWidth = (float) std::min (std::sqrt (std::max (0.0, powerS / std::max (powerS + powerM, 1e-6))), 1.0);
        const double rmsL = std::sqrt ((filteredL > 1e-7 ? filteredL : powerL) / N);
        const double rmsR = std::sqrt ((filteredR > 1e-7 ? filteredR : powerR) / N);
        m.correlation = (float) std::clamp (cross / std::max (rmsL * rmsR * N, 1e-6), -1.0, 1.0);
        m.spectralTilt = (float) std::clamp (highSum / std::max (highSum + lowSum, 1e-6), 0.0, 1.0);
        m.punch = (float) std::clamp (9.0 * motionAbs / N, 0.0, 1.0);
        double r[kBandCount];
        for (int k = 0; k < 6; ++k)
            r[k] = std::sqrt (bands[k] / N);
        r[6] = std::sqrt (powerS / N);
        r[7] = std::sqrt (motionSquare / N);
        double total = 1e-6;
        for (const double v : r)
            total += v;
        for (int k = 0; k < kBandCount; ++k)
            m.bandEnergy[(size_t) k] = (float) std::clamp (3.35 * r[k] / total, 0.0, 1.0);
        for (int s = 0; s < kWaveformSlots; ++s)
            m.waveform[(size_t) s] =
                (float) std::clamp (slotSums[(size_t) s] / std::max (slotCounts[(size_t) s], 1), -1.0, 1.0);
        return m;
    }

private:
    float highPassA;
    merlox::Biquad kHighPass[2], kShelf[2];
    float highPassIn[2]{}, highPassOut[2]{}, previous[2]{};
};

// Noise with a sine and an occasional spike, different on the two channels.
juce::AudioBuffer<float> programmeBlock (int channels, int n, juce::Random& random, double& phase)
{
    juce::AudioBuffer<float> block (channels, n);
    for (int i = 0; i < n; ++i)
    {
        phase += 0.0731;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float spike = random.nextInt (97) == 0 ? 0.6f : 0.0f;
            block.setSample (ch, i, 0.3f * (float) std::sin (phase + ch) + 0.2f * (random.nextFloat() - 0.5f) + spike);
        }
    }
    return block;
}

void expectSameBlockMetrics (const BlockMetrics& engine, const BlockMetrics& plain, const std::string& where)
{
    // The engine sums each chunk in single-precision lanes and the chunks in double precision,
    // the plain evaluation one sample at a time in double precision: the figures differ by
    // rounding (about 2e-6 dB of loudness, a unit in the last place of the others, in these
    // programmes). The peaks are maxima of the same single-precision values and must match
    // exactly.
    EXPECT_EQ (engine.samplePeakDbfs, plain.samplePeakDbfs) << where;
    EXPECT_EQ (engine.truePeakDbtp, plain.truePeakDbtp) << where;
    const std::pair<const char*, std::pair<float, float>> scalars[] = {
        { "blockLufs", { engine.blockLufs, plain.blockLufs } },
        { "crestDb", { engine.crestDb, plain.crestDb } },
        { "stereoWidth", { engine.stereoWidth, plain.stereoWidth } },
        { "correlation", { engine.correlation, plain.correlation } },
        { "spectralTilt", { engine.spectralTilt, plain.spectralTilt } },
        { "punch", { engine.punch, plain.punch } },
    };
    for (const auto& [name, values] : scalars)
        EXPECT_NEAR (values.first, values.second, 2e-5f * std::max (1.0f, std::abs (values.second)))
            << where << ", " << name;
    for (size_t k = 0; k < engine.bandEnergy.size(); ++k)
        EXPECT_NEAR (engine.bandEnergy[k], plain.bandEnergy[k], 2e-6f) << where << ", band " << k;
    for (size_t s = 0; s < engine.waveform.size(); ++s)
        EXPECT_NEAR (engine.waveform[s], plain.waveform[s], 2e-6f) << where << ", slot " << s;
}
} // namespace

TEST (EngineEquivalence, BlockMetricsMatchThePlainEvaluationAtEveryBlockSize)
{
    // Around the four lanes, the 96 waveform slots and the 128-sample chunks.
    const int sizes[] = {
        1, 2, 3, 4, 5, 7, 8, 31, 95, 96, 97, 127, 128, 129, 130, 255, 256, 257, 500, 1023, 4096, 5001
    };
    for (const int channels : { 1, 2 })
        for (const int n : sizes)
        {
            merlox::test::PreparedEngine engine (48000.0);
            PlainBlockAnalysis plain (48000.0);
            juce::Random random (n);
            double phase = 0.0;
            // Three blocks in a row: the filter states and previous samples carry across.
            for (int k = 0; k < 3; ++k)
            {
                const auto block = programmeBlock (channels, n, random, phase);
                engine.pushAudioBlock (block);
                expectSameBlockMetrics (engine.latest, plain.push (block),
                                        std::to_string (channels) + " channels, blocks of " + std::to_string (n)
                                            + ", block " + std::to_string (k));
            }
        }
}

TEST (EngineEquivalence, EachInterpolatedPeakIsTheLargestOfTheFourQuarterPoints)
{
    // One-sample blocks: each block's true peak comes from one pair of samples alone. Pairs of
    // either sign, of magnitudes four decades apart, and pairs that cross zero.
    merlox::test::PreparedEngine engine (48000.0);
    PlainBlockAnalysis plain (48000.0);
    juce::Random random (1770);
    juce::AudioBuffer<float> block (2, 1);
    for (int k = 0; k < 20000; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const float magnitude = std::pow (10.0f, random.nextFloat() * 4.0f - 3.5f);
            block.setSample (ch, 0, random.nextBool() ? magnitude : -magnitude);
        }
        engine.pushAudioBlock (block);
        ASSERT_EQ (engine.latest.truePeakDbtp, plain.push (block).truePeakDbtp) << "block " << k;
    }
}

TEST (EngineEquivalence, BlockSizesMayChangeFromBlockToBlock)
{
    merlox::test::PreparedEngine engine (44100.0);
    PlainBlockAnalysis plain (44100.0);
    juce::Random random (3);
    double phase = 0.0;
    for (const int n : { 128, 1, 129, 7, 4096, 3, 96, 255, 2 })
    {
        const auto block = programmeBlock (2, n, random, phase);
        engine.pushAudioBlock (block);
        expectSameBlockMetrics (engine.latest, plain.push (block), "block of " + std::to_string (n));
    }
}

TEST (EngineEquivalence, LoudnessWindowsKeepWholeBlocksAtEveryRate)
{
    // Blocks of 16 samples and more never fill the ring, so the window holds exactly the
    // newest blocks whose total stays within the limit.
    using merlox::LoudnessWindow;
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const double seconds : { 0.4, 3.0 })
            for (const int largest : { 16, 17, 40 })
            {
                const double limit = seconds * rate;
                LoudnessWindow window;
                window.prepare (limit);
                const auto capacity = window.capacity();
                std::deque<LoudnessWindow::Entry> expected;
                double expectedSamples = 0.0;
                juce::Random random (largest);
                const int pushes = (int) (limit / 16.0) * 2 + 50;
                for (int k = 0; k < pushes; ++k)
                {
                    const double samples = 16 + random.nextInt (largest - 15);
                    const double energy = 1.0 + k % 7;
                    window.push (energy, samples, limit);
                    expected.push_back ({ energy, samples });
                    expectedSamples += samples;
                    while (expectedSamples > limit)
                    {
                        expectedSamples -= expected.front().samples;
                        expected.pop_front();
                    }
                    if (window.size() != expected.size() || window.totals().samples != expectedSamples)
                    {
                        ADD_FAILURE() << rate << " Hz, " << seconds << " s, blocks of 16 to " << largest << ": after "
                                      << k + 1 << " blocks the window holds " << window.size()
                                      << " blocks where it should hold " << expected.size();
                        break;
                    }
                }
                EXPECT_EQ (window.capacity(), capacity);
            }
}

TEST (EngineEquivalence, ShorterBlocksMergeInsteadOfGrowingTheRing)
{
    using merlox::LoudnessWindow;
    const double limit = 0.4 * 48000.0;
    LoudnessWindow window;
    window.prepare (limit);
    const auto capacity = window.capacity();
    for (int k = 0; k < 3 * (int) limit; ++k)
    {
        window.push (1.0, 1.0, limit);
        ASSERT_LE (window.totals().samples, limit);
    }
    EXPECT_EQ (window.capacity(), capacity);
}

// The published reading is each block's metrics smoothed into the last one field by field, with
// a restart from the block's value wherever the old one is not finite. This holds the engine's
// record-at-once smoothing to that definition, bit for bit, in short and long blocks, through
// loud, silent (the slower smoothing) and non-finite stretches.
TEST (EngineEquivalence, PublishedReadingIsEachBlockSmoothedFieldByField)
{
    const auto smoothField = [] (float& smoothed, float latest, float keep)
    { smoothed = std::isfinite (smoothed) ? (1.0f - keep) * latest + keep * smoothed : latest; };

    for (const int n : { 64, 512 })
    {
        merlox::test::PreparedEngine engine (48000.0);
        juce::Random random (n);
        double phase = 0.0;
        BlockMetrics expected = engine.smoothed;
        const int blocks = 3 * 48000 / n;
        for (int k = 0; k < blocks; ++k)
        {
            auto block = programmeBlock (2, n, random, phase);
            if (k >= blocks / 3 && k < blocks / 2)
                block.clear();
            if (k == blocks / 2 + 3)
                block.setSample (1, n / 2, std::numeric_limits<float>::quiet_NaN());
            engine.pushAudioBlock (block);

            // The engine smooths with subnormal results flushed to zero, as the whole block runs.
            const juce::ScopedNoDenormals noDenormals;
            const auto& latest = engine.latest;
            const float keep = latest.activity > 0.02f ? 0.965f : 0.98f;
            auto* to = reinterpret_cast<float*> (&expected);
            const auto* from = reinterpret_cast<const float*> (&latest);
            for (size_t f = 0; f < sizeof (BlockMetrics) / sizeof (float); ++f)
            {
                const bool waveform = f >= 20 && f < 20 + kWaveformSlots;
                smoothField (to[f], from[f], waveform ? 0.72f : keep);
            }
            ASSERT_EQ (std::memcmp (&engine.smoothed, &expected, sizeof (BlockMetrics)), 0)
                << "blocks of " << n << ", block " << k;
        }
    }
}
