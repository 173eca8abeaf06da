#include "TestSignals.h"
#include "analysis/AnalysisEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

using merlox::AnalysisEngine;
using merlox::test::makeBlock;
using merlox::test::PreparedEngine;
using merlox::test::silence;
using merlox::test::SineSource;

TEST (Loudness, SilenceAfterReset)
{
    PreparedEngine engine;
    engine.pushAudioBlock (silence (2, 512));
    const auto& m = engine.latest;
    EXPECT_NEAR (m.blockLufs, -90.691f, 1e-4f);
    EXPECT_NEAR (m.momentaryLufs, -90.691f, 1e-4f);
    EXPECT_NEAR (m.shortTermLufs, -90.691f, 1e-4f);
    EXPECT_EQ (m.integratedLufs, -90.0f); // no silent block passes the gate
    EXPECT_EQ (m.lra, 0.0f);
}

TEST (Loudness, FullScaleSineAt997HzReadsTheChannelMean)
{
    PreparedEngine engine;
    SineSource sine (997.0, 48000.0, 1.0f);
    for (int k = 0; k < 400; ++k) // 4.3 s: both windows full
        engine.pushAudioBlock (sine.next (512));

    // BS.1770 gives 0.0 LUFS for the channel sum; the channel mean is 3.01 dB lower and the
    // designed filters add about -0.26 dB at this frequency.
    for (const float lufs : { engine.latest.momentaryLufs, engine.latest.shortTermLufs, engine.latest.integratedLufs })
        EXPECT_NEAR (lufs, -3.27f, 0.02f);
}

TEST (Loudness, OverlongBlockEmptiesTheMomentaryWindowOnly)
{
    PreparedEngine engine;
    SineSource sine (1000.0, 48000.0, 0.5f);
    engine.pushAudioBlock (sine.next (20000)); // momentary limit is 19,200 samples at 48 kHz
    EXPECT_EQ (engine.latest.momentaryLufs, -90.0f);
    EXPECT_GT (engine.latest.shortTermLufs, -20.0f);
    EXPECT_NEAR (engine.latest.shortTermLufs, engine.latest.blockLufs, 1e-3f);
}

TEST (Loudness, WindowsHoldWholeBlocksUpToTheirLimits)
{
    // 19,200 samples fit 37.5 blocks of 512: after a loud block, the quiet blocks push it out
    // once 37 more have arrived (total 19,456 > 19,200).
    PreparedEngine engine;
    SineSource loud (1000.0, 48000.0, 1.0f);
    engine.pushAudioBlock (loud.next (512));
    for (int k = 0; k < 36; ++k)
        engine.pushAudioBlock (silence (2, 512));
    const float withLoudBlock = engine.latest.momentaryLufs;
    EXPECT_GT (withLoudBlock, -40.0f);
    engine.pushAudioBlock (silence (2, 512));
    // What is left is the filters' short tail after the loud block.
    EXPECT_LT (engine.latest.momentaryLufs, withLoudBlock - 25.0f);
}

TEST (Loudness, LoudnessRangeNeedsHistory)
{
    PreparedEngine engine;
    SineSource sine (1000.0, 48000.0, 0.5f);
    float amplitude = 0.05f;
    for (int k = 0; k < 3; ++k)
    {
        auto block = sine.next (4800);
        block.applyGain (amplitude *= 3.0f);
        engine.pushAudioBlock (block);
        EXPECT_EQ (engine.latest.lra, 0.0f) << "block " << k;
    }
    engine.pushAudioBlock (sine.next (4800));
    EXPECT_GT (engine.latest.lra, 0.0f);

    // Fewer than four values above -70 LUFS give no range.
    PreparedEngine quiet;
    for (int k = 0; k < 8; ++k)
        quiet.pushAudioBlock (k < 5 ? silence (2, 4800) : sine.next (4800));
    EXPECT_EQ (quiet.latest.lra, 0.0f);
}

TEST (Loudness, SilenceDoesNotDiluteTheIntegratedReading)
{
    PreparedEngine engine;
    SineSource sine (1000.0, 48000.0, 0.5f);
    for (int k = 0; k < 100; ++k)
        engine.pushAudioBlock (sine.next (512));
    for (int k = 0; k < 2; ++k) // the filters' tail
        engine.pushAudioBlock (silence (2, 512));
    const float integrated = engine.latest.integratedLufs;
    for (int k = 0; k < 1000; ++k)
        engine.pushAudioBlock (silence (2, 512));
    EXPECT_FLOAT_EQ (engine.latest.integratedLufs, integrated);
}

