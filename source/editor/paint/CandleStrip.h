#pragma once

#include "analysis/HaloState.h"

#include "PaintCommon.h"

#include <juce_graphics/juce_graphics.h>

namespace merlox::paint
{

// The candle panel of the left column, given its column (left, width) and the top and height
// that the main view leaves it (the height may be negative in a small window).
struct CandlePanelLayout
{
    juce::Rectangle<int> background;
    juce::Rectangle<int> header, caption;
    juce::Rectangle<int> sessionStrip, minuteStrip;
    // The part below the strips' share, where the live candle stands.
    juce::Rectangle<int> liveSection;
};
CandlePanelLayout candlePanelLayout (int left, int top, int width, int height);

// The plot area of a strip, below its label.
struct CandlePlot
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float bottom() const { return y + height; }
    // The y of a 0..1 level; levels outside 0..1 sit on the edges.
    float levelY (float v) const;
};
juce::Rectangle<int> stripLabelArea (juce::Rectangle<int> strip);
CandlePlot candlePlot (juce::Rectangle<int> strip);

// Whether slot k (0..9, oldest first) holds one of the `count` newest entries.
bool candleShown (int k, int count);

struct CandleShape
{
    juce::Line<float> wick;
    juce::Rectangle<float> body;
    bool falling = false; // close below open
};
CandleShape candleShape (const CandlePlot& plot, int k, float open, float high, float low, float close);

// One strip: outline, label, grid and the newest candles; `minutes` picks the minute candles of
// the current session, otherwise the saved sessions.
void drawCandleStrip (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state, bool minutes,
                      Layer layer = Layer::both);

// The panel's background, header, caption and both strips; the live section is left to the
// live candle.
void drawCandlePanel (juce::Graphics& g, const CandlePanelLayout& layout, const HaloState& state,
                      Layer layer = Layer::both);

} // namespace merlox::paint
