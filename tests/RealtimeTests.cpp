// Proves that the audio callback, once playback is prepared, allocates nothing, takes no lock
// and makes no system call, at every block size, sample rate and bus layout a host may use. The
// counters (support/CallCounter.h) sit in front of the C library's entry points and check
// themselves in this program too.
#include "TestSettings.h"
#include "TestSignals.h"
#include "processor/PluginProcessor.h"
#include "support/BusLayouts.h"
#include "support/CallCounter.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using merlox::MerloxAudioProcessor;
using merlox::test::CallCounter;

namespace
{
using merlox::test::Buses;

const Buses kLayouts[] = {
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() },
    { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
    { juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled() },
};

// A prepared processor and its input, laid out before counting starts; process() feeds the
// host buffers in turn.
struct PreparedPlugin
{
    PreparedPlugin (double rate, int maximumBlock, const Buses& buses = kLayouts[0])
        : channels (buses.channels())
    {
        EXPECT_TRUE (processor->setBusesLayout (buses.layout())) << buses.name();
        EXPECT_EQ (processor->getTotalNumInputChannels(), channels) << buses.name();
        processor->prepareToPlay (rate, maximumBlock);

        // Eight blocks of a sine, and one with a NaN (which takes the engine's other path).
        merlox::test::SineSource sine (440.0, rate, 0.5f, channels);
        for (int k = 0; k < 8; ++k)
            audio.push_back (sine.next (maximumBlock));
        audio.push_back (merlox::test::makeBlock (channels, maximumBlock,
                                                  [] (int, int i)
                                                  { return i == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; }));
    }

    // Views of the first `size` samples of each block, as a host passes a shorter block.
    std::vector<juce::AudioBuffer<float>> viewsOf (int size)
    {
        std::vector<juce::AudioBuffer<float>> views;
        for (auto& block : audio)
            views.emplace_back (block.getArrayOfWritePointers(), channels, 0, size);
        return views;
    }

    merlox::test::IsolatedSettings settings;
    std::unique_ptr<MerloxAudioProcessor> processor = settings.processor();
    int channels;
    std::vector<juce::AudioBuffer<float>> audio;
    juce::MidiBuffer midi;
};

constexpr double kRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

} // namespace

TEST (Realtime, ProcessBlockIsRealtimeSafeAtEveryRateAndBlockSize)
{
    if (!merlox::test::callsAreCounted())
        GTEST_SKIP() << "the sanitizer owns these entry points";

    // Powers of two and the sizes hosts use besides (odd, prime, 10 ms at common rates), from
    // the smallest the loudness windows are sized for up to the largest.
    const int sizes[] = { 16,  17,  24,   31,   32,   48,   64,   100,  127,  128,  160,  256,  441,
                          480, 512, 1000, 1024, 1536, 2048, 3000, 4096, 4410, 6000, 8000, 8191, 8192 };
    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : kRates)
        for (const int size : sizes)
            for (const auto& buses : kLayouts)
            {
                PreparedPlugin plugin (rate, size, buses);
                auto blocks = plugin.viewsOf (size);
                // Three and a half seconds fill both loudness windows and the range history.
                const int calls = (int) (3.5 * rate / size) + 1;
                CallCounter counter;
                for (int k = 0; k < calls; ++k)
                    plugin.processor->processBlock (blocks[(size_t) k % blocks.size()], plugin.midi);
                EXPECT_EQ (counter.total(), 0)
                    << rate << " Hz, " << size << " samples, " << buses.name() << ": " << counter.describe();
            }
}

TEST (Realtime, BlockSizesThatChangeFromCallToCall)
{
    if (!merlox::test::callsAreCounted())
        GTEST_SKIP() << "the sanitizer owns these entry points";

    // A host prepared for 8192 samples that passes whatever it has: mostly small blocks, some
    // large, in no order.
    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : kRates)
    {
        PreparedPlugin plugin (rate, 8192);
        juce::Random random ((int64_t) rate);
        std::vector<juce::AudioBuffer<float>> blocks;
        double seconds = 0.0;
        while (seconds < 3.5)
        {
            const int size = random.nextInt (4) == 0 ? 16 + random.nextInt (8192 - 15) : 16 + random.nextInt (48);
            blocks.emplace_back (plugin.audio[blocks.size() % plugin.audio.size()].getArrayOfWritePointers(),
                                 plugin.channels, 0, size);
            seconds += size / rate;
        }
        CallCounter counter;
        for (auto& block : blocks)
            plugin.processor->processBlock (block, plugin.midi);
        EXPECT_EQ (counter.total(), 0) << rate << " Hz: " << counter.describe();
    }
}

