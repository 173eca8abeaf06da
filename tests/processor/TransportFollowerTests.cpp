// The standard meters following the host's transport: the follower's decisions for sequences of
// blocks in each reset mode, the play head's nonsense, and the processor holding and resetting
// its meters with a play head that the test drives.
#include "TestSettings.h"
#include "TestSignals.h"
#include "processor/PluginProcessor.h"
#include "processor/TransportFollower.h"

#include <gtest/gtest.h>

#include <limits>

using namespace merlox;

namespace
{
// A play head whose answer the test sets.
struct DrivenPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void set (bool playing, double seconds)
    {
        PositionInfo p;
        p.setIsPlaying (playing);
        p.setTimeInSeconds (seconds);
        info = p;
    }
    juce::Optional<PositionInfo> info;
};

std::optional<TransportPosition> at (bool playing, double seconds)
{
    return TransportPosition{ playing, seconds };
}

constexpr auto M = TransportAction::measure;
constexpr auto H = TransportAction::hold;
constexpr auto R = TransportAction::resetThenMeasure;
} // namespace

TEST (TransportFollower, DecisionsForEachResetMode)
{
    struct Step
    {
        std::optional<TransportPosition> position;
        TransportAction whenEarlier, atEveryStart, never;
    };
    const auto none = std::optional<TransportPosition>{};
    // Blocks of 0.1 s: play from 0, stop at 0.3, resume there, stop, locate back to 0.1 and start,
    // stop, locate forward and start, then stop, a block with no play head, and a start from
    // before the stop after it; a block without a position while playing on (no stop, no start),
    // and a host's pre-roll before zero (positions that read as none) into a new pass from the
    // start.
    const Step steps[] = {
        { at (false, 0.0), H, H, H },
        { at (true, 0.0), M, R, M },
        { at (true, 0.1), M, M, M },
        { at (true, 0.2), M, M, M },
        { at (false, 0.3), H, H, H },
        { at (true, 0.3), M, R, M },
        { at (true, 0.4), M, M, M },
        { at (false, 0.5), H, H, H },
        { at (false, 0.1), H, H, H },
        { at (true, 0.1), R, R, M },
        { at (true, 0.2), M, M, M },
        { at (false, 0.3), H, H, H },
        { at (true, 9.0), M, R, M },
        { at (true, 8.97), M, M, M },
        { at (false, 9.1), H, H, H },
        // A resume a little before the stop (pre-roll) is still a resume.
        { at (true, 9.05), M, R, M },
        { at (false, 9.2), H, H, H },
        { none, M, M, M },
        { at (true, 0.0), R, R, M },
        { at (true, 0.1), M, M, M },
        { none, M, M, M },
        { at (true, 0.3), M, M, M },
        { at (false, 0.4), H, H, H },
        { none, M, M, M },
        { none, M, M, M },
        { at (true, 0.0), R, R, M },
    };
    const std::pair<TransportReset, TransportAction Step::*> modes[] = {
        { TransportReset::whenStartedEarlier, &Step::whenEarlier },
        { TransportReset::atEveryStart, &Step::atEveryStart },
        { TransportReset::never, &Step::never },
    };
    for (const auto& [mode, expected] : modes)
    {
        TransportFollower follower;
        int k = 0;
        for (const auto& step : steps)
        {
            EXPECT_EQ (follower.next (step.position, mode, 0.1), step.*expected)
                << "mode " << (int) mode << " step " << k;
            ++k;
        }
    }
}

