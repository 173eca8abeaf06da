#pragma once

#include "MainView.h"
#include "analysis/StandardLoudnessMeter.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace merlox::paint
{

// The window's compact readout of the standard loudness meters: a heading and Mix A's
// integrated, short-term and momentary loudness, loudness range, maximum true peak and its two
// peak-to-loudness ratios (PLR and PSR, in LU, shown without their unit like S and M) in every
// mode; in Compare also a heading and Mix B's integrated loudness and maximum true peak. It
// takes only room that nothing else of the window uses: the band between the header and the
// body and, in Compare, the gaps between the two gauges above and below the match panel.
inline constexpr int kReadoutItemsA = 8;
inline constexpr int kReadoutItemsB = 3;
inline constexpr int kMaxReadoutItems = kReadoutItemsA + kReadoutItemsB;

// Whether item i belongs to Mix B; items 0 and kReadoutItemsA are the two groups' headings.
inline constexpr bool isMixBItem (int index)
{
    return index >= kReadoutItemsA;
}
inline constexpr bool isHeadingItem (int index)
{
    return index == 0 || index == kReadoutItemsA;
}

// The readout's items for a mode: eight, or eleven in Compare.
inline constexpr int readoutItemCount (int mode)
{
    return mode == 2 ? kMaxReadoutItems : kReadoutItemsA;
}

// Mix A's PLR and PSR (items 6 and 7) stay out of Compare, whose gaps between the gauges hold
// both mixes' figures only without them in the smallest window; they keep an empty box there.
inline constexpr int kPlrItem = 6;
inline constexpr int kPsrItem = 7;
inline constexpr bool isShownInMode (int index, int mode)
{
    return mode != 2 || (index != kPlrItem && index != kPsrItem);
}

// The places the readout may use, in the order it fills them. Rows of text are laid into these
// areas where no panel, control, gauge tick or gauge label lies.
struct ReadoutAreas
{
    std::array<juce::Rectangle<int>, 3> areas{};
    int count = 0;
};
ReadoutAreas readoutAreas (const Frame& frame, int mode);

// Item boxes, each `lineHeight` high, in the free stretches of the areas' rows. An item of width
// 0 takes no room: it keeps an empty box and the items on either side of it meet as neighbours. Each group goes
// whole into the first stretch that holds it; a group too long for any flows left to right
// through the stretches that follow, Mix B's from an area of its own when it fits there. A
// heading always shares its stretch with the item after it. An item that finds no room (only
// in windows far below the editor's size limits) keeps an empty box, and so do all after it.
struct StandardReadoutLayout
{
    std::array<juce::Rectangle<int>, kMaxReadoutItems> boxes{};
    int count = 0;  // items asked for
    int placed = 0; // items given a box
};
StandardReadoutLayout standardReadoutLayout (const Frame& frame, int mode,
                                             const std::array<int, kMaxReadoutItems>& widths, int lineHeight);

// A figure with one decimal and its unit (none when empty); "--" and the unit when the meter
// has nothing to show.
juce::String readoutFigure (double value, const char* unit);

// True peaks above this many dBTP show in red.
inline constexpr double kTruePeakAlarmDbtp = -1.0;

// One item: a muted label, then its figure in ink, or in red for a true peak above the alarm.
// `widestFigure` is the figure's longest usual text: items keep their width while the figures
// change, so that the readout does not jump about.
struct ReadoutItem
{
    juce::String label;
    juce::String figure;
    juce::String widestFigure;
    bool alarm = false;
};
std::array<ReadoutItem, kMaxReadoutItems> standardReadoutItems (const StandardLoudnessReading& mixA,
                                                                const StandardLoudnessReading& mixB);

// Where the current figures go, measured in the readout's font at the window's font scale.
struct StandardReadoutPlacement
{
    std::array<ReadoutItem, kMaxReadoutItems> items;
    std::array<float, kMaxReadoutItems> figureOffsets{}; // from an item's left edge
    float fontHeight = 0.0f;
    StandardReadoutLayout layout;
};
StandardReadoutPlacement placeStandardReadout (const Frame& frame, int mode, const StandardLoudnessReading& mixA,
                                               const StandardLoudnessReading& mixB);

void drawStandardReadout (juce::Graphics& g, const StandardReadoutPlacement& placement);

// Which readout a click at `p` falls on: 0 Mix A, 1 Mix B, -1 neither.
int standardReadoutAt (const StandardReadoutPlacement& placement, juce::Point<int> p);

} // namespace merlox::paint
