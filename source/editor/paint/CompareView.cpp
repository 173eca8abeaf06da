#include "CompareView.h"

#include "PaintCommon.h"
#include "editor/Colours.h"

#include <cmath>

namespace merlox::paint
{
namespace
{
constexpr float kMeterHalfSweep = 132.0f;
constexpr int kRowHeight = 38;
constexpr int kDifferenceWidth = 60;

const char* const kRowNames[] = { "Tone", "Width", "Punch", "Loudness" };

std::array<float, 4> scoresOf (const HaloState& s)
{
    return { s.toneScore01, s.widthScore01, s.punchScore01, s.loudnessScore01 };
}

// Scores are drawn as they are, only a value that is not a number is kept out of the shapes.
float finiteOrZero (float v)
{
    return std::isfinite (v) ? v : 0.0f;
}

void strokeMeterArc (juce::Graphics& g, const MatchMeter& m, float toDegrees)
{
    juce::Path arc;
    arc.addCentredArc (m.centre.x, m.centre.y, m.radius, m.radius, 0.0f, juce::degreesToRadians (-kMeterHalfSweep),
                       juce::degreesToRadians (toDegrees), true);
    g.strokePath (arc, juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

Match matchOf (const HaloState& a, const HaloState& b)
{
    if (!(a.hasSignal && a.valuesValid && b.hasSignal && b.valuesValid))
        return {};
    const float d =
        0.28f * std::abs (a.toneScore01 - b.toneScore01) + 0.24f * std::abs (a.widthScore01 - b.widthScore01)
        + 0.22f * std::abs (a.punchScore01 - b.punchScore01) + 0.16f * std::abs (a.loudnessScore01 - b.loudnessScore01)
        + 0.10f * juce::jmin (std::abs (a.samplePeakDbfs - b.samplePeakDbfs) / 12.0f, 1.0f);
    // A distance that is not a number leaves no match at all.
    return { std::isnan (d) ? 0.0f : 1.0f - clamp01 (d), true };
}

MatchMeter matchMeter (juce::Rectangle<int> panel)
{
    MatchMeter m;
    const int y = panel.getY();
    m.textX = panel.getX() + 14;
    m.textWidth = juce::jmax (panel.getWidth(), 28) - 28;
    m.innerHeight = juce::jmax (panel.getHeight(), 28) - 28;
    m.titleHeight = juce::jmin (m.innerHeight, 24);
    m.side = juce::jmin (m.innerHeight - m.titleHeight, m.textWidth);
    m.centre = { (float) m.textX + (float) m.textWidth / 2.0f,
                 (float) (y + 14 + m.titleHeight) + (float) m.side / 2.0f };
    m.radius = 0.42f * (float) m.side;
    const int p = juce::jmin (m.innerHeight - m.titleHeight - m.side, 34);
    const int below = y + 14 + m.titleHeight + m.side;
    m.percentage = { m.textX, below, m.textWidth, p };
    m.caption = { m.textX, below + p, m.textWidth, m.innerHeight - m.titleHeight - m.side - p };
    return m;
}

float matchAngle (float match)
{
    return -kMeterHalfSweep + 2.0f * kMeterHalfSweep * match;
}

juce::String matchText (const Match& match)
{
    if (!match.valid)
        return "--";
    return juce::String (juce::roundToInt (clamp01 (match.value) * 100.0f)) + "%";
}

ComparisonRow comparisonRow (juce::Rectangle<int> panel, int index, float a, float b)
{
    const int cx0 = panel.getX() + 16;
    const int cw = juce::jmax (panel.getWidth(), 32) - 32;
    const int chh = juce::jmax (panel.getHeight(), 32) - 32;
    const int t = juce::jmin (chh, 28);

    int ry = panel.getY() + 16 + t;
    int left = chh - t;
    int rh = 0;
    for (int k = 0; k <= index; ++k)
    {
        ry += rh;
        rh = juce::jmin (left, kRowHeight);
        left -= rh;
    }

    const int lw = juce::jmin (cw, 80);
    const int bw = cw - lw;
    // Integer division truncating toward zero; in a narrow panel both widths go to 0 or below.
    const int wa = juce::jmin (bw, (bw - kDifferenceWidth) / 2);
    const int wb = bw - wa - kDifferenceWidth;
    const int barHeight = juce::jmax (rh - 20, 0);
    const float ax = (float) (cx0 + lw), bx = (float) (cx0 + lw + wa), top = (float) (ry + 10);
    const float trackA = (float) juce::jmax (wa, 0), trackB = (float) juce::jmax (wb, 0);

    ComparisonRow row;
    row.label = { cx0, ry, lw, rh };
    row.trackA = { ax, top, trackA, (float) barHeight };
    row.trackB = { bx, top, trackB, (float) barHeight };
    // The scores are not clamped: only a negative width is.
    row.valueA = { ax, top, juce::jmax (0.0f, finiteOrZero (a) * trackA), (float) barHeight };
    row.valueB = { bx, top, juce::jmax (0.0f, finiteOrZero (b) * trackB), (float) barHeight };
    row.difference = { cx0 + cw - kDifferenceWidth, ry, kDifferenceWidth, rh };
    return row;
}

juce::String differenceText (float a, float b)
{
    const float d = (b - a) * 100.0f;
    return juce::String (d >= 0.0f ? "+" : "") + juce::String ((double) d, 1) + " pts";
}

void drawMatchPanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& a, const HaloState& b, Layer layer)
{
    const auto match = matchOf (a, b);
    const auto m = matchMeter (area);
    const auto colour = scoreColour (match.value);

    if (drawsBackdrop (layer))
    {
        panel (g, area);
        g.setFont (font (15.0f, true));
        g.setColour (Colours::ink);
        drawText (g, "MATCH VU", juce::Rectangle<int> (m.textX, area.getY() + 14, m.textWidth, m.titleHeight),
                  juce::Justification::centred);

        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x8f));
        strokeMeterArc (g, m, kMeterHalfSweep);
    }

