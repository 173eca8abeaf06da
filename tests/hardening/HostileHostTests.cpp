// The processor driven as the worst hosts drive it: sample rates changed without a release,
// blocks longer than announced or empty, the sidechain switched between blocks, the state saved
// and restored from a thread of the host's own while audio runs and the editor pushes its
// settings, the editor opened and closed over and over, and many instances created and
// destroyed in random order on one settings file.
#include "TestSettings.h"
#include "TestSignals.h"
#include "editor/PluginEditor.h"
#include "processor/PluginState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace merlox::test
{
namespace
{
bool allFinite (const HaloState& s)
{
    std::vector<float> values{ s.spectralTilt,  s.stereoWidth,     s.punch,          s.loudnessNorm,
                               s.blockLufs,     s.momentaryLufs,   s.shortTermLufs,  s.integratedLufs,
                               s.lra,           s.samplePeakDbfs,  s.truePeakDbtp,   s.crestDb,
                               s.correlation,   s.transientMotion, s.liveCandleOpen, s.liveCandleHigh,
                               s.liveCandleLow, s.liveCandleClose, s.overallScore01, s.toneScore01,
                               s.widthScore01,  s.punchScore01,    s.loudnessScore01 };
    for (const auto* domain : { &s.toneAlignment, &s.widthAlignment, &s.loudnessAlignment, &s.punchAlignment })
        values.insert (values.end(),
                       { domain->deviation, domain->alignment, domain->primaryMetric, domain->secondaryMetric });
    values.insert (values.end(), s.bandEnergy.begin(), s.bandEnergy.end());
    values.insert (values.end(), s.waveform.begin(), s.waveform.end());
    for (const auto* row : { &s.sessionOpen, &s.sessionHigh, &s.sessionLow, &s.sessionClose, &s.minuteOpen,
                             &s.minuteHigh, &s.minuteLow, &s.minuteClose })
        values.insert (values.end(), row->begin(), row->end());
    return std::all_of (values.begin(), values.end(), [] (float v) { return std::isfinite (v); });
}

// A host buffer with as many channels as the processor's current layout needs: the main input
// carries a sine of `amplitude`, a sidechain (when enabled) one of half that.
juce::AudioBuffer<float> hostBlock (const MerloxAudioProcessor& p, int numSamples, double sampleRate, float amplitude,
                                    double& phase)
{
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, numSamples);
    const double increment = 2.0 * juce::MathConstants<double>::pi * 997.0 / sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = (float) std::sin (phase + increment * i);
        for (int ch = 0; ch < channels; ++ch)
            block.setSample (ch, i, (ch < 2 ? amplitude : 0.5f * amplitude) * v);
    }
    phase = std::fmod (phase + increment * numSamples, 2.0 * juce::MathConstants<double>::pi);
    return block;
}

// Processes `block` and reports whether the main channels left it untouched.
bool passesThrough (MerloxAudioProcessor& p, juce::AudioBuffer<float> block)
{
    const juce::AudioBuffer<float> original (block);
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    for (int ch = 0; ch < std::min (2, block.getNumChannels()); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (block.getSample (ch, i) != original.getSample (ch, i))
                return false;
    return true;
}

// The momentary loudness of the last block after one second of a steady tone, unsmoothed.
float momentaryAfterOneSecond (MerloxAudioProcessor& p, double rate, int blockSize)
{
    double phase = 0.0;
    for (int done = 0; done < (int) rate; done += blockSize)
        passesThrough (p, hostBlock (p, blockSize, rate, 0.25f, phase));
    return p.mixAEngine.latest.momentaryLufs;
}
} // namespace

class HostileHost : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    IsolatedSettings isolated;
};

