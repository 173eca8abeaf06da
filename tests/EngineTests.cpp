#include "TestSignals.h"
#include "analysis/AnalysisEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using merlox::AnalysisEngine;
using merlox::BlockMetrics;
using merlox::test::makeBlock;
using merlox::test::PreparedEngine;
using merlox::test::silence;
using merlox::test::SineSource;

namespace
{
bool sameMetrics (const BlockMetrics& a, const BlockMetrics& b)
{
    return std::memcmp (&a, &b, sizeof (BlockMetrics)) == 0;
}
} // namespace

TEST (AnalysisEngine, EmptyBlocksChangeNothing)
{
    PreparedEngine engine;
    SineSource sine (440.0, 48000.0, 0.5f);
    engine.pushAudioBlock (sine.next (512));
    const auto latest = engine.latest;
    const auto smoothed = engine.smoothed;
    const auto candle = engine.sessionCandle;

    for (const auto& [channels, samples] : { std::pair{ 0, 512 }, std::pair{ 2, 0 }, std::pair{ 0, 0 } })
        engine.pushAudioBlock (juce::AudioBuffer<float> (channels, samples));

    EXPECT_TRUE (sameMetrics (latest, engine.latest));
    EXPECT_TRUE (sameMetrics (smoothed, engine.smoothed));
    EXPECT_EQ (candle, engine.sessionCandle);
}

TEST (AnalysisEngine, DigitalSilenceReadsTheFloors)
{
    PreparedEngine engine;
    for (int k = 0; k < 5; ++k)
        engine.pushAudioBlock (silence (2, 512));

    const auto& m = engine.latest;
    EXPECT_NEAR (m.samplePeakDbfs, -90.006f, 1e-3f);
    EXPECT_NEAR (m.truePeakDbtp, -90.006f, 1e-3f);
    EXPECT_NEAR (m.blockLufs, -90.691f, 1e-3f);
    EXPECT_NEAR (m.crestDb, 0.685f, 1e-3f);
    for (const float v : { m.stereoWidth, m.correlation, m.spectralTilt, m.punch, m.candleLevel, m.activity })
        EXPECT_EQ (v, 0.0f);
    for (const float band : m.bandEnergy)
        EXPECT_EQ (band, 0.0f);
}

TEST (AnalysisEngine, MonoBusReadsNarrowAndCorrelated)
{
    PreparedEngine engine;
    SineSource sine (1000.0, 48000.0, 0.3f, 1);
    for (int k = 0; k < 3; ++k)
        engine.pushAudioBlock (sine.next (512));

    EXPECT_EQ (engine.latest.stereoWidth, 0.0f);
    EXPECT_NEAR (engine.latest.correlation, 1.0f, 1e-6f);
}

TEST (AnalysisEngine, PeaksFollowTheSamples)
{
    PreparedEngine engine;
    engine.pushAudioBlock (makeBlock (2, 64, [] (int ch, int i) { return (ch == 1 && i == 10) ? -1.0f : 0.1f; }));
    EXPECT_FLOAT_EQ (engine.latest.samplePeakDbfs, 0.0f);
    EXPECT_LE (engine.latest.truePeakDbtp, 0.0f);

    // The first sample of a block is interpolated from the last one of the block before: from
    // 0.8 to 0.25 the quarter point 0.6625 is the block's interpolated peak, above its sample
    // peak and below the previous sample.
    engine.pushAudioBlock (makeBlock (2, 64, [] (int, int i) { return i == 63 ? 0.8f : 0.0f; }));
    engine.pushAudioBlock (makeBlock (2, 64, [] (int, int) { return 0.25f; }));
    EXPECT_NEAR (engine.latest.samplePeakDbfs, 20.0f * std::log10 (0.25f), 1e-4f);
    EXPECT_NEAR (engine.latest.truePeakDbtp, 20.0f * std::log10 (0.6625f), 1e-4f);
}

