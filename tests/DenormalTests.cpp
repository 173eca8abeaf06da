// A decaying tail into silence drives the recursive filters' states down through the subnormal
// range, where they can linger, and where arithmetic is many times slower on many processors
// unless the floating-point unit flushes subnormals to zero. The plug-in must not slow down
// when the music stops. The floating-point unit's own flags show whether any arithmetic saw a
// subnormal, which holds however busy the machine is; what the flushing saves in time is
// measured by the benchmarks (bench/DenormalBenchmarks.cpp).
#include "TestSettings.h"
#include "TestSignals.h"
#include "analysis/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// The flags are read where the processor has them: x86's MXCSR.
#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>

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
} // namespace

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
