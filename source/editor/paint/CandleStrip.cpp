#include "CandleStrip.h"

#include "PaintCommon.h"
#include "editor/Colours.h"

#include <cmath>

namespace merlox::paint
{

CandlePanelLayout candlePanelLayout (int L, int T, int W, int H)
{
    // A panel lower than 32 pixels is laid out as if it were 32 high.
    const int h = juce::jmax (H, 32);
    const int w = juce::jmax (W - 32, 0);
    const int x = L + 16;
    const int a = juce::jmin (h - 32, 28);
    const int b = juce::jmin (h - 32 - a, 20);
    const int r = h - 32 - a - b;
    const int y = T + 16 + a + b;
    const int s = juce::jmin (r, juce::roundToInt ((float) r * 0.46f));
    const int stripHeight = juce::jmax (s - 20, 0);

    CandlePanelLayout out;
    out.background = { L, T, W, juce::jmax (H, 0) };
    out.header = { x, T + 16, w, a };
    out.caption = { x, T + 16 + a, w, b };
    out.sessionStrip = { x, y + 10, w / 2, stripHeight };
    out.minuteStrip = { x + w / 2 + 10, y + 10, juce::jmax (w - w / 2 - 20, 0), stripHeight };
    out.liveSection = { L, y + s, W, r - s };
    return out;
}

float CandlePlot::levelY (float v) const
{
    return bottom() - clamp01 (v) * height;
}

juce::Rectangle<int> stripLabelArea (juce::Rectangle<int> strip)
{
    return strip.withHeight (juce::jmin (strip.getHeight(), 16));
}

CandlePlot candlePlot (juce::Rectangle<int> strip)
{
    const int c = juce::jmin (strip.getHeight(), 16);
    return { (float) (strip.getX() + 6), (float) (strip.getY() + c + 4), (float) juce::jmax (strip.getWidth() - 12, 0),
             (float) juce::jmax (strip.getHeight() - c - 8, 0) };
}

bool candleShown (int k, int count)
{
    return count > 9 || k >= 10 - count;
}

CandleShape candleShape (const CandlePlot& plot, int k, float open, float high, float low, float close)
{
    const float d = plot.width / 10.0f;
    const float cx = plot.x + (float) k * d + d / 2.0f;
    const float yo = plot.levelY (open);
    const float yc = plot.levelY (close);
    return { { cx, plot.levelY (high), cx, plot.levelY (low) },
             { cx - 0.26f * d, juce::jmin (yo, yc), 0.52f * d, juce::jmax (std::abs (yo - yc), 3.0f) },
             close < open };
}

void drawCandleStrip (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state, bool minutes, Layer layer)
{
    const auto plot = candlePlot (area);
    if (drawsBackdrop (layer))
    {
        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x73));
        g.drawRoundedRectangle (area.toFloat(), 6.0f, 1.0f);

        g.setFont (font (10.0f, true));
        g.setColour (Colours::muted);
        drawText (g, minutes ? "10 MIN" : "10 SESSION", stripLabelArea (area), juce::Justification::centred);

        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x3d));
        if (plot.width > 0.0f)
            for (int q = 1; q <= 3; ++q)
                g.fillRect (juce::Rectangle<int> (juce::roundToInt (plot.x),
                                                  juce::roundToInt (plot.y + plot.height * (float) q / 4.0f),
                                                  juce::roundToInt (plot.width), 1));
    }
    if (!drawsLive (layer))
        return;

    const int n = minutes ? state.minuteCandleCount : state.savedSessionCount;
    const auto& open = minutes ? state.minuteOpen : state.sessionOpen;
    const auto& high = minutes ? state.minuteHigh : state.sessionHigh;
    const auto& low = minutes ? state.minuteLow : state.sessionLow;
    const auto& close = minutes ? state.minuteClose : state.sessionClose;

    for (int k = 0; k < kCandleSlots; ++k)
    {
        if (!candleShown (k, n))
            continue;
        const auto i = (size_t) k;
        const auto candle = candleShape (plot, k, open[i], high[i], low[i], close[i]);
        // The wick first: the body covers its middle.
        g.setColour (Colours::ink.withAlpha ((juce::uint8) 0x57));
        g.drawLine (candle.wick, 1.4f);
        g.setColour ((candle.falling ? Colours::red : Colours::green).withAlpha ((juce::uint8) 0xbf));
        g.fillRoundedRectangle (candle.body, 3.0f);
    }
}

void drawCandlePanel (juce::Graphics& g, const CandlePanelLayout& layout, const HaloState& state, Layer layer)
{
    if (drawsBackdrop (layer))
    {
        panel (g, layout.background);

        g.setFont (font (17.0f, true));
        g.setColour (Colours::ink);
        drawText (g, "CANDLESTICK METERS", layout.header, juce::Justification::centredLeft);

        g.setFont (font (11.5f, false));
        g.setColour (Colours::muted);
        drawText (g, "Left: ten saved sessions. Right: current session timeline, one candle per minute.",
                  layout.caption, juce::Justification::centredLeft);
    }

    drawCandleStrip (g, layout.sessionStrip, state, false, layer);
    drawCandleStrip (g, layout.minuteStrip, state, true, layer);
}

} // namespace merlox::paint
