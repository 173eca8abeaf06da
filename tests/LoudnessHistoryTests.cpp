// The loudness history behind the window's history view: one point per 100 ms step of the
// standard meter, cleared with it, the newest hour kept, and the reader's copy.
#include "TestSignals.h"
#include "analysis/LoudnessHistory.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace merlox;

namespace
{
StandardLoudnessReading readingFor (int64_t step)
{
    StandardLoudnessReading r;
    r.momentaryLufs = (double) step;
    r.shortTermLufs = (double) step + 0.5;
    r.integratedLufs = -(double) step;
    r.truePeakDbtp = (double) (step % 7);
    return r;
}
} // namespace

TEST (LoudnessHistory, OnePointPerStepOfTheMeterClearedWithIt)
{
    StandardLoudnessMeter meter;
    LoudnessHistory history;
    meter.setStepListener (&history);
    meter.prepare (48000.0);
    LoudnessHistoryCopy copy;
    EXPECT_FALSE (copy.update (history));
    EXPECT_EQ (copy.size(), 0);

    test::SineSource tone (1000.0, 48000.0, 0.1f);
    for (const int block : { 4000, 801, 7, 9192, 4800 }) // 18800 samples: three whole steps
    {
        auto audio = tone.next (block);
        meter.process (audio.getArrayOfReadPointers(), 2, block);
    }
    ASSERT_TRUE (copy.update (history));
    ASSERT_EQ (copy.size(), 3);
    EXPECT_DOUBLE_EQ (copy.secondsOf (0), 0.1);
    EXPECT_DOUBLE_EQ (copy.endSeconds(), 0.3);
    EXPECT_FALSE (std::isfinite (copy[0].integratedLufs)) << "no gating block before 400 ms";
    EXPECT_NEAR (copy[2].momentaryLufs, 10.0 * std::log10 (0.75) - 20.0, 0.1) << "three of four steps of the window";
    EXPECT_NEAR (copy[2].truePeakDbtp, -20.0, 0.1);
    EXPECT_FALSE (copy.update (history)) << "nothing new";

    // Up to the end of the fourth step, then ten more: the meter's reading (refreshed every 10 ms)
    // is then the one of the last 100 ms step's end.
    for (const int block : { 400, 4800, 4800, 4800, 4800, 4800, 4800, 4800, 4800, 4800, 4800 })
    {
        auto more = tone.next (block);
        meter.process (more.getArrayOfReadPointers(), 2, block);
    }
    ASSERT_TRUE (copy.update (history));
    ASSERT_EQ (copy.size(), 14);
    EXPECT_FLOAT_EQ (copy[13].momentaryLufs, (float) meter.currentReading().momentaryLufs);
    EXPECT_FLOAT_EQ (copy[13].shortTermLufs, (float) meter.currentReading().shortTermLufs);
    EXPECT_FLOAT_EQ (copy[13].integratedLufs, (float) meter.currentReading().integratedLufs);

    meter.requestReset();
    auto audio = tone.next (4800);
    meter.process (audio.getArrayOfReadPointers(), 2, 4800);
    ASSERT_TRUE (copy.update (history));
    EXPECT_EQ (copy.size(), 1);
    EXPECT_DOUBLE_EQ (copy.secondsOf (0), 0.1);
}

TEST (LoudnessHistory, KeepsTheNewestHour)
{
    LoudnessHistory history;
    LoudnessHistoryCopy copy;
    constexpr int64_t steps = LoudnessHistory::kCapacity + 1234;
    // Read now and then, as a window does, and once after a long time without reading.
    for (int64_t n = 0; n < steps; ++n)
    {
        history.stepCompleted (readingFor (n));
        if (n % 997 == 0 && n < 20000)
            copy.update (history);
    }
    ASSERT_TRUE (copy.update (history));
    EXPECT_GE (copy.size(), LoudnessHistory::kCapacity - 1);
    EXPECT_GE (copy.endSeconds() - copy.secondsOf (0) + LoudnessHistory::kStepSeconds, 3599.8) << "an hour";
    for (int i = 0; i < copy.size(); ++i)
    {
        const auto step = (int64_t) std::llround (copy.secondsOf (i) / LoudnessHistory::kStepSeconds) - 1;
        ASSERT_EQ (copy[i].momentaryLufs, (float) step) << i;
        ASSERT_EQ (copy[i].integratedLufs, (float) -step) << i;
    }
    EXPECT_EQ (copy[copy.size() - 1].momentaryLufs, (float) (steps - 1));

    history.meterReset();
    EXPECT_TRUE (copy.update (history));
    EXPECT_EQ (copy.size(), 0);
}