// Up to 384 kHz and back down, never released, with blocks far from the announced size: the
// audio passes through, every reading stays finite, and a steady tone reads the same loudness
// at every rate as at 48 kHz.
TEST_F (HostileHost, RatesAndBlockSizesAnyHostMayChoose)
{
    auto p = isolated.processor();
    p->prepareToPlay (48000.0, 512);
    const float reference = momentaryAfterOneSecond (*p, 48000.0, 1024);
    ASSERT_TRUE (std::isfinite (reference));

    const double rates[] = { 8000.0,   11025.0,  22050.0,  44100.0, 88200.0, 96000.0, 176400.0,
                             192000.0, 384000.0, 192000.0, 96000.0, 44100.0, 8000.0,  48000.0 };
    const int announced = 512;
    const int blockSizes[] = { 0, 1, 17, 511, 512, 513, 4096, 65536, 0 };

    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        p->prepareToPlay (rate, announced);
        EXPECT_EQ (p->mixAEngine.getSampleRate(), rate);

        double phase = 0.0;
        for (const int size : blockSizes)
        {
            SCOPED_TRACE (size);
            EXPECT_TRUE (passesThrough (*p, hostBlock (*p, size, rate, 0.25f, phase)));
            EXPECT_TRUE (allFinite (p->mixAEngine.snapshot()));
        }

        p->prepareToPlay (rate, announced);
        EXPECT_NEAR (momentaryAfterOneSecond (*p, rate, 1024), reference, 1.0);
        EXPECT_TRUE (allFinite (p->mixAEngine.snapshot()));
    }
}

// Rates no host runs at (not a number, infinite, far beyond any audio rate): the meters fall
// back to a rate of their own instead of sizing their windows from them, and the audio still
// passes through with every reading finite.
TEST_F (HostileHost, RatesNoHostRunsAtAreNotTrusted)
{
    auto p = isolated.processor();
    for (const double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               1.0e12, 768001.0, -48000.0, 0.0 })
    {
        SCOPED_TRACE (rate);
        p->prepareToPlay (rate, 512);
        EXPECT_EQ (p->mixAEngine.getSampleRate(), 44100.0);
        double phase = 0.0;
        for (int k = 0; k < 48; ++k)
            EXPECT_TRUE (passesThrough (*p, hostBlock (*p, 512, 44100.0, 0.25f, phase)));
        EXPECT_TRUE (allFinite (p->mixAEngine.snapshot()));
        EXPECT_TRUE (std::isfinite (p->mixAStandard.latestReading().momentaryLufs));
    }
    p->prepareToPlay (768000.0, 512);
    EXPECT_EQ (p->mixAEngine.getSampleRate(), 768000.0);
}

// A block of no samples changes nothing that a snapshot shows.
TEST_F (HostileHost, EmptyBlocksLeaveTheReadingAlone)
{
    auto p = isolated.processor();
    p->prepareToPlay (44100.0, 256);
    double phase = 0.0;
    for (int k = 0; k < 40; ++k)
        passesThrough (*p, hostBlock (*p, 256, 44100.0, 0.3f, phase));

    const auto before = p->mixAEngine.snapshot();
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE (passesThrough (*p, hostBlock (*p, 0, 44100.0, 0.3f, phase)));
    const auto after = p->mixAEngine.snapshot();
    EXPECT_EQ (after.integratedLufs, before.integratedLufs);
    EXPECT_EQ (after.momentaryLufs, before.momentaryLufs);
    EXPECT_EQ (after.liveCandleClose, before.liveCandleClose);
    EXPECT_EQ (after.minuteClose, before.minuteClose);
}

// The sidechain switched between blocks: while it is off Mix B reads as a fresh engine, while
// it is on it measures its own channels, and Mix A never notices.
TEST_F (HostileHost, SidechainSwitchedOnAndOffBetweenBlocks)
{
    auto p = isolated.processor();
    p->prepareToPlay (48000.0, 1024);
    const auto idle = AnalysisEngine().snapshot();
    juce::Random random (5);
    double phase = 0.0;

    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE (round);
        const bool on = random.nextBool();
        ASSERT_TRUE (p->getBus (true, 1)->enable (on));
        ASSERT_EQ (p->getTotalNumInputChannels(), on ? 4 : 2);

        for (int k = 0; k < 1 + random.nextInt (30); ++k)
            EXPECT_TRUE (passesThrough (*p, hostBlock (*p, 1 + random.nextInt (3000), 48000.0, 0.3f, phase)));

        const auto b = p->mixBEngine.snapshot();
        EXPECT_TRUE (allFinite (b));
        EXPECT_TRUE (allFinite (p->mixAEngine.snapshot()));
        if (on)
        {
            EXPECT_TRUE (b.hasSignal);
        }
        else
        {
            EXPECT_FALSE (b.hasSignal);
            EXPECT_EQ (b.integratedLufs, idle.integratedLufs);
            EXPECT_EQ (b.minuteCandleCount, 0);
        }
    }
}

