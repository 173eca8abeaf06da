#pragma once

// The plug-in's editor opened through JUCE's VST3 hosting in a top-level window on the virtual
// X server, with the pointer and the keyboard driven by xdotool, for tests that use the window
// as a user does.

#include "XDisplay.h"
#include "editor/EditorLayout.h"
#include "support/ChildProcessRunner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#ifndef MERLOX_VST3_BUNDLE
    #error "MERLOX_VST3_BUNDLE must name the built bundle"
#endif
#ifndef MERLOX_SCREENSHOT_DIR
    #error "MERLOX_SCREENSHOT_DIR must name the folder for the pictures"
#endif

namespace merlox::test
{

inline std::unique_ptr<juce::AudioPluginInstance> loadHostedPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, MERLOX_VST3_BUNDLE);
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

// An attribute of the plug-in's own state element as the host saves it, or `fallback`.
inline int stateAttribute (juce::AudioPluginInstance& plugin, const char* name, int fallback = -1)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock blob;
    if (component == nullptr || !blob.fromBase64Encoding (component->getAllSubText()) || blob.getSize() < 9)
        return fallback;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    return xml != nullptr && xml->hasTagName ("MERLOX_STATE") ? xml->getIntAttribute (name, fallback) : fallback;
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

inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop until `done` holds, at most `limitMs`.
inline bool runUntil (const std::function<bool()>& done, int limitMs = 5000)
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

inline bool runXdotool (const juce::StringArray& arguments)
{
    // The test may run under a preloaded leak checker, which must judge this process only.
    // A crash of xdotool must not read as a click that happened.
    std::vector<std::string> command{ "env", "-u", "LD_PRELOAD", "xdotool" };
    for (const auto& argument : arguments)
        command.push_back (argument.toStdString());
    return merlox::test::exitedWith (merlox::test::runChild (command, { std::chrono::milliseconds (10000) }), 0);
}

// Moves the X pointer to a point on the screen and clicks there, as a user would.
inline bool clickOnScreen (juce::Point<int> p)
{
    // A synchronous move waits until the pointer has left where it was, so one to where it
    // already is (the same button twice) would never end: it starts a pixel away.
    return runXdotool ({ "mousemove", juce::String (p.x + 1), juce::String (p.y), "mousemove", "--sync",
                         juce::String (p.x), juce::String (p.y), "click", "1" });
}

inline bool pressKey (const juce::String& key)
{
    return runXdotool ({ "key", key });
}

// What the screen shows inside the window.
inline juce::Image pictureOf (const juce::Component& window)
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

// The painted background runs from the panel colour at the top-left to near black; the
// buttons are cyan to green. The grab must show the plug-in's pixels, not the host's magenta.
inline bool showsButtonFace (const juce::Image& picture, juce::Rectangle<int> button)
{
    if (!picture.isValid() || !picture.getBounds().contains (button))
        return false;
    const auto face = picture.getPixelAt (button.getX() + 4, button.getCentreY());
    return face.getGreen() > 0xa0 && face.getGreen() > face.getRed();
}

// Saved for review beside the test's other pictures.
inline void savePicture (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (MERLOX_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}

// The pixels of `area` that differ between two pictures.
inline int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

// The built plug-in prepared to play, its editor open at 1280 x 760 in a window on the screen,
// and whether its start panel shows; closed again after each test.
class HostedWindowTest : public ::testing::Test
{
public:
    static constexpr int kWidth = 1280, kHeight = 760;

protected:
    void SetUp() override
    {
        ASSERT_GE (x11::countWindows(), 0) << "no X display";
        plugin = loadHostedPlugin();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->getWidth(), kWidth);
        window = std::make_unique<HostWindow> (*editor);
        // Clicks count only once the plug-in's own window shows on the screen.
        const auto header = merlox::computeEditorLayout (kWidth, kHeight, 0, false).compareButton;
        ASSERT_TRUE (runUntil ([&] { return showsButtonFace (pictureOf (*window), header); }, 10000));
        startPanelShown = findOutWhetherTheStartPanelIsShown();
    }

    void TearDown() override
    {
        window.reset();
        editor.reset();
        runMessageLoop (300);
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        runMessageLoop (200);
    }

    juce::Point<int> onScreen (juce::Point<int> inWindow) const { return window->getScreenPosition() + inWindow; }

    void clickAt (juce::Point<int> inWindow)
    {
        ASSERT_TRUE (clickOnScreen (onScreen (inWindow))) << "xdotool failed";
        runMessageLoop (400);
    }

    void clickHeader (juce::Rectangle<int> merlox::EditorLayout::*button)
    {
        clickAt ((merlox::computeEditorLayout (kWidth, kHeight, 0, false).*button).getCentre());
    }

    void showMode (juce::Rectangle<int> merlox::EditorLayout::*modeButton) { clickHeader (modeButton); }

    // TUTORIAL closes the start panel when it is shown (which marks the project's flag) and
    // opens it otherwise; whether it is shown at first depends on earlier windows in this
    // process.
    bool findOutWhetherTheStartPanelIsShown()
    {
        const int flagBefore = stateAttribute (*plugin, "session_initialized");
        clickHeader (&merlox::EditorLayout::tutorialButton);
        const bool wasShown = flagBefore == 0 && stateAttribute (*plugin, "session_initialized") == 1;
        return !wasShown;
    }

    void showStartPanel (bool shown)
    {
        if (startPanelShown != shown)
        {
            clickHeader (&merlox::EditorLayout::tutorialButton);
            startPanelShown = shown;
        }
    }

    void showOptions (bool shown)
    {
        if (optionsShown != shown)
        {
            clickHeader (&merlox::EditorLayout::optionsButton);
            optionsShown = shown;
        }
    }

    // The picture once the window has drawn what the last click changed.
    juce::Image settledPicture()
    {
        runMessageLoop (500);
        return pictureOf (*window);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
    bool startPanelShown = false;
    bool optionsShown = false;
};

} // namespace merlox::test