    if (drawsLive (layer))
    {
        const float angle = matchAngle (match.value);
        g.setColour (colour.withAlpha ((juce::uint8) 0xf0));
        strokeMeterArc (g, m, angle);

        g.setColour (Colours::ink);
        g.drawLine (juce::Line<float> (m.centre, pointAt (m.centre, angle, 0.82f * m.radius)), 2.0f);
        g.setColour (Colours::cyan.withAlpha ((juce::uint8) 0x80));
        g.fillEllipse (m.centre.x - 5.0f, m.centre.y - 5.0f, 10.0f, 10.0f);

        g.setFont (font (24.0f, true));
        g.setColour (colour);
        drawText (g, matchText (match), m.percentage, juce::Justification::centred);
    }

    // The caption lies below the meter and the percentage.
    if (!drawsBackdrop (layer))
        return;
    g.setFont (font (11.0f, false));
    g.setColour (Colours::muted);
    drawFittedText (g, "A/B distance: tone, width, punch, LUFS, dBFS peak", m.caption, juce::Justification::centred, 3);
}

void drawComparisonPanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& a, const HaloState& b,
                          Layer layer)
{
    if (drawsBackdrop (layer))
    {
        panel (g, area);
        const int chh = juce::jmax (area.getHeight(), 32) - 32;
        g.setFont (font (17.0f, true));
        g.setColour (Colours::ink);
        drawText (g, "LIVE BAND ENERGY COMPARISON",
                  juce::Rectangle<int> (area.getX() + 16, area.getY() + 16, juce::jmax (area.getWidth(), 32) - 32,
                                        juce::jmin (chh, 28)),
                  juce::Justification::centredLeft);
    }

    const auto scoresA = scoresOf (a);
    const auto scoresB = scoresOf (b);
    g.setFont (font (12.0f, true));
    for (int i = 0; i < 4; ++i)
    {
        const auto A = scoresA[(size_t) i], B = scoresB[(size_t) i];
        const auto row = comparisonRow (area, i, A, B);

        // A score above 1 reaches to the right, never into the next row.
        if (drawsBackdrop (layer))
        {
            g.setColour (Colours::muted);
            drawText (g, kRowNames[i], row.label, juce::Justification::centredLeft);

            g.setColour (Colours::line.withAlpha ((juce::uint8) 0x73));
            g.fillRoundedRectangle (row.trackA, 4.0f);
            g.fillRoundedRectangle (row.trackB, 4.0f);
        }
        if (!drawsLive (layer))
            continue;
        g.setColour (Colours::cyan);
        g.fillRoundedRectangle (row.valueA, 4.0f);
        g.setColour (Colours::green);
        g.fillRoundedRectangle (row.valueB, 4.0f);

        g.setColour (Colours::ink);
        drawText (g, differenceText (A, B), row.difference, juce::Justification::centredRight);
    }
}

} // namespace merlox::paint