// Some hosts autosave from a thread of their own. With the audio running and the editor pushing
// its settings on the message thread, the state calls on the third thread must neither race
// (ThreadSanitizer watches this test) nor hand out a state mixed from two settings.
TEST_F (HostileHost, StateSavedAndRestoredFromABackgroundThreadWhileAudioRuns)
{
    auto p = isolated.processor();
    p->prepareToPlay (48000.0, 512);
    auto editor = std::make_unique<MerloxAudioProcessorEditor> (*p);
    // Every push and every restore below writes a model name and a genre that belong together.
    auto matching = p->getSettings();
    matching.aiModel = "model-" + juce::String (matching.genre);
    p->pushSettings (matching);

    std::atomic<bool> stop{ false };
    std::thread audio (
        [&]
        {
            double phase = 0.0;
            auto block = hostBlock (*p, 512, 48000.0, 0.2f, phase);
            juce::MidiBuffer midi;
            while (!stop.load())
                p->processBlock (block, midi);
        });

    std::atomic<int> mixedStates{ 0 };
    std::thread autosave (
        [&]
        {
            juce::Random random (9);
            while (!stop.load())
            {
                juce::MemoryBlock saved;
                p->getStateInformation (saved);
                const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
                if (xml == nullptr
                    || xml->getStringAttribute ("aiModel") != "model-" + juce::String (xml->getIntAttribute ("genre")))
                    ++mixedStates;

                ProjectState state;
                state.settings.genre = 1 + random.nextInt (6);
                state.settings.aiModel = "model-" + juce::String (state.settings.genre);
                state.mode = random.nextInt (3);
                juce::MemoryBlock blob;
                juce::AudioProcessor::copyXmlToBinary (*createStateXml (state), blob);
                p->setStateInformation (blob.getData(), (int) blob.getSize());
            }
        });

    for (int k = 0; k < 300; ++k)
    {
        const int genre = 1 + k % 6;
        editor->genreBox.setSelectedId (genre, juce::dontSendNotification);
        editor->modelEditor.setText ("model-" + juce::String (genre), false);
        editor->pushSettingsToProcessor();
        editor->timerCallback();
    }

    stop = true;
    audio.join();
    autosave.join();
    editor.reset();

    EXPECT_EQ (mixedStates.load(), 0);
    const auto settings = p->getSettings();
    EXPECT_EQ (settings.aiModel, "model-" + juce::String (settings.genre));
}

// The editor opened and closed hundreds of times while the audio thread keeps pushing blocks.
TEST_F (HostileHost, EditorOpenedAndClosedHundredsOfTimesWhileAudioRuns)
{
    auto p = isolated.processor();
    p->prepareToPlay (48000.0, 512);

    std::atomic<bool> stop{ false };
    std::thread audio (
        [&]
        {
            double phase = 0.0;
            auto block = hostBlock (*p, 512, 48000.0, 0.2f, phase);
            juce::MidiBuffer midi;
            while (!stop.load())
                p->processBlock (block, midi);
        });

    for (int k = 0; k < 200; ++k)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* merloxEditor = dynamic_cast<MerloxAudioProcessorEditor*> (editor.get());
        ASSERT_NE (merloxEditor, nullptr);
        merloxEditor->timerCallback();
        EXPECT_TRUE (allFinite (merloxEditor->mixAState));
        editor.reset();
    }

    stop = true;
    audio.join();
    EXPECT_EQ (p->getActiveEditor(), nullptr);
}

