#include "SignalPanels.h"

#include "PaintCommon.h"
#include "editor/Colours.h"

#include <cmath>

namespace merlox::paint
{
namespace
{
// Scores outside 0..1 are drawn as they are; only a value that is not a number is kept out of
// the paths.
float finiteOrZero (float v)
{
    return std::isfinite (v) ? v : 0.0f;
}

// Row 6 shows the side energy and row 7 the mid motion: the labels follow the row positions.
const char* const kBandLabels[kBandCount] = { "40Hz", "90Hz", "180Hz", "400Hz", "1k", "3k", "8k", "SIDE" };

juce::Path closedPath (const std::array<juce::Point<float>, 4>& points)
{
    juce::Path p;
    p.startNewSubPath (points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        p.lineTo (points[i]);
    p.closeSubPath();
    return p;
}

juce::PathStrokeType mitered (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

float levelDb (float v)
{
    return v * 34.0f - 42.0f;
}
} // namespace

const char* const kCorrelationLegend = "HPF 150 Hz     -1 phase risk        0 mono-safe        +1 locked";

//==============================================================================
SignaturePlot signaturePlot (juce::Rectangle<int> panel)
{
    const int h = juce::jmax (panel.getHeight(), 32);
    const int t = juce::jmin (h, 62) - 32;
    const juce::Rectangle<int> box (panel.getX() + 24, panel.getY() + t + 28,
                                    juce::jmax (panel.getWidth() - 32, 16) - 16, juce::jmax (h - t - 56, 0));
    return { t, box, box.toFloat().getCentre(), 0.42f * (float) juce::jmin (box.getWidth(), box.getHeight()) };
}

float loudnessReach (float targetLufs)
{
    return clamp01 ((targetLufs + 24.0f) / 18.0f);
}

std::array<juce::Point<float>, 4> diamond (juce::Point<float> c, float radius, float up, float right, float down,
                                           float left)
{
    return { juce::Point<float>{ c.x, c.y - radius * up }, juce::Point<float>{ c.x + radius * right, c.y },
             juce::Point<float>{ c.x, c.y + radius * down }, juce::Point<float>{ c.x - radius * left, c.y } };
}

void drawSignaturePanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& s, Layer layer)
{
    const auto plot = signaturePlot (area);
    if (drawsBackdrop (layer))
    {
        panel (g, area);
        g.setFont (font (17.0f, true));
        g.setColour (Colours::ink);
        drawText (g, "MIX SIGNATURE",
                  juce::Rectangle<int> (area.getX() + 16, area.getY() + 16, juce::jmax (area.getWidth() - 32, 0),
                                        plot.titleHeight),
                  juce::Justification::centredLeft);

        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (plot.box.toFloat(), 8.0f, 1.0f);
    }
    // Everything else follows the scores, the caption too: the diamonds can reach it.
    if (!drawsLive (layer))
        return;

    const auto target =
        closedPath (diamond (plot.centre, plot.radius, finiteOrZero (s.targetTone), finiteOrZero (s.targetWidth),
                             finiteOrZero (s.targetPunch), loudnessReach (s.targetLoudnessLufs)));
    g.setColour (Colours::violet.withAlpha ((juce::uint8) 0x21));
    g.fillPath (target);
    g.setColour (Colours::green.withAlpha ((juce::uint8) 0x8f));
    g.strokePath (target, mitered (1.6f));

    // Each vertex gets its label as it is added, so the labels lie under the mix diamond.
    const auto points = diamond (plot.centre, plot.radius, finiteOrZero (s.toneScore01), finiteOrZero (s.widthScore01),
                                 finiteOrZero (s.punchScore01), finiteOrZero (s.loudnessScore01));
    const char* const names[] = { "Tone", "Width", "Punch", "Loudness" };
    g.setFont (font (10.5f, true));
    g.setColour (Colours::muted);
    for (size_t i = 0; i < points.size(); ++i)
        drawText (g, names[i], wholeRect (points[i].x - 34.0f, points[i].y - 10.0f, 68.0f, 20.0f),
                  juce::Justification::centred);

    const auto mix = closedPath (points);
    g.setColour (Colours::cyan.withAlpha ((juce::uint8) 0x2e));
    g.fillPath (mix);
    g.setColour (Colours::cyan.withAlpha ((juce::uint8) 0xeb));
    g.strokePath (mix, mitered (2.0f));

    const int c = juce::jmin (plot.box.getHeight(), 18);
    g.setFont (font (10.5f, false));
    g.setColour (Colours::muted);
    drawText (g, "Aurora underlay = pro reference signature",
              juce::Rectangle<int> (plot.box.getX(), plot.box.getBottom() - c, plot.box.getWidth(), c),
              juce::Justification::centred);
}

//==============================================================================
juce::Rectangle<float> SpectrometerLayout::track (int row) const
{
    return { (float) trackX, rowsTop + (float) row * pitch + 3.0f, (float) trackWidth, barHeight };
}

juce::Rectangle<float> SpectrometerLayout::bar (int row, float energy) const
{
    // Even an empty band shows a sliver of two pixels.
    return track (row).withWidth (juce::jmax ((float) trackWidth * clamp01 (energy), 2.0f));
}

juce::Rectangle<int> SpectrometerLayout::label (int row, int panelX) const
{
    const float ry = rowsTop + (float) row * pitch;
    return { juce::roundToInt ((float) panelX + 14.0f), juce::roundToInt (ry + 1.0f), labelWidth,
             juce::roundToInt (juce::jmax (pitch - 2.0f, 3.0f)) };
}

SpectrometerLayout spectrometerLayout (juce::Rectangle<int> panel)
{
    SpectrometerLayout l;
    const int x = panel.getX(), y = panel.getY(), w = panel.getWidth(), h = panel.getHeight();
    l.textWidth = juce::jmax (w, 28) - 28;
    l.titleHeight = juce::jlimit (0, 24, h - 20);
    const int a = juce::jmax (juce::jmax (h, 20) - l.titleHeight - 28, 0);
    l.pitch = (float) a / 8.0f;
    l.rowsTop = (float) (y + 14 + l.titleHeight);
    l.labelWidth = juce::jmin (l.textWidth, 42);
    l.trackX = x + 14 + l.labelWidth + 2;
    l.trackWidth = juce::jmax (l.textWidth - l.labelWidth - 4, 0);
    l.barHeight = juce::jmax (juce::jmax (l.pitch - 2.0f, 3.0f) - 4.0f, 0.0f);
    return l;
}

void drawSpectrometerPanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& s, Layer layer)
{
    const auto l = spectrometerLayout (area);
    if (drawsBackdrop (layer))
    {
        panel (g, area);
        g.setFont (font (15.0f, true));
        g.setColour (Colours::ink);
        drawText (g, "SPECTROMETER",
                  juce::Rectangle<int> (area.getX() + 14, area.getY() + 10, l.textWidth, l.titleHeight),
                  juce::Justification::centredLeft);
    }

    // A label sits left of its row's track, out of the bars' reach.
    g.setFont (font (8.5f, true));
    for (int i = 0; i < kBandCount; ++i)
    {
        if (drawsBackdrop (layer))
        {
            g.setColour (Colours::line.withAlpha ((juce::uint8) 0x6b));
            g.fillRoundedRectangle (l.track (i), 4.0f);
        }
        if (drawsLive (layer))
        {
            g.setColour (bandColour (i).withAlpha ((juce::uint8) 0xdb));
            g.fillRoundedRectangle (l.bar (i, s.bandEnergy[(size_t) i]), 4.0f);
        }
        if (drawsBackdrop (layer))
        {
            g.setColour (Colours::muted);
            drawText (g, kBandLabels[i], l.label (i, area.getX()), juce::Justification::centredRight);
        }
    }
}

void drawReferenceBandMarks (juce::Graphics& g, juce::Rectangle<int> area, const std::array<float, kBandCount>& shares,
                             Layer layer)
{
    if (!drawsLive (layer))
        return;
    const auto l = spectrometerLayout (area);
    g.setColour (Colours::ink);
    for (int i = 0; i < kBandCount; ++i)
    {
        const auto track = l.track (i);
        const float x = l.bar (i, shares[(size_t) i]).getRight();
        g.fillRect (juce::Rectangle<float> (x - 1.0f, track.getY() - 2.0f, 2.0f, track.getHeight() + 4.0f));
    }
}

//==============================================================================
float CorrelationLayout::position (float correlation)
{
    return clamp01 ((correlation + 1.0f) / 2.0f);
}

juce::Rectangle<float> CorrelationLayout::span (float correlation) const
{
    const float middle = (float) textX + (float) textWidth / 2.0f;
    const float end = (float) textX + (float) textWidth * position (correlation);
    return { juce::jmin (middle, end), (float) barTop, std::abs (end - middle), (float) barHeight };
}

int CorrelationLayout::markerX (float correlation) const
{
    return juce::roundToInt ((float) textX + (float) textWidth * position (correlation));
}

CorrelationLayout correlationLayout (juce::Rectangle<int> panel)
{
    CorrelationLayout l;
    const int y = panel.getY(), h = panel.getHeight();
    l.textX = panel.getX() + 14;
    l.textWidth = juce::jmax (panel.getWidth(), 28) - 28;
    l.titleHeight = juce::jlimit (0, 22, h - 20);
    const int r = juce::jmax (h - 20, 0) - l.titleHeight;
    l.barTop = y + 10 + l.titleHeight;
    l.barHeight = juce::jmin (r, 18);
    const int lh = juce::jmin (r - l.barHeight, 18);
    l.legend = { l.textX, l.barTop + l.barHeight, l.textWidth, lh };
    l.value = { l.textX, l.barTop + l.barHeight + lh, l.textWidth, r - l.barHeight - lh };
    return l;
}

void drawCorrelationPanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& s, Layer layer)
{
    const auto l = correlationLayout (area);
    if (drawsBackdrop (layer))
    {
        panel (g, area);
        g.setFont (font (15.0f, true));
        g.setColour (Colours::ink);
        drawText (g, "CORRELATION", juce::Rectangle<int> (l.textX, area.getY() + 10, l.textWidth, l.titleHeight),
                  juce::Justification::centredLeft);

        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x7a));
        g.fillRoundedRectangle (juce::Rectangle<int> (l.textX, l.barTop, l.textWidth, l.barHeight).toFloat(), 6.0f);
    }
    // The marker reaches three pixels into the legend below the bar.
    if (!drawsLive (layer))
        return;

    g.setColour (s.correlation < 0.0f ? Colours::red : Colours::green);
    g.fillRoundedRectangle (l.span (s.correlation), 6.0f);
    g.setColour (Colours::cyan.withAlpha ((juce::uint8) 0xe6));
    g.fillRect (juce::Rectangle<int> (l.markerX (s.correlation), l.barTop - 3, 1, l.barHeight + 6));

    g.setFont (font (11.0f, false));
    g.setColour (Colours::muted);
    drawText (g, kCorrelationLegend, l.legend, juce::Justification::centred);
    g.setColour (Colours::ink);
    drawText (g, "corr " + juce::String ((double) s.correlation, 2), l.value, juce::Justification::centred);
}

