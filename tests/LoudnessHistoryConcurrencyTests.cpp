// The loudness history handed from the audio thread to the window: a writer completing steps
// and resetting as fast as it can, a reader copying meanwhile. Every copy must be one stretch of
// consecutive steps of one pass, never a torn or mixed one. Runs under ThreadSanitizer too.
#include "analysis/LoudnessHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

TEST (Concurrency, LoudnessHistoryCopiesAreWholeStretchesOfOnePass)
{
    merlox::LoudnessHistory history;
    std::atomic<bool> done{ false };
    constexpr int passes = 6;
    constexpr int64_t stepsPerPass = merlox::LoudnessHistory::kCapacity + 5000;

    std::thread writer (
        [&]
        {
            for (int pass = 0; pass < passes; ++pass)
            {
                history.meterReset();
                merlox::StandardLoudnessReading r;
                for (int64_t n = 0; n < stepsPerPass; ++n)
                {
                    // Each field tells the step and the pass it belongs to.
                    r.momentaryLufs = (double) n;
                    r.shortTermLufs = (double) pass;
                    r.integratedLufs = (double) (n + pass);
                    r.truePeakDbtp = -(double) n;
                    history.stepCompleted (r);
                }
            }
            done = true;
        });

    merlox::LoudnessHistoryCopy copy;
    int updates = 0, bad = 0;
    while (!done.load())
    {
        copy.update (history);
        ++updates;
        for (int i = 0; i < copy.size(); ++i)
        {
            const auto& p = copy[i];
            const auto step = (float) (std::llround (copy.secondsOf (i) / 0.1) - 1);
            if (p.momentaryLufs != step || p.integratedLufs != step + p.shortTermLufs || p.truePeakDbtp != -step
                || p.shortTermLufs != copy[0].shortTermLufs)
            {
                ++bad;
                break;
            }
        }
    }
    writer.join();
    EXPECT_EQ (bad, 0) << "after " << updates << " updates";
    EXPECT_GT (updates, 0);
    EXPECT_TRUE (copy.update (history) || copy.size() > 0);
    EXPECT_EQ (copy[copy.size() - 1].shortTermLufs, (float) (passes - 1));
}
