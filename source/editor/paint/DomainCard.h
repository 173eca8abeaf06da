#pragma once

#include "analysis/HaloState.h"

#include "PaintCommon.h"

#include <juce_graphics/juce_graphics.h>

namespace merlox::paint
{

// The rows of a card, from the top of its inset area down: title, score, verdict, and the bar
// at the bottom. Each row takes what it can of the height left; a small card loses the verdict
// first, then the score, the bar and the title.
struct CardRows
{
    int left = 0, width = 0;
    juce::Rectangle<int> title, score, verdict, bar;
};
CardRows cardRows (juce::Rectangle<int> area);

// "LOW", "LEAN", "BALANCED", "FORWARD" or "HOT" for a score.
const char* verdictTag (float alignment);

// The verdict line: the tag and the two metrics behind the score, worded by the card's title.
juce::String verdictText (const char* title, const DomainAlignment& domain);

// The score bar's width for a track `trackWidth` wide; not clamped above, so a score above 1
// would show as an overrun.
float cardBarWidth (float alignment, int trackWidth);

void drawDomainCard (juce::Graphics& g, juce::Rectangle<int> area, const char* title, const DomainAlignment& domain,
                     const HaloState& state, Layer layer = Layer::both);

} // namespace merlox::paint
