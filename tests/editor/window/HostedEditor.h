#pragma once

// The plug-in's editor opened through JUCE's VST3 hosting in a top-level window on the virtual
// X server, with the pointer and the keyboard driven by xdotool, for tests that use the window
// as a user does.

#include "XDisplay.h"
#include "support/ChildProcessRunner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#ifndef MERLOX_VST3_BUNDLE
    #error "MERLOX_VST3_BUNDLE must name the built bundle"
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
    return runXdotool ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y), "click", "1" });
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

} // namespace merlox::test