TEST (AnalysisEngine, ShortBlocksLeaveWaveformSlotsEmpty)
{
    struct Case
    {
        int samples;
        int period; // every period-th slot holds a sample
    };

    for (const auto c : { Case{ 48, 2 }, Case{ 32, 3 }, Case{ 96, 1 } })
    {
        PreparedEngine engine;
        engine.pushAudioBlock (makeBlock (2, c.samples, [] (int, int) { return 0.5f; }));
        for (int s = 0; s < merlox::kWaveformSlots; ++s)
            EXPECT_FLOAT_EQ (engine.latest.waveform[(size_t) s], s % c.period == 0 ? 0.5f : 0.0f)
                << c.samples << " samples, slot " << s;
    }
}

TEST (AnalysisEngine, SmoothingTimeConstants)
{
    PreparedEngine engine;
    auto inPhase = [] (int, int i) { return 0.5f * std::sin (0.05f * (float) i); };
    auto antiPhase = [] (int ch, int i) { return (ch == 0 ? 0.5f : -0.5f) * std::sin (0.05f * (float) i); };

    for (int k = 0; k < 400; ++k)
        engine.pushAudioBlock (makeBlock (2, 512, inPhase));
    ASSERT_NEAR (engine.smoothed.stereoWidth, 0.0f, 1e-6f);

    // With signal, a step reaches about 63 % after 28 blocks of 512 samples (0.3 s at 48 kHz).
    for (int k = 0; k < 28; ++k)
        engine.pushAudioBlock (makeBlock (2, 512, antiPhase));
    EXPECT_NEAR (engine.smoothed.stereoWidth, 1.0f - std::pow (0.965f, 28.0f), 1e-3f);

    // Without signal, each block keeps 0.98 of the smoothed value (after the filters' tail).
    for (int k = 0; k < 3; ++k)
        engine.pushAudioBlock (silence (2, 512));
    const float before = engine.smoothed.stereoWidth;
    engine.pushAudioBlock (silence (2, 512));
    EXPECT_NEAR (engine.smoothed.stereoWidth, 0.98f * before, 1e-6f);
}

TEST (AnalysisEngine, MinuteCandlesRollOverAtSixtySecondsOfAudio)
{
    constexpr double rate = 44100.0;
    PreparedEngine engine (rate);
    SineSource sine (220.0, rate, 0.5f);
    const auto second = sine.next (44100);

    for (int s = 0; s < 59; ++s)
        engine.pushAudioBlock (second);
    engine.pushAudioBlock (makeBlock (2, 44099, [&] (int ch, int i) { return second.getSample (ch, i); }));
    EXPECT_EQ (engine.minuteWriteIndex, 0);
    EXPECT_EQ (engine.minuteCandleCount, 1);

    // The block in which the count reaches 2,646,000 closes the minute.
    engine.pushAudioBlock (makeBlock (2, 1, [] (int, int) { return 0.5f; }));
    EXPECT_EQ (engine.minuteWriteIndex, 1);
    EXPECT_EQ (engine.minuteCandleCount, 2);
    EXPECT_FALSE (engine.minuteCandles[0].started);

    for (int s = 0; s < 60 * 10; ++s)
        engine.pushAudioBlock (second);
    EXPECT_EQ (engine.minuteWriteIndex, 1); // the eleventh minute took slot 0 and closed it
    EXPECT_EQ (engine.minuteCandleCount, 10);

    const auto snap = engine.snapshot();
    EXPECT_EQ (snap.minuteCandleCount, 10);
    EXPECT_FLOAT_EQ (snap.minuteClose[9], engine.minuteCandles[1].close); // minute in progress is last
}

