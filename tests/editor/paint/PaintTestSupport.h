#pragma once

#include "TestSettings.h"
#include "diagnostics/MerloxEngineClient.h"
#include "editor/EditorScale.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace merlox::test
{

// A few seconds of a stereo programme: a kick every half second, a bass note, a chord and
// noise for the highs, partly different on the two channels. Mix B gets a quieter, darker
// version, so that the two gauges of the Compare view differ.
inline void fillProgramme (juce::AudioBuffer<float>& block, int64_t startFrame, double rate)
{
    static uint32_t seed = 12345u;
    auto noise = []
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) (seed >> 8) / 8388608.0f - 1.0f;
    };
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const double t = (double) (startFrame + i) / rate;
        const double kickPhase = std::fmod (t, 0.5);
        const double kick = 0.5 * std::exp (-kickPhase * 18.0) * std::sin (twoPi * 55.0 * kickPhase * 1.5);
        const double bass = 0.2 * std::sin (twoPi * 82.41 * t);
        const double chord = 0.08 * (std::sin (twoPi * 329.6 * t) + std::sin (twoPi * 415.3 * t));
        const double common = kick + bass + chord + 0.03 * noise();
        const double left = common + 0.06 * std::sin (twoPi * 493.9 * t) + 0.02 * noise();
        const double right = common + 0.06 * std::sin (twoPi * 659.3 * t + 1.0) + 0.02 * noise();
        block.setSample (0, i, (float) left);
        block.setSample (1, i, (float) right);
        if (block.getNumChannels() >= 4)
        {
            block.setSample (2, i, (float) (0.5 * (kick + bass) + 0.4 * chord + 0.3 * left));
            block.setSample (3, i, (float) (0.5 * (kick + bass) + 0.4 * chord + 0.3 * right));
        }
    }
}

// A processor with the sidechain on, ten saved sessions in its settings and a few seconds of
// programme on both inputs, and an editor on it that has taken its snapshots.
class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SavedSessionSlots sessions;
        sessions.count = 10;
        for (int k = 0; k < kCandleSlots; ++k)
        {
            const float base = 0.45f + 0.04f * (float) (k % 4);
            const bool rising = k % 3 != 1;
            sessions.slots[(size_t) k] = { rising ? base - 0.1f : base + 0.05f, base + 0.15f, base - 0.2f,
                                           rising ? base + 0.05f : base - 0.1f, true };
        }
        isolated.store()->saveSessions (sessions);

        processor = isolated.processor();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->prepareToPlay (kRate, kBlock);
        feed (4.0);

        editor = std::make_unique<MerloxAudioProcessorEditor> (*processor);
        // Whether the tutorial opens by itself depends on what ran before in this process.
        editor->showTutorial = false;
        editor->timerCallback();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    void feed (double seconds)
    {
        juce::AudioBuffer<float> block (4, kBlock);
        juce::MidiBuffer midi;
        for (int k = 0; k < (int) (seconds * kRate / kBlock); ++k)
        {
            fillProgramme (block, framesFed, kRate);
            processor->processBlock (block, midi);
            framesFed += kBlock;
        }
    }

    // Switches the mode and the overlays as the buttons do: the layout follows at once.
    void showMode (int mode, int width, int height, bool options = false, bool tutorial = false)
    {
        processor->mode.store (mode);
        editor->showOptions = options;
        editor->showTutorial = tutorial;
        editor->tutorialDismissed = false;
        editor->setSize (width, height);
        editor->resized();
    }

    // The editor's own painting, without its controls.
    juce::Image paintOnly() const
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    }

    // The whole window as the user sees it, with the controls over the painting.
    juce::Image window() const
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    // The window checks the route as it opens, and the status it shows follows the outcome:
    // tests that compare paints start once that check has ended.
    static void waitForTheRouteCheck()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (MerloxEngineClient::shared()->pingInFlight.load() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        ASSERT_FALSE (MerloxEngineClient::shared()->pingInFlight.load());
    }

    static juce::File renderFolder() { return juce::File (MERLOX_RENDER_DIR); }

    // Keeps a render in the build folder for review.
    static void save (const juce::Image& image, const juce::String& name)
    {
        const auto folder = renderFolder();
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    IsolatedSettings isolated;
    std::unique_ptr<MerloxAudioProcessor> processor;
    std::unique_ptr<MerloxAudioProcessorEditor> editor;
    int64_t framesFed = 0;
};

// Whether two colours differ by at most `tolerance` in every channel.
inline bool withinSteps (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
           && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

// Every pixel of `actual` within `tolerance` steps per channel of `expected`; on failure, how
// many pixels differ and the first of them.
inline ::testing::AssertionResult pixelsWithin (const juce::Image& actual, const juce::Image& expected, int tolerance)
{
    if (actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure() << "the images differ in size";
    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);
    int differing = 0;
    juce::String first;
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            if (const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                !withinSteps (p, q, tolerance) && differing++ == 0)
                first = "first at " + juce::String (x) + ", " + juce::String (y) + ": " + p.toDisplayString (true)
                        + " instead of " + q.toDisplayString (true);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ; " << first;
}

// Whether two colours differ by at most `tolerance` in every channel, with both on failure.
inline ::testing::AssertionResult closeColour (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (withinSteps (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

} // namespace merlox::test
