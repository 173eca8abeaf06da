#include "TestSettings.h"
#include "TestSignals.h"
#include "processor/PluginProcessor.h"
#include "support/BusLayouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

using merlox::MerloxAudioProcessor;
using merlox::test::SineSource;

namespace
{
using Set = juce::AudioChannelSet;

void processBlocks (MerloxAudioProcessor& p, int count, int numChannels = 2)
{
    SineSource sine (440.0, 48000.0, 0.5f, numChannels);
    juce::MidiBuffer midi;
    for (int k = 0; k < count; ++k)
    {
        auto block = sine.next (512);
        p.processBlock (block, midi);
    }
}
class ProcessorTest : public ::testing::Test
{
protected:
    merlox::test::IsolatedSettings isolated;
};
} // namespace

TEST_F (ProcessorTest, IdentityAndDefaults)
{
    auto owner = isolated.processor();
    auto& p = *owner;
    EXPECT_EQ (p.getName(), "Merlox");
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Mix A");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Mix B");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (p.mode.load(), 0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);

    auto* param = p.parameters.getParameter ("session_initialized");
    ASSERT_NE (param, nullptr);
    EXPECT_EQ (param->getName (64), "Session Initialized");
    EXPECT_EQ (param->getDefaultValue(), 0.0f);
    EXPECT_EQ (p.getParameters().size(), 1);
    EXPECT_EQ (p.parameters.state.getType().toString(), "MERLOX_PARAMETERS");
}

TEST_F (ProcessorTest, LayoutRules)
{
    auto owner = isolated.processor();
    for (const auto& rule : merlox::test::kLayoutRules)
        EXPECT_EQ (owner->checkBusesLayoutSupported (rule.layout()), rule.accepted) << rule.name();
}

TEST_F (ProcessorTest, DisabledSidechainKeepsMixBIdle)
{
    auto owner = isolated.processor();
    auto& p = *owner;
    p.prepareToPlay (48000.0, 512);
    processBlocks (p, 50);

    EXPECT_TRUE (p.mixAEngine.snapshot().hasSignal);
    const auto b = p.mixBEngine.snapshot();
    EXPECT_FALSE (b.hasSignal);
    EXPECT_EQ (b.statusTitle, "Signal idle");
    EXPECT_EQ (b.integratedLufs, -90.0f);
}

TEST_F (ProcessorTest, EnabledSidechainFeedsMixB)
{
    auto owner = isolated.processor();
    auto& p = *owner;
    ASSERT_TRUE (p.setBusesLayout (merlox::test::Buses{ Set::stereo(), Set::stereo() }.layout()));
    p.prepareToPlay (48000.0, 512);
    processBlocks (p, 50, 4);
    EXPECT_TRUE (p.mixBEngine.snapshot().hasSignal);
}

TEST_F (ProcessorTest, ReleaseKeepsMixAMeasuring)
{
    auto owner = isolated.processor();
    auto& p = *owner;
    ASSERT_TRUE (p.setBusesLayout (merlox::test::Buses{ Set::stereo(), Set::stereo() }.layout()));
    p.prepareToPlay (48000.0, 512);
    processBlocks (p, 100, 4);
    const float integrated = p.mixAEngine.snapshot().integratedLufs;
    const float sessionHigh = p.mixAEngine.sessionCandle.high;

    p.releaseResources();
    EXPECT_FALSE (p.mixBEngine.snapshot().hasSignal);
    EXPECT_TRUE (p.mixAEngine.sessionCandle.started);
    EXPECT_EQ (p.mixAEngine.sessionCandle.high, sessionHigh);

    // The smoothed reading goes on converging instead of restarting from -90.
    processBlocks (p, 10, 4);
    EXPECT_GT (p.mixAEngine.snapshot().integratedLufs, integrated);
    EXPECT_TRUE (p.mixAEngine.sessionCandle.started);
}