//==============================================================================
LiveCandle liveCandle (juce::Rectangle<int> section, const HaloState& s)
{
    LiveCandle c;
    const int L = section.getX(), yb = section.getY(), W = section.getWidth(), hb = section.getHeight();
    c.kx = (float) (L + 20);
    c.ky = (float) (yb + 12);
    c.kw = (float) (juce::jmax (W - 32, 8) - 8);
    c.kh = (float) juce::jmax (hb - 24, 0);
    c.centreX = c.kx + c.kw / 2.0f;

    const float open = finiteOrZero (s.liveCandleOpen), close = finiteOrZero (s.liveCandleClose);
    c.wick = { c.centreX, c.levelY (finiteOrZero (s.liveCandleHigh)), c.centreX,
               c.levelY (finiteOrZero (s.liveCandleLow)) };
    const float yo = c.levelY (open), yc = c.levelY (close);
    const float top = juce::jmin (yo, yc);
    const float bodyHeight = juce::jmax (std::abs (yc - yo), 5.0f);
    c.body = { c.centreX - 28.0f, top, 56.0f, bodyHeight };
    c.outline = { c.centreX - 29.0f, top - 1.0f, 58.0f, bodyHeight + 2.0f };
    c.falling = yc < yo;
    const int e = juce::jmin (hb, 18);
    c.levels = { L + 16, yb + hb - e, juce::jmax (W - 32, 0), e };
    return c;
}