TEST (Loudness, RatesOutsideTheRangeAreTakenSafely)
{
    AnalysisEngine engine;
    for (const double rate : { 0.0, -48000.0 })
    {
        engine.prepare (rate);
        EXPECT_EQ (engine.getSampleRate(), 44100.0);
    }

    const auto low = merlox::designKWeightingHighPass (500.0);
    const auto floor = merlox::designKWeightingHighPass (1000.0);
    EXPECT_EQ (low.b0, floor.b0);
    EXPECT_EQ (low.a1, floor.a1);
    EXPECT_EQ (merlox::designKWeightingShelf (10.0).a2, merlox::designKWeightingShelf (1000.0).a2);

    // Far below audio rates the designed shelf is unstable; the engine must still survive it.
    engine.prepare (500.0);
    SineSource sine (100.0, 500.0, 0.5f);
    for (int k = 0; k < 10; ++k)
        engine.pushAudioBlock (sine.next (64));
    EXPECT_FALSE (engine.snapshot().statusTitle.empty());
}

TEST (Loudness, NonFiniteAudioIsReportedThenForgotten)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    for (const float bad : { nan, inf, -inf, 3.0e38f, 1.0e20f })
    {
        PreparedEngine engine;
        PreparedEngine clean;
        SineSource sine (440.0, 48000.0, 0.5f);
        for (int k = 0; k < 50; ++k)
        {
            const auto block = sine.next (512);
            engine.pushAudioBlock (block);
            clean.pushAudioBlock (block);
        }

        engine.pushAudioBlock (makeBlock (2, 512, [bad] (int ch, int i) { return ch == 0 && i == 100 ? bad : 0.1f; }));
        auto snap = engine.snapshot();
        EXPECT_FALSE (snap.valuesValid) << bad;
        EXPECT_EQ (snap.statusTitle, "Metrics invalid");

        for (int k = 0; k < 200; ++k)
        {
            const auto block = sine.next (512);
            engine.pushAudioBlock (block);
            clean.pushAudioBlock (block);
        }
        snap = engine.snapshot();
        EXPECT_TRUE (snap.valuesValid) << bad;
        EXPECT_NE (snap.statusTitle, "Metrics invalid");
        // The spoiled block never entered the integrated sums; what is left is the click of the
        // filters restarting from silence.
        EXPECT_NEAR (snap.integratedLufs, clean.snapshot().integratedLufs, 0.05f) << bad;
        EXPECT_NEAR (snap.shortTermLufs, clean.snapshot().shortTermLufs, 0.05f) << bad;
        for (const float v : { snap.blockLufs, snap.momentaryLufs, snap.lra, snap.liveCandleOpen, snap.liveCandleHigh,
                               snap.liveCandleLow, snap.liveCandleClose, snap.bandEnergy[0], snap.waveform[0] })
            EXPECT_TRUE (std::isfinite (v)) << bad;
    }
}

TEST (Loudness, RangeIsTheSpreadOfTheLastSixtyFourShortTermValues)
{
    // Blocks of changing length and level, with silent stretches long enough to take the
    // short-term reading under the -70 LUFS gate, over about 2,000 blocks: the 64-entry history
    // wraps some thirty times. After every block the range must equal the 10 % and 95 % picks of
    // a plain sort of the gated values among the last 64 short-term readings.
    PreparedEngine engine;
    juce::Random random (2024);
    std::deque<float> history; // the last 64 short-term values, newest last
    float levelDb = -20.0f;
    int silentBlocksLeft = 0, checked = 0, nonZero = 0, gatedOut = 0;
    for (int block = 0; block < 2000; ++block)
    {
        if (silentBlocksLeft == 0 && random.nextInt (150) == 0)
            silentBlocksLeft = 60 + random.nextInt (40); // 4-8 s of silence
        levelDb = std::clamp (levelDb + 3.0f * (random.nextFloat() - 0.5f), -55.0f, -3.0f);
        const float gain = silentBlocksLeft > 0 ? 0.0f : juce::Decibels::decibelsToGain (levelDb);
        silentBlocksLeft = std::max (silentBlocksLeft - 1, 0);
        const int samples = 256 + random.nextInt (4800);
        engine.pushAudioBlock (makeBlock (2, samples, [&] (int, int) { return gain * (random.nextFloat() - 0.5f); }));

        const std::size_t countBefore = history.size();
        history.push_back (engine.latest.shortTermLufs);
        if (history.size() > 64)
            history.pop_front();

        std::vector<float> gated;
        for (const float v : history)
            if (v > -70.0f)
                gated.push_back (v);
        gatedOut += (int) (history.size() - gated.size());
        float expected = 0.0f;
        if (countBefore >= 3 && gated.size() >= 4)
        {
            std::sort (gated.begin(), gated.end());
            const auto m = (double) gated.size();
            const double low = gated[(std::size_t) std::floor ((m - 1.0) * 0.10)];
            const double high = gated[(std::size_t) std::floor ((m - 1.0) * 0.95)];
            expected = (float) std::max (high - low, 0.0);
        }
        ASSERT_EQ (engine.latest.lra, expected) << "block " << block << ", " << gated.size() << " gated values";
        ++checked;
        nonZero += expected > 0.0f ? 1 : 0;
    }
    // The run went through every case: a range over full histories, and values under the gate.
    EXPECT_GT (nonZero, 1500);
    EXPECT_GT (gatedOut, 1000);
    EXPECT_EQ (checked, 2000);
}
