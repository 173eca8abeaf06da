#include "TestSignals.h"
#include "analysis/AnalysisEngine.h"
#include "analysis/TripleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Concurrency, TripleBufferHandsOverWholeValues)
{
    struct Payload
    {
        std::array<int64_t, 256> words{};
    };
    merlox::TripleBuffer<Payload> buffer;
    std::atomic<bool> done{ false };
    constexpr int64_t writes = 200000;

    std::thread writer (
        [&]
        {
            for (int64_t k = 1; k <= writes; ++k)
            {
                buffer.writeSlot().words.fill (k);
                buffer.publish();
            }
            done = true;
        });

    int64_t lastSeen = 0;
    bool torn = false, backwards = false;
    while (!done.load())
    {
        const auto& value = buffer.read();
        const auto first = value.words.front();
        torn |= std::any_of (value.words.begin(), value.words.end(), [first] (int64_t w) { return w != first; });
        backwards |= first < lastSeen;
        lastSeen = first;
    }
    writer.join();

    EXPECT_FALSE (torn);
    EXPECT_FALSE (backwards);
    EXPECT_EQ (buffer.read().words.front(), writes); // the last value always arrives
}

// Each block is a different constant level, which the engine spreads over all 96 waveform
// slots alike: a snapshot mixing two published states would show slots that disagree.
TEST (Concurrency, SnapshotsNeverTearWhileTheAudioThreadPushes)
{
    merlox::AnalysisEngine engine;
    engine.prepare (48000.0);

    std::atomic<bool> done{ false };
    std::thread audio (
        [&]
        {
            juce::Random random (3);
            for (int k = 0; k < 20000; ++k)
            {
                const float level = random.nextFloat() * 0.9f + 0.05f;
                engine.pushAudioBlock (merlox::test::makeBlock (2, 96, [level] (int, int) { return level; }));
            }
            done = true;
        });

    int snapshots = 0, torn = 0, inconsistentCandles = 0;
    while (!done.load())
    {
        const auto s = engine.snapshot();
        ++snapshots;
        for (const float v : s.waveform)
            if (v != s.waveform.front())
            {
                ++torn;
                break;
            }
        inconsistentCandles += s.minuteCandleCount < 0 || s.minuteCandleCount > 10;
    }
    audio.join();

    EXPECT_GT (snapshots, 0);
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (inconsistentCandles, 0);
}
