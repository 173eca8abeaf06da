// A decaying tail into silence drives the recursive filters' states down through the subnormal
// range, where they can linger, and where arithmetic is many times slower on many processors
// unless the floating-point unit flushes subnormals to zero. The plug-in must not slow down
// when the music stops.
#include "TestSettings.h"
#include "TestSignals.h"
#include "analysis/Biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
    #define MERLOX_X86_FLAGS 1
#else
    #define MERLOX_X86_FLAGS 0
#endif

// GCC says so with macros, Clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define MERLOX_SANITIZED_BUILD 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define MERLOX_SANITIZED_BUILD 1
    #endif
#endif

#if defined(MERLOX_SANITIZED_BUILD)
    #define MERLOX_TIMING_MEANINGFUL 0
#else
    #define MERLOX_TIMING_MEANINGFUL 1
#endif

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kChannels = 4; // Mix A and Mix B

// Half a second of noise at about -18 dBFS, then the same noise fading by a factor e every
// 15 ms (below the smallest subnormal after about 1.6 s), then silence: six seconds in all.
std::vector<juce::AudioBuffer<float>> tailIntoSilence()
{
    juce::Random random (7);
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int start = 0; start < (int) (6.0 * kRate); start += kBlock)
        blocks.push_back (merlox::test::makeBlock (kChannels, kBlock,
                                                   [&] (int, int i)
                                                   {
                                                       const double t = (start + i) / kRate;
                                                       const double gain =
                                                           t < 0.5 ? 1.0 : std::exp (-(t - 0.5) / 0.015);
                                                       return (float) (gain * 0.25 * (random.nextFloat() - 0.5f));
                                                   }));
    return blocks;
}

std::vector<juce::AudioBuffer<float>> steadyNoise()
{
    juce::Random random (11);
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int k = 0; k < 16; ++k)
        blocks.push_back (merlox::test::makeBlock (kChannels, kBlock,
                                                   [&] (int, int) { return 0.25f * (random.nextFloat() - 0.5f); }));
    return blocks;
}

struct Plugin
{
    Plugin()
    {
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor->setBusesLayout (layout);
        processor->prepareToPlay (kRate, kBlock);
    }

    merlox::test::IsolatedSettings settings;
    std::unique_ptr<merlox::MerloxAudioProcessor> processor = settings.processor();
    juce::MidiBuffer midi;
};

double secondsFor (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    return values[values.size() / 2];
}

#if MERLOX_X86_FLAGS
constexpr unsigned kDenormalOperandFlag = 0x0002;
constexpr unsigned kExceptionFlags = 0x003f;
constexpr unsigned kFlushModes = 0x8040; // flush-to-zero and denormals-are-zero

// The caller's floating-point state as a host thread starts out: subnormals computed in full,
// no exception flag raised yet. Restores the test's own state afterwards.
struct PlainFloatingPoint
{
    PlainFloatingPoint() { _mm_setcsr (saved & ~(kFlushModes | kExceptionFlags)); }
    ~PlainFloatingPoint() { _mm_setcsr (saved); }

    static bool sawSubnormalOperand() { return (_mm_getcsr() & kDenormalOperandFlag) != 0; }
    static unsigned modes() { return _mm_getcsr() & kFlushModes; }

    const unsigned saved = _mm_getcsr();
};
#endif
} // namespace

TEST (Denormals, DecayingTailIntoSilenceCostsNoMoreThanSteadyAudio)
{
    if (!MERLOX_TIMING_MEANINGFUL)
        GTEST_SKIP() << "a sanitizer's own cost hides the arithmetic's";

    juce::ScopedJuceInitialiser_GUI juce;
    Plugin steady, tail;
    auto steadyBlocks = steadyNoise();
    auto tailBlocks = tailIntoSilence();
    for (int k = 0; k < 40; ++k) // caches and branch predictors warm on both
    {
        steady.processor->processBlock (steadyBlocks[(size_t) k % steadyBlocks.size()], steady.midi);
        tail.processor->processBlock (steadyBlocks[(size_t) k % steadyBlocks.size()], tail.midi);
    }

    // The two plug-ins take turns, block by block, so that whatever else the machine does
    // falls on both alike; each stretch of 25 blocks (0.27 s) compares their medians, so a
    // slowdown while the states pass through the subnormal range shows as well as one that
    // lasts.
    constexpr int kStretch = 25;
    std::vector<double> steadyTimes, tailTimes;
    for (size_t k = 0; k < tailBlocks.size(); ++k)
    {
        steadyTimes.push_back (
            secondsFor ([&] { steady.processor->processBlock (steadyBlocks[k % steadyBlocks.size()], steady.midi); }));
        tailTimes.push_back (secondsFor ([&] { tail.processor->processBlock (tailBlocks[k], tail.midi); }));
        if (tailTimes.size() == kStretch)
        {
            const double steadyMedian = median (steadyTimes), tailMedian = median (tailTimes);
            EXPECT_LE (tailMedian, 3.0 * steadyMedian)
                << "blocks " << k + 1 - kStretch << " to " << k << " (" << (k + 1) * kBlock / kRate
                << " s into the tail): " << tailMedian * 1e6 << " us per block against " << steadyMedian * 1e6
                << " us for steady audio";
            steadyTimes.clear();
            tailTimes.clear();
        }
    }
}

#if MERLOX_X86_FLAGS
TEST (Denormals, TheTailDrivesPlainFiltersIntoSubnormals)
{
    // Without flushing, the K-weighting stages on this signal do compute with subnormals: the
    // test below would prove nothing otherwise.
    PlainFloatingPoint plain;
    auto highPass = merlox::designKWeightingHighPass (kRate);
    auto shelf = merlox::designKWeightingShelf (kRate);
    float sink = 0.0f;
    for (const auto& block : tailIntoSilence())
        for (int i = 0; i < kBlock; ++i)
            sink += shelf.process (highPass.process (block.getSample (0, i)));
    EXPECT_TRUE (PlainFloatingPoint::sawSubnormalOperand()) << sink;
}

TEST (Denormals, NoSubnormalReachesTheArithmetic)
{
    // The processor flushes subnormals for the whole callback, and the engine flushes them on
    // its own for callers that do not (the command-line analyser); both give the caller's
    // floating-point modes back as they found them.
    juce::ScopedJuceInitialiser_GUI juce;
    Plugin plugin;
    merlox::test::PreparedEngine engine (kRate);
    const std::pair<const char*, std::function<void (juce::AudioBuffer<float>&)>> callers[] = {
        { "processBlock",
          [&] (juce::AudioBuffer<float>& block) { plugin.processor->processBlock (block, plugin.midi); } },
        { "pushAudioBlock", [&] (juce::AudioBuffer<float>& block) { engine.pushAudioBlock (block); } },
    };
    for (const auto& [name, process] : callers)
    {
        auto blocks = tailIntoSilence();
        PlainFloatingPoint plain;
        for (size_t k = 0; k < blocks.size(); ++k)
        {
            process (blocks[k]);
            if (PlainFloatingPoint::sawSubnormalOperand() || PlainFloatingPoint::modes() != 0)
            {
                ADD_FAILURE() << name << ": block " << k << " (" << (k + 1) * kBlock / kRate << " s) "
                              << (PlainFloatingPoint::modes() != 0 ? "left the flush modes on"
                                                                   : "computed with a subnormal operand");
                break;
            }
        }
    }
}
#endif
