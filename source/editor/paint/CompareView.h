#pragma once

#include "analysis/HaloState.h"

#include "PaintCommon.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace merlox::paint
{

// How close Mix A and Mix B are, 0..1, from their four scores and their sample peaks; 0 and not
// valid unless both have signal and valid values.
struct Match
{
    float value = 0.0f;
    bool valid = false;
};
Match matchOf (const HaloState& a, const HaloState& b);

// The match meter's geometry inside the match panel.
struct MatchMeter
{
    int textX = 0, textWidth = 0, innerHeight = 0;
    int titleHeight = 0;
    int side = 0;
    juce::Point<float> centre;
    float radius = 0.0f;
    juce::Rectangle<int> percentage, caption;
};
MatchMeter matchMeter (juce::Rectangle<int> panel);

// The meter's angle for a match: -132 degrees at 0, +132 at 1.
float matchAngle (float match);

// "73%", or "--" for an invalid match.
juce::String matchText (const Match& match);

// One row of the comparison panel: Mix A's and Mix B's bars side by side.
struct ComparisonRow
{
    juce::Rectangle<int> label;
    juce::Rectangle<float> trackA, trackB, valueA, valueB;
    juce::Rectangle<int> difference;
};
// Row `index` (0 tone, 1 width, 2 punch, 3 loudness) of the panel for scores a and b.
ComparisonRow comparisonRow (juce::Rectangle<int> panel, int index, float a, float b);

// The signed difference B - A in points: "+0.0 pts", "-25.0 pts".
juce::String differenceText (float a, float b);

void drawMatchPanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& a, const HaloState& b,
                     Layer layer = Layer::both);
void drawComparisonPanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& a, const HaloState& b,
                          Layer layer = Layer::both);

} // namespace merlox::paint
