// The history view in the real window: the built VST3 plays twenty seconds of programme with
// a transport that the test drives, its project names Spotify as the delivery target, and the
// HISTORY button is clicked with the X pointer at the smallest and the largest window size.
// The pictures are the README's.
#include "HostedEditor.h"
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
using namespace merlox::test;

struct RollingPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds ((double) samples / 48000.0);
        return info;
    }
    juce::int64 samples = 0;
    bool playing = true;
};

// Blocks of a 1 kHz tone at `level` (0 for silence) through the plug-in, the transport at
// `fromSample` and moving on only while it plays.
void play (juce::AudioPluginInstance& plugin, RollingPlayHead& head, bool playing, juce::int64 fromSample,
           double seconds, float level)
{
    juce::AudioBuffer<float> block (plugin.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    head.playing = playing;
    head.samples = fromSample;
    for (juce::int64 done = 0; done < (juce::int64) (seconds * 48000.0); done += 512)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.setSample (ch, i,
                                 level
                                     * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0
                                                         * (double) (done + i) / 48000.0));
        plugin.processBlock (block, midi);
        if (playing)
            head.samples += 512;
    }
}

// The plug-in's state with one attribute of its element changed, as a project would bring it.
void setStateAttribute (juce::AudioPluginInstance& plugin, const char* name, const juce::String& value)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (head, nullptr);
    auto* component = head->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock blob;
    ASSERT_TRUE (blob.fromBase64Encoding (component->getAllSubText()));
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4));
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) juce::jmin (blob.getSize(), length + 9));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute (name, value);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    if (blob.getSize() > length + 9)
        edited.append (juce::addBytesToPointer (blob.getData(), length + 9), blob.getSize() - length - 9);
    component->deleteAllTextElements();
    component->addTextElement (edited.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    plugin.setStateInformation (result.getData(), (int) result.getSize());
}

class HistoryWindow : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
} // namespace

TEST_F (HistoryWindow, OpensByPointerAtTheSmallestAndLargestSize)
{
    ASSERT_GE (x11::countWindows(), 0) << "no X display";
    auto plugin = loadHostedPlugin();
    ASSERT_NE (plugin, nullptr);
    setStateAttribute (*plugin, "deliveryTarget", "spotify");
    // A project whose start panel was closed before.
    setStateAttribute (*plugin, "session_initialized", "1");
    RollingPlayHead head;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (48000.0, 512);

    // A kick, a bass line and a pad that swell over twenty seconds, loud enough to pass -1 dBTP now
    // and then.
    juce::AudioBuffer<float> block (plugin->getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (juce::int64 position = 0; position < 48000 * 20; position += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            const double t = (double) (position + i) / 48000.0;
            const double beat = std::fmod (t, 0.5);
            const double kick = 0.5 * std::exp (-beat * 16.0) * std::sin (twoPi * 55.0 * beat);
            const double bass = 0.2 * std::sin (twoPi * 55.0 * t);
            const double pad = 0.1 * std::sin (twoPi * 440.0 * t) + 0.05 * std::sin (twoPi * 1320.0 * t);
            const double swell = 0.5 + 0.5 * std::sin (twoPi * t / 10.0 - 1.2);
            const auto v = (float) (swell * 1.6 * (kick + bass + pad));
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.setSample (ch, i, v);
        }
        head.samples = position;
        plugin->processBlock (block, midi);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<HostWindow> (*editor);
    bool historyShown = false;
    for (const auto [width, height] : { std::pair{ 980, 620 }, std::pair{ 1700, 1040 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        editor->setSize (width, height);
        runMessageLoop (400);
        ASSERT_EQ (editor->getWidth(), width);
        const auto layout = merlox::computeEditorLayout (width, height, merlox::kHistoryMode, false);
        ASSERT_TRUE (runUntil ([&] { return showsButtonFace (pictureOf (*window), layout.historyButton); }, 10000));
        if (!historyShown)
        {
            ASSERT_TRUE (clickOnScreen (window->getScreenPosition() + layout.historyButton.getCentre()));
            historyShown = true;
            // No assistant runs here: its notice is clicked away as a user would, at its centre
            // below the middle of the window.
            runMessageLoop (300);
            const juce::Point<int> notice (width / 2, (height - 170) / 2 + (int) (0.32f * (float) height) + 85);
            ASSERT_TRUE (clickOnScreen (window->getScreenPosition() + notice));
        }
        // The export buttons show once the history view is open.
        EXPECT_TRUE (runUntil ([&] { return showsButtonFace (pictureOf (*window), layout.savePngButton); }, 5000));
        runMessageLoop (600);
        savePicture (pictureOf (*window),
                     "editor-history-" + juce::String (width) + "x" + juce::String (height) + ".png");
    }
    window.reset();
    editor.reset();
    runMessageLoop (300);
    plugin->releaseResources();
}

// The standard readout in the real window while the host's transport stops and starts: held
// (the same pixels) while stopped, whatever arrives, and cleared when playback starts again
// from an earlier position.
TEST_F (HistoryWindow, TheReadoutHoldsWhileStoppedAndStartsAgainFromAnEarlierStart)
{
    ASSERT_GE (x11::countWindows(), 0) << "no X display";
    auto plugin = loadHostedPlugin();
    ASSERT_NE (plugin, nullptr);
    setStateAttribute (*plugin, "session_initialized", "1");
    RollingPlayHead head;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<HostWindow> (*editor);
    const auto layout = merlox::computeEditorLayout (1280, 760, 0, false);
    ASSERT_TRUE (runUntil ([&] { return showsButtonFace (pictureOf (*window), layout.compareButton); }, 10000));
    // The band under the header where the readout shows, left of the history button.
    const juce::Rectangle<int> readout (0, layout.analyzeButton.getBottom() + 8, layout.targetReadout.getX(),
                                        layout.historyButton.getBottom() - layout.analyzeButton.getBottom() - 6);

    // The window has caught up with the audio once its readout stops changing: on a slow machine
    // (a sanitizer build on two busy cores) half a second was not always enough.
    const auto settled = [&]
    {
        runMessageLoop (500);
        auto last = pictureOf (*window);
        for (int i = 0; i < 40; ++i)
        {
            runMessageLoop (200);
            auto now = pictureOf (*window);
            if (differingPixels (last, now, readout) == 0)
                return now;
            last = now;
        }
        return last;
    };
    play (*plugin, head, true, 0, 4.0, 0.3f);
    const auto played = settled();
    play (*plugin, head, false, head.samples, 3.0, 0.0f); // stopped: silence arrives, nothing is measured
    const auto stopped = settled();
    EXPECT_EQ (differingPixels (played, stopped, readout), 0) << "the readout held";
    play (*plugin, head, false, 0, 1.0, 0.9f); // located back while stopped, a loud signal arrives
    EXPECT_EQ (differingPixels (played, settled(), readout), 0) << "the readout held";

    play (*plugin, head, true, head.samples, 0.5, 0.3f); // resumed where it stopped
    const auto resumed = settled();
    play (*plugin, head, false, head.samples, 0.5, 0.0f);
    play (*plugin, head, true, 0, 0.3, 0.0f); // a new pass from the start, in silence
    const auto newPass = settled();
    EXPECT_GT (differingPixels (resumed, newPass, readout), 50) << "the readout started again";
    savePicture (stopped, "editor-transport-held.png");
    savePicture (newPass, "editor-transport-new-pass.png");

    window.reset();
    editor.reset();
    runMessageLoop (300);
    plugin->releaseResources();
}
