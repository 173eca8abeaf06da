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
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds ((double) samples / 48000.0);
        return info;
    }
    juce::int64 samples = 0;
};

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