TEST (Realtime, BlocksShorterThanTheWindowsAreSizedFor)
{
    if (!merlox::test::callsAreCounted())
        GTEST_SKIP() << "the sanitizer owns these entry points";

    // Below 16 samples the loudness windows' rings can fill; they then merge the newest blocks
    // rather than grow, so even these stay free of allocation.
    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : { 22050.0, 192000.0 })
        for (const int size : { 1, 7, 15 })
        {
            PreparedPlugin plugin (rate, size);
            auto blocks = plugin.viewsOf (size);
            // Enough blocks to fill the short-term ring (3 s / 16 samples) twice over.
            const int calls = (int) (2.0 * 3.0 * rate / 16.0) + 100;
            CallCounter counter;
            for (int k = 0; k < calls; ++k)
                plugin.processor->processBlock (blocks[(size_t) k % blocks.size()], plugin.midi);
            EXPECT_EQ (counter.total(), 0) << rate << " Hz, " << size << " samples: " << counter.describe();
        }
}

TEST (Realtime, FollowingTheHostTransport)
{
    if (!merlox::test::callsAreCounted())
        GTEST_SKIP() << "the sanitizer owns these entry points";

    // A play head that starts, stops, locates back and reports nonsense in turn, read by the
    // audio callback in each reset mode.
    struct Head final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        juce::Optional<PositionInfo> info;
    } head;
    juce::ScopedJuceInitialiser_GUI juce;
    for (const int mode : { 0, 1, 2 })
    {
        PreparedPlugin plugin (48000.0, 512);
        plugin.processor->setPlayHead (&head);
        plugin.processor->transportReset = mode;
        auto blocks = plugin.viewsOf (512);
        std::vector<juce::Optional<juce::AudioPlayHead::PositionInfo>> positions;
        for (int k = 0; k < 400; ++k)
        {
            juce::AudioPlayHead::PositionInfo p;
            const int phase = k % 100;
            p.setIsPlaying (phase < 60 || phase >= 70);
            p.setTimeInSeconds (phase == 95 ? -1.0 : (phase < 70 ? phase : phase - 50) * 512.0 / 48000.0);
            positions.push_back (phase == 97 ? juce::Optional<juce::AudioPlayHead::PositionInfo>() : p);
        }
        CallCounter counter;
        for (size_t k = 0; k < positions.size(); ++k)
        {
            head.info = positions[k];
            if (k % 50 == 10)
                plugin.processor->mixAStandard.requestReset();
            plugin.processor->processBlock (blocks[k % blocks.size()], plugin.midi);
        }
        EXPECT_EQ (counter.total(), 0) << "mode " << mode << ": " << counter.describe();
    }
}

TEST (Realtime, StandardMeterOnItsTenMillisecondGridAtEveryRateFrom8To768kHz)
{
    if (!merlox::test::callsAreCounted())
        GTEST_SKIP() << "the sanitizer owns these entry points";

    // The standard meter's 10 ms grid, its 3 s ring of step energies and true peaks, and its
    // eight-times interpolator at the rates the sweeps above leave out, in blocks of 1 to 8192
    // samples that change from call to call: several 10 ms steps in one block, one step over
    // many blocks, and the ring wrapping around.
    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : { 8000.0, 11025.0, 384000.0, 768000.0 })
    {
        PreparedPlugin plugin (rate, 8192);
        juce::Random random ((int64_t) rate + 1);
        std::vector<juce::AudioBuffer<float>> blocks;
        double seconds = 0.0;
        while (seconds < 3.5)
        {
            const int kind = random.nextInt (3);
            const int size = kind == 0 ? 1 + random.nextInt (8192) : kind == 1 ? 1 + random.nextInt (16) : 8192;
            blocks.emplace_back (plugin.audio[blocks.size() % plugin.audio.size()].getArrayOfWritePointers(),
                                 plugin.channels, 0, size);
            seconds += size / rate;
        }
        CallCounter counter;
        for (auto& block : blocks)
            plugin.processor->processBlock (block, plugin.midi);
        EXPECT_EQ (counter.total(), 0) << rate << " Hz: " << counter.describe();
    }
}
