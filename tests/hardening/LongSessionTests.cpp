// Three hours of audio at 48 kHz through one engine, in large blocks and faster than real time:
// the minute candles roll over exactly as the rules say, the loudness sums (integrated,
// momentary and short-term) agree with a double-precision recomputation from the blocks'
// loudness after hundreds of thousands of blocks, and the engine never allocates, locks or
// calls the system, so nothing it holds can grow. The program puts the counters of
// support/CallCounter.h in front of malloc and friends, and checks that they count.
#include "TestSignals.h"
#include "support/CallCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

namespace merlox::test
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 4096;
// A minute closes with the block that reaches 60 s of samples and the count starts again from
// zero, so with these blocks every minute is exactly this many blocks long.
constexpr int kBlocksPerMinute = (int) ((60.0 * kRate + kBlock - 1) / kBlock);
constexpr long kBlocks = (long) ((3.0 * 3600.0 * kRate + kBlock - 1) / kBlock);

// The level of each minute in turn: loud, quiet, silent (gated out of the integrated
// loudness) and in between.
constexpr float kMinuteAmplitudes[] = { 0.25f, 0.05f, 0.0f, 0.5f, 0.1f, 0.008f, 0.3f };

// The block's energy from its loudness. The loudness of a block floors at a mean square of
// 1e-9 (-90.7 LUFS); a block there is taken as silent.
double energyOf (float blockLufs)
{
    return blockLufs < -90.0f ? 0.0 : std::pow (10.0, ((double) blockLufs + 0.691) / 10.0) * kBlock;
}

double lufsOf (double energy, double samples)
{
    return 10.0 * std::log10 (std::max (energy / samples, 1e-9)) - 0.691;
}

struct Candle
{
    float open = 0, high = 0, low = 0, close = 0;
    bool started = false;

    void add (float v)
    {
        if (!started)
            open = high = low = v;
        high = std::max (high, v);
        low = std::min (low, v);
        close = v;
        started = true;
    }
};

void expectCandle (const SessionCandle& got, const Candle& want)
{
    EXPECT_EQ (got.open, want.open);
    EXPECT_EQ (got.high, want.high);
    EXPECT_EQ (got.low, want.low);
    EXPECT_EQ (got.close, want.close);
}
} // namespace

TEST (LongSession, ThreeHoursAt48kHz)
{
    PreparedEngine engine (kRate);

    // A 1.5 kHz tone repeats every 32 samples, so every block of it is the same block.
    juce::AudioBuffer<float> unit (2, kBlock), block (2, kBlock);
    for (int i = 0; i < kBlock; ++i)
        for (int ch = 0; ch < 2; ++ch)
            unit.setSample (ch, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * i / kRate));

    double integratedEnergy = 0.0, integratedSamples = 0.0;
    std::deque<double> recent; // the last block energies, newest last
    Candle session, minute;
    int32_t expectedCount = 0;
    long worstSums = 0, rollOverFaults = 0;
    float amplitude = -1.0f;

    long calls = 0;
    std::string firstCalls;
    for (long b = 0; b < kBlocks; ++b)
    {
        const int minuteIndex = (int) (b / kBlocksPerMinute);
        const float wanted = kMinuteAmplitudes[(size_t) minuteIndex % std::size (kMinuteAmplitudes)];
        if (wanted != amplitude)
        {
            amplitude = wanted;
            block.makeCopyOf (unit);
            block.applyGain (amplitude);
        }

        {
            const CallCounter counter;
            engine.pushAudioBlock (block);
            if (counter.total() != 0 && firstCalls.empty())
                firstCalls = "block " + std::to_string (b) + ": " + counter.describe();
            calls += counter.total();
        }

        const auto& m = engine.latest;
        const double energy = energyOf (m.blockLufs);
        if (m.blockLufs > -70.0f)
        {
            integratedEnergy += energy;
            integratedSamples += kBlock;
        }
        recent.push_back (energy);
        if (recent.size() > 64)
            recent.pop_front();

        // 400 ms hold 4 whole blocks of 4096 samples, 3 s hold 35.
        auto windowLufs = [&] (size_t blocks)
        {
            double sum = 0.0;
            const auto n = std::min (blocks, recent.size());
            for (size_t k = recent.size() - n; k < recent.size(); ++k)
                sum += recent[k];
            return lufsOf (sum, (double) n * kBlock);
        };
        const bool sumsAgree = std::abs (m.integratedLufs - lufsOf (integratedEnergy, integratedSamples)) < 0.01
                               && std::abs (m.momentaryLufs - windowLufs (4)) < 0.01
                               && std::abs (m.shortTermLufs - windowLufs (35)) < 0.01;
        worstSums += sumsAgree ? 0 : 1;

        const float level = std::clamp (m.candleLevel, 0.0f, 1.0f);
        session.add (level);
        minute.add (level);
        if (m.activity > 0.02f)
            expectedCount = std::max (expectedCount, 1);

        const bool minuteEnds = (b + 1) % kBlocksPerMinute == 0;
        if (minuteEnds)
        {
            expectedCount = std::min (expectedCount, kCandleSlots - 1) + 1;
            const auto closed = engine.minuteCandles[(size_t) (minuteIndex % kCandleSlots)];
            const bool rolledOver = engine.minuteWriteIndex == (minuteIndex + 1) % kCandleSlots && !closed.started
                                    && closed.open == minute.open && closed.high == minute.high
                                    && closed.low == minute.low && closed.close == minute.close;
            rollOverFaults += rolledOver ? 0 : 1;
            minute = {};
        }
        else
        {
            // The minute in progress, including a slot reused after ten minutes, holds only
            // this minute's blocks.
            const auto& current = engine.minuteCandles[(size_t) (minuteIndex % kCandleSlots)];
            const bool inStep = engine.minuteWriteIndex == minuteIndex % kCandleSlots && current.started
                                && current.open == minute.open && current.high == minute.high
                                && current.low == minute.low && current.close == minute.close;
            rollOverFaults += inStep ? 0 : 1;
        }
        ASSERT_EQ (engine.minuteCandleCount, expectedCount) << "block " << b;
    }

    EXPECT_EQ (calls, 0) << firstCalls;
    EXPECT_EQ (worstSums, 0);
    EXPECT_EQ (rollOverFaults, 0);
    EXPECT_EQ (engine.minuteCandleCount, kCandleSlots);
    expectCandle (engine.sessionCandle, session);

    // The snapshot shows the same three hours.
    const auto snapshot = engine.snapshot();
    EXPECT_NEAR (snapshot.integratedLufs, lufsOf (integratedEnergy, integratedSamples), 0.01);
    EXPECT_EQ (snapshot.minuteCandleCount, kCandleSlots);
}

} // namespace merlox::test
