#pragma once

#include "PaintCommon.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace merlox::paint
{

// One slot of the reference mixer: its background, fader track and knob, and the boxes of its
// label and file name.
struct MixerSlot
{
    juce::Rectangle<float> background, track, knob;
    juce::Rectangle<int> label, fileName;
};

struct MixerLayout
{
    int innerWidth = 0, innerHeight = 0, titleHeight = 0;
    int slotsTop = 0, slotsHeight = 0, slotWidth = 0;
    juce::Rectangle<int> title, status;

    // Slot i (0..4) with its fader at `value` (0..100).
    MixerSlot slot (int x, int index, double value) const;
};
MixerLayout mixerLayout (juce::Rectangle<int> panel);

void drawReferenceMixer (juce::Graphics& g, juce::Rectangle<int> area, int genreId, const std::array<double, 5>& values,
                         const std::array<juce::String, 5>& fileNames, const juce::String& referenceStatus,
                         Layer layer = Layer::both);

// The chat panel's title, note and status boxes: the note and the status keep to the bottom.
struct ChatLayout
{
    juce::Rectangle<int> title, note, status;
};
ChatLayout chatLayout (juce::Rectangle<int> panel);

extern const char* const kChatNote;

void drawChatPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& engineStatus,
                    Layer layer = Layer::both);

// The three overlays are centred on the window (the engine notice lower down), whatever its
// size: a window smaller than a panel cuts it.
juce::Rectangle<float> preferencesPanel (int width, int height);
juce::Rectangle<float> startPanel (int width, int height);
juce::Rectangle<float> engineNoticePanel (int width, int height);

// The start panel's picture box and text column.
struct StartLayout
{
    juce::Rectangle<float> picture; // empty without a picture
    int textX = 0, textWidth = 0;
};
StartLayout startLayout (juce::Rectangle<float> panel, const juce::Image& picture);

juce::String preferencesText (const juce::String& apiRouteStatus, int genreId);
extern const char* const kStartHelp;
// The notice's text with the route's address; without one, the address of the built-in route.
juce::String engineNoticeText (const juce::String& address = {});

void drawPreferences (juce::Graphics& g, int width, int height, const juce::String& apiRouteStatus, int genreId);
void drawStartPanel (juce::Graphics& g, int width, int height, const juce::Image& picture);
void drawEngineNotice (juce::Graphics& g, int width, int height, const juce::String& address = {});

} // namespace merlox::paint