TEST (AnalysisEngine, SessionCandleSpansTheSession)
{
    PreparedEngine engine;
    SineSource loud (440.0, 48000.0, 0.9f), quiet (440.0, 48000.0, 0.01f);
    for (int k = 0; k < 20; ++k)
        engine.pushAudioBlock (loud.next (512));
    for (int k = 0; k < 20; ++k)
        engine.pushAudioBlock (quiet.next (512));

    const auto& c = engine.sessionCandle;
    EXPECT_TRUE (c.started);
    EXPECT_GT (c.high, c.close);
    EXPECT_LE (c.low, c.close);

    engine.resetMeasurements();
    EXPECT_FALSE (engine.sessionCandle.started);
    EXPECT_EQ (engine.minuteCandleCount, 0);
}

TEST (AnalysisEngine, NonFiniteBlocksAddNoLevelButKeepTheMinuteClock)
{
    // A spoiled block (NaN or infinity in it) gives no level to any candle, but its samples are
    // pushed audio like any other and count towards the minute. Over two and a half minutes at
    // 48 kHz in blocks of 0.1 s, one block in 37 is spoiled, among them the very first and the
    // ones that close the first two minutes.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 4800;
    constexpr int blocksPerMinute = 600;
    PreparedEngine engine (rate);
    SineSource sine (330.0, rate, 0.3f);

    struct Candle
    {
        float open = 0, high = 0, low = 0, close = 0;
        bool started = false;

        void add (float v)
        {
            open = started ? open : v;
            high = started ? std::max (high, v) : v;
            low = started ? std::min (low, v) : v;
            close = v;
            started = true;
        }
        bool sameAs (const merlox::SessionCandle& c) const
        {
            return c.open == open && c.high == high && c.low == low && c.close == close;
        }
    };
    Candle session, minute;
    int32_t expectedCount = 0;
    int spoiled = 0;
    for (int b = 0; b < 1500; ++b)
    {
        SCOPED_TRACE (testing::Message() << "block " << b);
        const bool bad = b % 37 == 0 || b == blocksPerMinute - 1 || b == 2 * blocksPerMinute - 1;
        auto block = sine.next (blockSize);
        block.applyGain (0.2f + 0.8f * (float) ((b * 7) % 10) / 10.0f); // levels that move
        if (bad)
        {
            block.setSample (b % 2, 100,
                             b % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                        : std::numeric_limits<float>::infinity());
            ++spoiled;
        }
        engine.pushAudioBlock (block);

        if (!bad)
        {
            ASSERT_TRUE (std::isfinite (engine.latest.candleLevel));
            const float level = std::clamp (engine.latest.candleLevel, 0.0f, 1.0f);
            session.add (level);
            minute.add (level);
            if (engine.latest.activity > 0.02f)
                expectedCount = std::max (expectedCount, 1);
        }

        const int minutesClosed = (b + 1) / blocksPerMinute;
        ASSERT_EQ (engine.minuteWriteIndex, minutesClosed % merlox::kCandleSlots);
        if ((b + 1) % blocksPerMinute == 0)
        {
            expectedCount = std::min (expectedCount, merlox::kCandleSlots - 1) + 1;
            const auto& closed = engine.minuteCandles[(size_t) ((minutesClosed - 1) % merlox::kCandleSlots)];
            EXPECT_FALSE (closed.started);
            EXPECT_TRUE (minute.sameAs (closed));
            minute = {};
        }
        else
        {
            EXPECT_TRUE (minute.sameAs (engine.minuteCandles[(size_t) engine.minuteWriteIndex]));
        }
        ASSERT_EQ (engine.minuteCandleCount, expectedCount);
        ASSERT_TRUE (session.sameAs (engine.sessionCandle));
    }
    EXPECT_EQ (spoiled, 43);
    EXPECT_EQ (engine.minuteCandleCount, 3);

    const auto snap = engine.snapshot();
    EXPECT_EQ (snap.minuteCandleCount, 3);
    for (int k = 0; k < merlox::kCandleSlots; ++k)
        for (const float v : { snap.minuteOpen[(size_t) k], snap.minuteHigh[(size_t) k], snap.minuteLow[(size_t) k],
                               snap.minuteClose[(size_t) k] })
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << "minute entry " << k << ": " << v;
}