// Instances created and destroyed in random order on one settings file, some only scanned,
// some prepared twice (their first session is cut short), some pushing settings: afterwards the
// file holds exactly the sessions that the destroyed instances ran, in the order they went,
// at most ten, and the settings that were pushed last.
TEST_F (HostileHost, ManyInstancesInRandomOrderKeepExactlyTheirSessions)
{
    struct Case
    {
        int instances;
        int maxAlive;
        int seed;
    };
    const Case cases[] = { { 5, 3, 1 }, { 12, 4, 2 }, { 30, 10, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.instances);
        IsolatedSettings shared;
        juce::Random random (c.seed);

        struct Instance
        {
            std::unique_ptr<MerloxAudioProcessor> processor;
            bool prepared = false;
            float amplitude = 0.0f;
            double phase = 0.0;
        };
        std::vector<Instance> alive;
        std::vector<SessionCandle> expected; // in the order the instances went
        juce::String lastPushedModel = PluginSettings().aiModel;
        int created = 0;

        while (created < c.instances || !alive.empty())
        {
            const bool create =
                created < c.instances && ((int) alive.size() < c.maxAlive && (alive.empty() || random.nextBool()));
            if (create)
            {
                Instance instance;
                instance.processor = shared.processor();
                // Every fourth instance is only scanned; the rest run a tone of their own level.
                instance.prepared = created % 4 != 3;
                instance.amplitude = 0.03f + 0.01f * (float) created;
                if (instance.prepared)
                {
                    instance.processor->prepareToPlay (48000.0, 1024);
                    if (created % 3 == 0)
                    {
                        // A session cut short by a second prepare is not stored.
                        passesThrough (*instance.processor,
                                       hostBlock (*instance.processor, 1024, 48000.0, 0.9f, instance.phase));
                        instance.processor->prepareToPlay (44100.0, 1024);
                    }
                }
                if (created % 5 == 2)
                {
                    auto settings = instance.processor->getSettings();
                    settings.aiModel = "model-" + juce::String (created);
                    instance.processor->pushSettings (settings);
                    lastPushedModel = settings.aiModel;
                }
                alive.push_back (std::move (instance));
                ++created;
            }
            else
            {
                const auto index = (size_t) random.nextInt ((int) alive.size());
                auto& going = alive[index];
                auto candle = going.processor->mixAEngine.sessionCandle;
                if (going.prepared && (candle.started || candle.high > 0.0f || candle.close > 0.0f))
                {
                    candle.started = false;
                    expected.push_back (candle);
                }
                alive.erase (alive.begin() + (std::ptrdiff_t) index);
            }

            // Every prepared instance alive processes a few blocks of its own tone.
            for (auto& instance : alive)
                if (instance.prepared)
                    for (int k = 0; k < 1 + random.nextInt (20); ++k)
                        passesThrough (*instance.processor, hostBlock (*instance.processor, 1024,
                                                                       instance.processor->mixAEngine.getSampleRate(),
                                                                       instance.amplitude, instance.phase));
        }

        const auto stored = shared.store()->loadSessions();
        const int count = std::min ((int) expected.size(), kCandleSlots);
        ASSERT_EQ (stored.count, count);
        for (int k = 0; k < count; ++k)
        {
            SCOPED_TRACE (k);
            const auto& want = expected[expected.size() - (size_t) count + (size_t) k];
            const auto& got = stored.slots[(size_t) (kCandleSlots - count + k)];
            EXPECT_NEAR (got.open, want.open, 1e-6f);
            EXPECT_NEAR (got.high, want.high, 1e-6f);
            EXPECT_NEAR (got.low, want.low, 1e-6f);
            EXPECT_NEAR (got.close, want.close, 1e-6f);
        }
        EXPECT_EQ (shared.store()->loadAssistantSettings ({}).aiModel, lastPushedModel);
    }
}

} // namespace merlox::test
