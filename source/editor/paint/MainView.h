#pragma once

#include "analysis/HaloState.h"
#include "analysis/StandardLoudnessMeter.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace merlox::paint
{

// Everything one paint of the window reads, gathered by the editor at the start of its paint.
struct MainView
{
    int width = 0, height = 0;
    int mode = 0;       // 0 Analyze, 1 Reference, 2 Compare; read once per paint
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

// The reach of a panel that draws nothing outside itself but its outline.
juce::Rectangle<int> panelReach (juce::Rectangle<int> area);

// Slot heights of the right column: each takes at most 76 of what is left.
inline constexpr int kSlotHeight = 76;

// The steps of a paint, in drawing order: the background, the header, the body's sections (up
// to twelve, in the order the body draws them), the standard readout, the overlays.
inline constexpr int kBackgroundStep = 0;
inline constexpr int kHeaderStep = 1;
inline constexpr int kFirstBodyStep = 2;
inline constexpr int kReadoutStep = kFirstBodyStep + 12;
inline constexpr int kOverlayStep = kReadoutStep + 1;
inline constexpr int kStepCount = kOverlayStep + 1;

// The steps a paint draws: from `first` to `last`, the first one's live layer only or the last
// one's base only when asked.
struct PaintPass
{
    int first = 0;
    bool firstLiveOnly = false;
    int last = kStepCount;
    bool lastBaseOnly = false;

    // Everything up to and including the base of a step: the pixels as they stand when the
    // step's live layer begins.
    static PaintPass baseOf (int step);
    // The live layer of a step and everything after it.
    static PaintPass liveFrom (int step);
};

// The sections whose live layers start from kept pixels: the step of each, its reach (its panel
// and outline) and the part of that where the pixels under its live layer stay put while the
// view's key does (the reach without what a gauge drawn before it may draw there).
struct BasedSection
{
    int step = 0;
    juce::Rectangle<int> bounds;
    juce::RectangleList<int> region;
};
struct BasedSections
{
    std::array<BasedSection, 12> sections{};
    int count = 0;
};
BasedSections basedSections (const Frame& frame, int mode);

// Paints the whole window: background and grid, header, the body of the mode, then overlays;
// or the steps of a pass.
void paintMainView (juce::Graphics& g, const MainView& view, const PaintPass& pass = {});

} // namespace merlox::paint
