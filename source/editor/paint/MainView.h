#pragma once

#include "PaintCommon.h"
#include "analysis/DeliveryTargets.h"
#include "analysis/HaloState.h"
#include "analysis/LoudnessHistory.h"
#include "analysis/StandardLoudnessMeter.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace merlox::paint
{

// Everything one paint of the window reads, gathered by the editor at the start of its paint.
struct MainView
{
    int width = 0, height = 0;
    int mode = 0;       // 0 Analyze, 1 Reference, 2 Compare, 3 History; read once per paint
    int genreId = 0;    // selected id of the genre menu, 0 when none
    int centerMode = 0; // what the gauges' centre windows show
    const HaloState& mixA;
    const HaloState& mixB;
    const juce::Image& mascot;
    const juce::String& referenceStatus;
    const juce::String& apiRouteStatus;
    const std::array<juce::String, 5>& referenceFileNames;
    std::array<double, 5> mixerValues{}; // the reference mixer's sliders, 0..100
    juce::String engineStatus;           // the engine client's status, copied under its lock
    bool engineNotice = true;            // the route has not been found ready
    juce::String engineAddress;          // the route's endpoint, for the notice
    bool showOptions = false;
    bool showTutorial = false;
    bool tutorialDismissed = false;
    // The standard loudness meters' latest readings: Mix A's shows in every mode, Mix B's in
    // Compare.
    StandardLoudnessReading standardA{};
    StandardLoudnessReading standardB{};
    bool standardReadout = true;
    // Reference mode: the blended reference's band shares, marked on the spectrometer.
    std::optional<std::array<float, kBandCount>> referenceBands;
    // Compare mode: the compare file standing in for Mix B, by name; empty for the sidechain.
    juce::String mixBStandIn;
    Layer layer = Layer::both;
    // The delivery target (its readout shows in every mode) and, for the history view, Mix A's
    // history as the window copied it and the last export's outcome.
    const DeliveryTarget* target = nullptr;
    const LoudnessHistoryCopy* history = nullptr;
    juce::String historyStatus;
};

// The frame quantities of a window W x H at a padding scale (see mainFrame).
struct Frame
{
    int width = 0, height = 0;
    int mx = 0;  // side margin
    int my = 0;  // the header's top margin
    int gap = 0; // between header and body
    int hh = 0;  // the header band
    int iw = 0, ih = 0;
    int ihr = 0; // the header panel's height before it is clamped at 0
    int top = 0; // the body's top
    int cw = 0;  // the body's width
    int chr = 0; // the body's height before it is clamped at 0
    int ch = 0;
};
Frame mainFrame (int width, int height, float paddingScale);

// The header panel and the boxes inside it.
struct HeaderLayout
{
    juce::Rectangle<int> panel;
    juce::Rectangle<int> pictureBox;
    juce::Rectangle<int> title, subtitle, version;
};
HeaderLayout headerLayout (const Frame& frame);

// Where a picture of `imageWidth` x `imageHeight` goes in `box`: centred, scaled down to fit but
// never enlarged. Empty when the box or the picture has no area.
juce::Rectangle<float> fitPictureDownOnly (juce::Rectangle<int> box, int imageWidth, int imageHeight);

// The accent colour of the window's grid: the genre tint in Reference, green in Compare,
// cyan otherwise.
juce::Colour accentColour (int mode, int genreId);

// The body of the Compare mode.
struct CompareLayout
{
    int rowH = 0, aw = 0, rest = 0, midW = 0;
    juce::Rectangle<int> mixA, match, mixB, comparison;
};
CompareLayout compareLayout (const Frame& frame);

// One domain card of the right column.
struct CardSlot
{
    const char* title = "";
    DomainAlignment HaloState::*domain = nullptr;
    juce::Rectangle<int> bounds;
};

// The body of the Analyze and Reference modes: the left column of signal panels and candles,
// the centre gauge and the right column of cards, mixer and chat.
struct ColumnsLayout
{
    int leftW = 0, rest = 0, rightW = 0, xr = 0;
    juce::Rectangle<int> signature, spectrometer, correlation;
    int candleTop = 0, candleHeight = 0; // the candle panel's top and (possibly negative) height
    juce::Rectangle<int> centreGauge;
    juce::Rectangle<int> mixer; // Reference mode only; empty otherwise
    std::array<CardSlot, 4> cards{};
    int cardCount = 0;
    juce::Rectangle<int> chat;
};
ColumnsLayout columnsLayout (const Frame& frame, bool referenceMode);

// The opaque panels of a mode, up to thirteen: the header and the body's sections.
struct PanelList
{
    std::array<juce::Rectangle<int>, 13> boxes{};
    int count = 0;
    void add (juce::Rectangle<int> b) { boxes[(size_t) count++] = b; }
};
PanelList opaquePanels (const Frame& frame, int mode);

// Slot heights of the right column: each takes at most 76 of what is left.
inline constexpr int kSlotHeight = 76;

// Paints the whole window: background and grid, header, the body of the mode, then overlays.
void paintMainView (juce::Graphics& g, const MainView& view);

} // namespace merlox::paint
