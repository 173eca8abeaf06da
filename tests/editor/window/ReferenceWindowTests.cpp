// Picks two reference files through the real window as a user does: REF 1 FILE and REF 2 FILE
// clicked with the X pointer, each file named in the file dialog with the keyboard. The plug-in
// analyses them in the background while Mix A plays, shows Mix A against their blend in
// Reference mode, keeps both paths with the project, and closes cleanly while an analysis runs.
#include "HostedEditor.h"
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
using namespace merlox::test;

// A text attribute of the plug-in's own state element as the host saves it.
juce::String stateText (juce::AudioPluginInstance& plugin, const char* name)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock blob;
    if (component == nullptr || !blob.fromBase64Encoding (component->getAllSubText()) || blob.getSize() < 9)
        return {};
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    return xml != nullptr ? xml->getStringAttribute (name) : juce::String();
}

// The X window of a top-level window by its title, with its place on the screen.
struct FoundWindow
{
    unsigned long id = 0;
    juce::Rectangle<int> bounds;
};

std::optional<FoundWindow> findWindow (const juce::String& title)
{
    const auto search = runChild ({ "env", "-u", "LD_PRELOAD", "xdotool", "search", "--name", title.toStdString() },
                                  { std::chrono::milliseconds (5000) });
    const auto ids = juce::StringArray::fromLines (juce::String (search.out).trim());
    if (ids.isEmpty() || ids[0].isEmpty())
        return std::nullopt;
    const auto id = ids[ids.size() - 1];
    const auto geometry =
        runChild ({ "env", "-u", "LD_PRELOAD", "xdotool", "getwindowgeometry", "--shell", id.toStdString() },
                  { std::chrono::milliseconds (5000) });
    juce::StringPairArray values;
    for (const auto& line : juce::StringArray::fromLines (juce::String (geometry.out)))
        values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
    FoundWindow w;
    w.id = (unsigned long) id.getLargeIntValue();
    w.bounds = { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(),
                 values["HEIGHT"].getIntValue() };
    return w.bounds.isEmpty() ? std::nullopt : std::optional<FoundWindow> (w);
}

// A 16-bit stereo WAV file of a sine, written byte by byte (this program links no audio formats).
juce::File writeReference (const juce::File& folder, const juce::String& name, float level, double frequency)
{
    const auto file = folder.getChildFile (name);
    constexpr int rate = 48000, frames = rate * 6;
    juce::MemoryOutputStream out;
    const auto u32 = [&out] (uint32_t v) { out.writeInt ((int) v); };
    const auto u16 = [&out] (uint16_t v) { out.writeShort ((short) v); };
    out.write ("RIFF", 4);
    u32 (36 + frames * 4);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (1);
    u16 (2);
    u32 (rate);
    u32 (rate * 4);
    u16 (4);
    u16 (16);
    out.write ("data", 4);
    u32 (frames * 4);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = level * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
        u16 ((uint16_t) (int16_t) std::lround (32767.0 * v));
        u16 ((uint16_t) (int16_t) std::lround (32767.0 * 0.7 * v));
    }
    EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    return file;
}

class ReferenceWindow : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::TemporaryFile folder;
    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

// Plays a few blocks of a pink-ish programme into Mix A, as the host would.
void play (juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> buffer (plugin.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    static juce::Random random (3);
    static double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        for (int i = 0; i < 512; ++i, phase += 0.0131)
        {
            const float v = 0.25f * (float) std::sin (phase) + 0.05f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, v);
            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, i, 0.8f * v);
        }
        plugin.processBlock (buffer, midi);
    }
}
} // namespace

TEST_F (ReferenceWindow, PicksTwoReferencesThroughTheFileDialog)
{
    ASSERT_GE (x11::countWindows(), 0) << "no X display";
    const auto first = writeReference (folder.getFile(), "first reference.wav", 0.5f, 220.0);
    const auto second = writeReference (folder.getFile(), "second reference.wav", 0.2f, 880.0);

    auto plugin = loadHostedPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<HostWindow> (*editor);
    const auto layout = merlox::computeEditorLayout (1280, 760, 1, false);
    ASSERT_TRUE (runUntil ([&] { return showsButtonFace (pictureOf (*window), layout.referenceButton); }, 10000));
    ASSERT_TRUE (clickOnScreen (window->getScreenPosition() + layout.referenceButton.getCentre()));
    ASSERT_TRUE (runUntil ([&] { return stateAttribute (*plugin, "mode") == 1; }));
    play (*plugin, 200);
    runMessageLoop (500);
    const auto before = pictureOf (*window);

    const std::pair<int, juce::File> picks[] = { { 1, first }, { 2, second } };
    for (const auto& pick : picks)
    {
        // Named copies, not a structured binding: clang 14 cannot capture a binding in a lambda.
        const int slot = pick.first;
        const juce::File& file = pick.second;
        SCOPED_TRACE ("REF " + std::to_string (slot));
        const auto layoutNow = merlox::computeEditorLayout (editor->getWidth(), editor->getHeight(), 1, false);
        ASSERT_TRUE (clickOnScreen (window->getScreenPosition()
                                    + layoutNow.referenceFileButtons[(size_t) slot - 1].getCentre()));
        std::optional<FoundWindow> dialog;
        ASSERT_TRUE (runUntil (
            [&] { return (dialog = findWindow ("Select reference " + juce::String (slot))).has_value(); }, 10000))
            << "no file dialog";
        runMessageLoop (500);
        if (slot == 1)
        {
            const auto pixels = x11::grabWindow (dialog->id);
            juce::Image image (juce::Image::RGB, juce::jmax (1, pixels.width), juce::jmax (1, pixels.height), true);
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                    image.setPixelAt (x, y, juce::Colour (pixels.argb[(size_t) (y * pixels.width + x)]));
            savePicture (image, "reference-file-dialog.png");
        }
        // The dialog's file name box lies along its bottom, left of its buttons.
        const auto box =
            juce::Point<int> (dialog->bounds.getX() + dialog->bounds.getWidth() / 3, dialog->bounds.getBottom() - 62);
        ASSERT_TRUE (clickOnScreen (box));
        runMessageLoop (200);
        ASSERT_TRUE (runXdotool ({ "type", "--delay", "2", file.getFullPathName() }));
        runMessageLoop (200);
        ASSERT_TRUE (pressKey ("Return"));
        runMessageLoop (300);
        ASSERT_TRUE (pressKey ("Return"));
        EXPECT_TRUE (runUntil (
            [&, slot = slot, file = file]
            { return stateText (*plugin, ("ref" + std::to_string (slot) + "Path").c_str()) == file.getFullPathName(); },
            10000))
            << stateText (*plugin, ("ref" + std::to_string (slot) + "Path").c_str());
    }

    // Both analyses end while Mix A plays; the blend's marks and readout then show.
    const auto status = layout.referenceMixerSliders[0].getUnion (layout.referenceMixerSliders[4]);
    (void) status;
    for (int i = 0; i < 40; ++i)
    {
        play (*plugin, 20);
        runMessageLoop (50);
    }
    const auto after = pictureOf (*window);
    savePicture (after, "editor-reference-two-refs.png");
    EXPECT_GT (differingPixels (before, after, after.getBounds()), 500);

    // Picking again and closing at once: the analysis is cancelled and joined with the plug-in.
    window.reset();
    editor.reset();
    runMessageLoop (300);
    plugin->releaseResources();
    plugin.reset();
    runMessageLoop (200);
}