TEST (TransportFollower, NonsenseFromThePlayHeadReadsAsNoPlayHead)
{
    EXPECT_FALSE (readTransport (nullptr, 48000.0).has_value());
    DrivenPlayHead head;
    EXPECT_FALSE (readTransport (&head, 48000.0).has_value()); // no position at all

    for (const double seconds :
         { -0.001, -1.0e9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        head.set (true, seconds);
        EXPECT_FALSE (readTransport (&head, 48000.0).has_value()) << seconds;
    }

    // A time in samples alone needs a rate to become seconds.
    juce::AudioPlayHead::PositionInfo samplesOnly;
    samplesOnly.setIsPlaying (true);
    samplesOnly.setTimeInSamples (96000);
    head.info = samplesOnly;
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE (readTransport (&head, rate).has_value()) << rate;
    const auto fromSamples = readTransport (&head, 48000.0);
    ASSERT_TRUE (fromSamples.has_value());
    EXPECT_DOUBLE_EQ (fromSamples->seconds, 2.0);
    samplesOnly.setTimeInSamples (-5);
    head.info = samplesOnly;
    EXPECT_FALSE (readTransport (&head, 48000.0).has_value());

    head.set (false, 12.5);
    const auto stopped = readTransport (&head, 48000.0);
    ASSERT_TRUE (stopped.has_value());
    EXPECT_FALSE (stopped->playing);
    EXPECT_DOUBLE_EQ (stopped->seconds, 12.5);
}

// The processor with a 1 kHz tone at -20 dBFS in blocks of 100 ms.
class FollowingProcessor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor->setPlayHead (&head);
        processor->prepareToPlay (kRate, kBlock);
    }

    void play (bool playing, double fromSeconds, int blocks)
    {
        for (int k = 0; k < blocks; ++k)
        {
            head.set (playing, fromSeconds + k * 0.1);
            auto block = tone.next (kBlock);
            processor->processBlock (block, midi);
        }
    }

    double measured() { return processor->mixAStandard.latestReading().measuredSeconds; }

    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 4800;
    juce::ScopedJuceInitialiser_GUI juce;
    test::IsolatedSettings settings;
    std::unique_ptr<MerloxAudioProcessor> processor = settings.processor();
    DrivenPlayHead head;
    test::SineSource tone{ 1000.0, kRate, 0.1f };
    juce::MidiBuffer midi;
};

TEST_F (FollowingProcessor, HoldsWhileStoppedAndStartsANewPassFromEarlier)
{
    play (false, 0.0, 5);
    EXPECT_EQ (measured(), 0.0) << "stopped from the start";
    play (true, 0.0, 20);
    EXPECT_NEAR (measured(), 2.0, 1e-9);
    const auto beforeStop = processor->mixAStandard.latestReading();
    play (false, 2.0, 10);
    const auto held = processor->mixAStandard.latestReading();
    EXPECT_EQ (held.measuredSeconds, beforeStop.measuredSeconds);
    EXPECT_EQ (held.momentaryLufs, beforeStop.momentaryLufs) << "momentary holds its last value";
    EXPECT_EQ (held.shortTermLufs, beforeStop.shortTermLufs);

    play (true, 2.0, 10); // resumed where it stopped
    EXPECT_NEAR (measured(), 3.0, 1e-9);
    play (false, 3.0, 2);
    play (true, 0.5, 4); // a new pass
    EXPECT_NEAR (measured(), 0.4, 1e-9);

    // The click resets a held meter too.
    play (false, 0.9, 1);
    processor->mixAStandard.requestReset();
    play (false, 0.9, 1);
    EXPECT_EQ (measured(), 0.0);
    EXPECT_FALSE (std::isfinite (processor->mixAStandard.latestReading().integratedLufs));
}

TEST_F (FollowingProcessor, EveryStartAndNeverModes)
{
    processor->transportReset = (int) TransportReset::atEveryStart;
    play (true, 0.0, 10);
    play (false, 1.0, 1);
    play (true, 1.0, 3);
    EXPECT_NEAR (measured(), 0.3, 1e-9);

    processor->transportReset = (int) TransportReset::never;
    play (false, 1.3, 1);
    play (true, 0.0, 5);
    EXPECT_NEAR (measured(), 0.8, 1e-9);

    // Out-of-range values from a racing writer are taken as the nearest mode.
    processor->transportReset = 99;
    play (false, 0.5, 1);
    play (true, 0.0, 1);
    EXPECT_NEAR (measured(), 0.9, 1e-9);
}

TEST_F (FollowingProcessor, NonsenseOrNoPlayHeadMeasuresEveryBlock)
{
    for (const double seconds : { -3.0, std::numeric_limits<double>::quiet_NaN() })
    {
        head.set (false, seconds);
        auto block = tone.next (kBlock);
        processor->processBlock (block, midi);
    }
    EXPECT_NEAR (measured(), 0.2, 1e-9);
    processor->setPlayHead (nullptr);
    auto block = tone.next (kBlock);
    processor->processBlock (block, midi);
    EXPECT_NEAR (measured(), 0.3, 1e-9);
}
