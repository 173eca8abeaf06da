#include "DomainCard.h"

#include "PaintCommon.h"
#include "editor/Colours.h"

#include <cstring>

namespace merlox::paint
{
namespace
{
juce::String twoDecimals (float v)
{
    return juce::String ((double) v, 2);
}

bool titled (const char* title, const char* name)
{
    return title != nullptr && std::strcmp (title, name) == 0;
}
} // namespace

CardRows cardRows (juce::Rectangle<int> area)
{
    const int left = area.getX() + 12;
    const int iw = juce::jmax (area.getWidth() - 24, 0);
    const int top = area.getY() + 8;
    const int ih = juce::jmax (area.getHeight() - 16, 0);

    const int t = juce::jmin (ih, 18);
    const int y1 = top + t;
    const int r = ih - t;
    const int b = juce::jmin (r, 12);
    const int r2 = r - b;
    const int s = juce::jmin (r2, 32);

    return {
        left, iw, { left, top, iw, t }, { left, y1, iw, s }, { left, y1 + s, iw, r2 - s }, { left, y1 + r2, iw, b }
    };
}

const char* verdictTag (float a)
{
    // Float thresholds: a score of exactly 0.45f is "BALANCED", not "LEAN".
    if (a < 0.2f)
        return "LOW";
    if (a < 0.45f)
        return "LEAN";
    if (a < 0.72f)
        return "BALANCED";
    if (a < 0.9f)
        return "FORWARD";
    return "HOT";
}

juce::String verdictText (const char* title, const DomainAlignment& d)
{
    const auto P = d.primaryMetric;
    const auto S = d.secondaryMetric;
    juce::String metrics;
    if (titled (title, "TONE"))
        metrics = "tilt " + twoDecimals (P) + " / " + dbText (S, "LUFS K");
    else if (titled (title, "WIDTH"))
        metrics = "width " + twoDecimals (P) + " / corr HP150 " + twoDecimals (S);
    else if (titled (title, "PUNCH"))
        metrics = dbText (P, "dB crest") + " / transient " + twoDecimals (S);
    else if (titled (title, "LOUDNESS"))
        metrics = dbText (P, "LUFS ST") + " / " + dbText (S, "dBTP");
    else
        metrics = twoDecimals (P) + " primary / " + twoDecimals (S) + " secondary";
    return juce::String (verdictTag (d.alignment)) + " / " + metrics;
}

float cardBarWidth (float alignment, int trackWidth)
{
    return juce::jmax (0.0f, alignment * (float) trackWidth);
}

void drawDomainCard (juce::Graphics& g, juce::Rectangle<int> area, const char* title, const DomainAlignment& domain,
                     const HaloState& state, Layer layer)
{
    const auto rows = cardRows (area);
    const auto a = domain.alignment;
    const auto bar = rows.bar.toFloat();

    if (drawsBackdrop (layer))
    {
        panel (g, area);
        g.setFont (font (scaledFontHeight (13.0f, 13.0f), true));
        g.setColour (Colours::green);
        drawText (g, title, rows.title, juce::Justification::centredLeft);

        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle (bar, 5.0f);
    }
    if (!drawsLive (layer))
        return;

    g.setColour (scoreColour (a));
    g.fillRoundedRectangle (bar.withWidth (cardBarWidth (a, rows.bar.getWidth())), 5.0f);

    g.setFont (font (scaledFontHeight (22.0f, 18.0f), true));
    g.setColour (Colours::ink);
    drawText (g, scoreText (a, state), rows.score, juce::Justification::centredLeft);

    g.setFont (font (scaledFontHeight (11.5f, 13.0f), false));
    g.setColour (Colours::muted);
    drawText (g, verdictText (title, domain), rows.verdict, juce::Justification::centredLeft);
}

} // namespace merlox::paint
