// Opens the plug-in's real editor through JUCE's VST3 hosting in a top-level window on a
// virtual X server, resizes it, clicks the mode buttons with the X pointer and checks what the
// plug-in then reports; each mode is saved as a picture for review.
#include "XDisplay.h"
#include "editor/EditorLayout.h"
#include "support/ChildProcessRunner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#ifndef MERLOX_VST3_BUNDLE
    #error "MERLOX_VST3_BUNDLE must name the built bundle"
#endif
#ifndef MERLOX_SCREENSHOT_DIR
    #error "MERLOX_SCREENSHOT_DIR must name the folder for the pictures"
#endif

namespace
{
namespace x11 = merlox::test::x11;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, MERLOX_VST3_BUNDLE);
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The plug-in's mode as it writes it into its state, or -1.
int modeOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock blob;
    if (component == nullptr || !blob.fromBase64Encoding (component->getAllSubText()) || blob.getSize() < 9)
        return -1;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    return xml != nullptr && xml->hasTagName ("MERLOX_STATE") ? xml->getIntAttribute ("mode", -1) : -1;
}

// A top-level window holding the host's side of the plug-in editor, following its size.
class HostWindow : public juce::Component, private juce::ComponentListener
{
public:
    explicit HostWindow (juce::AudioProcessorEditor& e)
        : editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        setBounds (editor.getLocalBounds().withPosition (40, 30));
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    ~HostWindow() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::magenta); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (editor.getWidth(), editor.getHeight());
    }

    juce::AudioProcessorEditor& editor;
};

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop until `done` holds, at most `limitMs`.
bool runUntil (const std::function<bool()>& done, int limitMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runMessageLoop (20);
    }
    return true;
}

// Moves the X pointer to a point on the screen and clicks there, as a user would.
bool clickOnScreen (juce::Point<int> p)
{
    // The test runs under a preloaded leak checker, which must judge this process only.
    const auto xdotool = merlox::test::runChild ({ "env", "-u", "LD_PRELOAD", "xdotool", "mousemove", "--sync",
                                                   std::to_string (p.x), std::to_string (p.y), "click", "1" },
                                                 { std::chrono::milliseconds (10000) });
    return merlox::test::exitedWith (xdotool, 0);
}

juce::Image pictureOf (const juce::Component& window)
{
    const auto pixels = x11::grabWindow ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle());
    if (pixels.width == 0)
        return {};
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixelAt (x, y, juce::Colour (pixels.argb[(size_t) (y * pixels.width + x)]));
    return image;
}

void savePicture (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (MERLOX_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}

// The painted background runs from the panel colour at the top-left to near black; the
// buttons are cyan to green. The grab must show the plug-in's pixels, not the host's magenta.
bool showsButtonFace (const juce::Image& picture, juce::Rectangle<int> button)
{
    if (!picture.isValid() || !picture.getBounds().contains (button))
        return false;
    const auto face = picture.getPixelAt (button.getX() + 4, button.getCentreY());
    return face.getGreen() > 0xa0 && face.getGreen() > face.getRed();
}

void expectPluginPixels (const juce::Image& picture, juce::Rectangle<int> button, const juce::String& what)
{
    ASSERT_TRUE (picture.isValid()) << what;
    const auto background = picture.getPixelAt (3, picture.getHeight() - 3);
    EXPECT_LT (background.getBrightness(), 0.2f) << what << ": background " << background.toDisplayString (false);
    EXPECT_TRUE (showsButtonFace (picture, button))
        << what << ": button face "
        << picture.getPixelAt (button.getX() + 4, button.getCentreY()).toDisplayString (false);
}

class EditorWindow : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
} // namespace

TEST_F (EditorWindow, OpensResizesSwitchesModesByPointerAndCloses)
{
    ASSERT_GE (x11::countWindows(), 0) << "no X display";
    // The first opening also creates the framework's own hidden windows, which stay; every
    // later opening must leave exactly as many windows as there were after the first.
    int windowsAfterFirstClose = -1;

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    for (int opening = 0; opening < 3; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening + 1));
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1280);
        EXPECT_EQ (editor->getHeight(), 760);
        auto window = std::make_unique<HostWindow> (*editor);
        runMessageLoop (1000);
        const int windowsWhileOpen = x11::countWindows();
        EXPECT_GT (windowsWhileOpen, windowsAfterFirstClose);

        // Beyond the limits the plug-in's constrainer answers with the nearest allowed size.
        const std::pair<juce::Point<int>, juce::Point<int>> sizes[] = {
            { { 2400, 1400 }, { 1700, 1040 } },
            { { 1000, 640 }, { 1000, 640 } },
            { { 400, 300 }, { 980, 620 } },
            { { 1280, 760 }, { 1280, 760 } },
        };
        for (const auto& [asked, allowed] : sizes)
        {
            editor->setSize (asked.x, asked.y);
            runMessageLoop (300);
            EXPECT_EQ (editor->getWidth(), allowed.x) << "asked " << asked.toString();
            EXPECT_EQ (editor->getHeight(), allowed.y) << "asked " << asked.toString();
            EXPECT_EQ (window->getWidth(), editor->getWidth());
        }
        const auto layout = merlox::computeEditorLayout (1280, 760, 0, false);
        // Clicks count only once the plug-in's own window shows on the screen.
        ASSERT_TRUE (runUntil ([&] { return showsButtonFace (pictureOf (*window), layout.compareButton); }, 10000));

        const std::tuple<juce::Rectangle<int>, int, const char*> clicks[] = {
            { layout.compareButton, 2, "compare" },
            { layout.referenceButton, 1, "reference" },
            { layout.analyzeButton, 0, "analyze" },
        };
        for (const auto& [button, mode, name] : clicks)
        {
            const auto onScreen = window->getScreenPosition() + button.getCentre();
            ASSERT_TRUE (clickOnScreen (onScreen)) << "xdotool failed";
            EXPECT_TRUE (runUntil ([&, mode = mode] { return modeOf (*plugin) == mode; })) << name;
            runMessageLoop (600);
            const auto picture = pictureOf (*window);
            expectPluginPixels (picture, button, name);
            if (opening == 0)
                savePicture (picture, juce::String ("editor-") + name + ".png");
        }

        // The host deletes its editor (and the window around it) before the plug-in.
        window.reset();
        editor.reset();
        runMessageLoop (500);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        const int windowsAfterClose = x11::countWindows();
        EXPECT_LT (windowsAfterClose, windowsWhileOpen);
        if (opening == 0)
            windowsAfterFirstClose = windowsAfterClose;
        EXPECT_EQ (windowsAfterClose, windowsAfterFirstClose) << "every window of the editor is gone";
    }

    plugin->releaseResources();
    plugin.reset();
    runMessageLoop (200);
}

int main (int argc, char** argv)
{
    x11::makeXErrorsNonFatal();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