TEST_F (ProcessorTest, PassesAudioThroughUntouched)
{
    auto owner = isolated.processor();
    auto& p = *owner;
    p.prepareToPlay (44100.0, 4096);
    juce::Random random (7);
    juce::MidiBuffer midi;
    for (const int n : { 0, 1, 7, 64, 512, 4096 })
    {
        juce::AudioBuffer<float> block (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> original (block);
        p.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (
                std::memcmp (block.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * (size_t) n), 0)
                << n;
    }
}

TEST_F (ProcessorTest, EveryAcceptedLayoutMeasuresEachBusFromItsOwnChannels)
{
    // Each bus plays a signal of its own on each channel: Mix A a 440 Hz sine at two levels,
    // Mix B a 1 kHz sine in anti-phase. Each engine must read exactly what an engine fed its bus
    // alone reads (a mono bus measured as identical channels), and the audio passes untouched.
    for (const auto& buses : merlox::test::kAcceptedBuses)
    {
        SCOPED_TRACE (buses.name());
        auto owner = isolated.processor();
        auto& p = *owner;
        ASSERT_TRUE (p.setBusesLayout (buses.layout()));
        p.prepareToPlay (48000.0, 512);
        const int mainChannels = buses.main.size(), sideChannels = buses.sidechain.size();
        ASSERT_EQ (p.getTotalNumInputChannels(), mainChannels + sideChannels);

        merlox::test::PreparedEngine busA, busB;
        juce::MidiBuffer midi;
        for (int k = 0; k < 200; ++k)
        {
            auto signal = [k] (double frequency, float gain)
            {
                return [=] (int, int i) {
                    return gain
                           * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (k * 512 + i)
                                               / 48000.0);
                };
            };
            const auto a = merlox::test::makeBlock (
                mainChannels, 512, [&] (int ch, int i) { return signal (440.0, ch == 0 ? 0.5f : 0.2f) (ch, i); });
            const auto b = merlox::test::makeBlock (
                sideChannels, 512, [&] (int ch, int i) { return signal (1000.0, ch == 0 ? 0.1f : -0.1f) (ch, i); });
            juce::AudioBuffer<float> host (mainChannels + sideChannels, 512);
            for (int ch = 0; ch < mainChannels; ++ch)
                host.copyFrom (ch, 0, a, ch, 0, 512);
            for (int ch = 0; ch < sideChannels; ++ch)
                host.copyFrom (mainChannels + ch, 0, b, ch, 0, 512);
            const juce::AudioBuffer<float> input (host);

            p.processBlock (host, midi);
            busA.pushAudioBlock (a);
            if (sideChannels > 0)
                busB.pushAudioBlock (b);

            for (int ch = 0; ch < host.getNumChannels(); ++ch)
                ASSERT_EQ (std::memcmp (host.getReadPointer (ch), input.getReadPointer (ch), 512 * sizeof (float)), 0)
                    << "channel " << ch << " changed";
        }

        const auto& gotA = p.mixAEngine.latest;
        EXPECT_EQ (gotA.integratedLufs, busA.latest.integratedLufs);
        EXPECT_EQ (gotA.samplePeakDbfs, busA.latest.samplePeakDbfs);
        EXPECT_EQ (gotA.stereoWidth, busA.latest.stereoWidth);
        EXPECT_EQ (gotA.correlation, busA.latest.correlation);
        EXPECT_EQ (std::memcmp (&gotA, &busA.latest, sizeof (gotA)), 0);
        // The readings that tell the channels apart: two levels make a stereo Mix A wide, a mono
        // one reads as identical channels.
        EXPECT_EQ (gotA.stereoWidth > 0.1f, mainChannels == 2);
        EXPECT_NEAR (gotA.samplePeakDbfs, -6.02f, 0.05f);

        const auto mixB = p.mixBEngine.snapshot();
        EXPECT_EQ (mixB.hasSignal, sideChannels > 0);
        if (sideChannels > 0)
        {
            const auto& gotB = p.mixBEngine.latest;
            EXPECT_EQ (std::memcmp (&gotB, &busB.latest, sizeof (gotB)), 0);
            EXPECT_NEAR (gotB.samplePeakDbfs, -20.0f, 0.05f);
            // Anti-phase channels read fully wide and opposed; a mono Mix B as identical channels.
            EXPECT_NEAR (gotB.stereoWidth, sideChannels == 2 ? 1.0f : 0.0f, 1e-3f);
            EXPECT_NEAR (gotB.correlation, sideChannels == 2 ? -1.0f : 1.0f, 1e-3f);
        }
    }
}