juce::String liveCandleLevels (const HaloState& s)
{
    const float o = levelDb (clamp01 (s.liveCandleOpen));
    const float c = levelDb (clamp01 (s.liveCandleClose));
    const float d = levelDb (s.liveCandleClose) - levelDb (s.liveCandleOpen);
    return "O " + juce::String ((double) o, 1) + " dB" + "  C " + juce::String ((double) c, 1) + " dB" + "  "
           + juce::String (juce::CharPointer_UTF8 ("\xce\x94")) + " " + juce::String ((double) d, 1) + " dB";
}

void drawLiveCandle (juce::Graphics& g, juce::Rectangle<int> section, const HaloState& s, Layer layer)
{
    const auto c = liveCandle (section, s);

    if (drawsBackdrop (layer))
    {
        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x66));
        if (c.kw > 0.0f)
            for (int q = 1; q <= 3; ++q)
                g.fillRect (juce::Rectangle<int> ((int) c.kx, juce::roundToInt (c.ky + c.kh * (float) q / 4.0f),
                                                  (int) c.kw, 1));
    }
    if (!drawsLive (layer))
        return;

    g.setColour (Colours::ink.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (c.wick, 2.0f);
    g.setColour ((c.falling ? Colours::red : Colours::green).withAlpha ((juce::uint8) 0xcc));
    g.fillRoundedRectangle (c.body, 5.0f);
    g.setColour (Colours::cyan.withAlpha ((juce::uint8) 0xbf));
    g.drawRoundedRectangle (c.outline, 5.0f, 1.0f);

    g.setFont (font (11.0f, true));
    g.setColour (Colours::ink);
    drawText (g, liveCandleLevels (s), c.levels, juce::Justification::centred);
}

} // namespace merlox::paint
