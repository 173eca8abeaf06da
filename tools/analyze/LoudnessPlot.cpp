#include "LoudnessPlot.h"

#include "compat/JuceCompat.h"
#include "editor/Colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace merlox::analyze
{
namespace
{

std::string figure (double value, const char* unit)
{
    if (!std::isfinite (value))
        return std::string ("-- ") + unit;
    char buffer[48];
    std::snprintf (buffer, sizeof (buffer), "%.1f %s", value, unit);
    return buffer;
}

juce::Font plotFont (float height, bool bold)
{
    return juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain);
}

// One curve: a path through the finite points, broken where a point is not finite.
juce::Path curve (const LoudnessPlotData& data, const LoudnessPlotLayout& layout, double LoudnessPoint::*value)
{
    return loudnessCurve (
        (int) data.points.size(), 1, [&] (int i) { return data.points[(size_t) i].*value; },
        [&] (int i, double v)
        { return juce::Point<float> (layout.xFor (data.points[(size_t) i].seconds), layout.yFor (v)); });
}

void drawAxes (juce::Graphics& g, const LoudnessPlotLayout& layout)
{
    const auto area = layout.plotArea;
    g.setFont (plotFont (17.0f, false));
    for (double lufs = layout.lufsTop; lufs >= layout.lufsBottom - 1e-9; lufs -= layout.lufsStep)
    {
        const float y = layout.yFor (lufs);
        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x90));
        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);
        g.setColour (Colours::muted);
        g.drawText (juce::String ((int) std::lround (lufs)),
                    juce::Rectangle<float> (0.0f, y - 11.0f, area.getX() - 12.0f, 22.0f),
                    juce::Justification::centredRight);
    }
    for (double t = 0.0; t <= layout.secondsEnd + 1e-9; t += layout.timeStepSeconds)
    {
        const float x = layout.xFor (t);
        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x60));
        g.fillRect (x, area.getY(), 1.0f, area.getHeight());
        g.setColour (Colours::muted);
        g.drawText (clockTime (t), juce::Rectangle<float> (x - 60.0f, area.getBottom() + 8.0f, 120.0f, 22.0f),
                    juce::Justification::centred);
    }

    g.setColour (Colours::muted);
    g.drawText ("LUFS", juce::Rectangle<float> (0.0f, area.getY() - 34.0f, area.getX() - 12.0f, 22.0f),
                juce::Justification::centredRight);
    g.drawText ("time (m:ss)",
                juce::Rectangle<float> (area.getRight() - 240.0f, area.getBottom() + 34.0f, 240.0f, 22.0f),
                juce::Justification::centredRight);
    g.setColour (Colours::line);
    g.drawRect (area, 1.5f);
}

void drawLegend (juce::Graphics& g, const LoudnessPlotLayout& layout)
{
    struct Item
    {
        const char* text;
        juce::Colour colour;
    };
    const Item items[] = { { "momentary", Colours::cyan },
                           { "short-term", Colours::green },
                           { "integrated", Colours::yellow },
                           { "loudness range", Colours::violet },
                           { "true peak over -1 dBTP", Colours::red } };
    g.setFont (plotFont (16.0f, false));
    float x = layout.plotArea.getX();
    const float y = layout.plotArea.getBottom() + 36.0f;
    for (const auto& item : items)
    {
        g.setColour (item.colour);
        g.fillRect (x, y + 8.0f, 22.0f, 5.0f);
        g.setColour (Colours::ink);
        const float w = compat::stringWidth (g.getCurrentFont(), item.text) + 8.0f;
        g.drawText (item.text, juce::Rectangle<float> (x + 30.0f, y, w, 22.0f), juce::Justification::centredLeft);
        x += 30.0f + w + 26.0f;
    }
}
} // namespace

float LoudnessPlotLayout::xFor (double seconds) const
{
    const double share = secondsEnd > 0.0 ? juce::jlimit (0.0, 1.0, seconds / secondsEnd) : 0.0;
    return plotArea.getX() + (float) share * plotArea.getWidth();
}

float LoudnessPlotLayout::yFor (double lufs) const
{
    const double share = juce::jlimit (0.0, 1.0, (lufsTop - lufs) / (lufsTop - lufsBottom));
    return plotArea.getY() + (float) share * plotArea.getHeight();
}

std::string clockTime (double seconds)
{
    const auto whole = (long long) std::llround (std::max (0.0, seconds));
    char buffer[32];
    if (whole >= 3600)
        std::snprintf (buffer, sizeof (buffer), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf (buffer, sizeof (buffer), "%lld:%02lld", whole / 60, whole % 60);
    return buffer;
}

double lufsAxisTop (double loudestLufs)
{
    return 5.0 * std::ceil ((std::max (loudestLufs, 0.0) + 0.5) / 5.0);
}

double timeAxisStep (double spanSeconds, int maxLabels)
{
    constexpr double steps[] = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 };
    for (const double step : steps)
        if (spanSeconds / step <= maxLabels)
            return step;
    return 3600.0 * std::ceil (spanSeconds / (3600.0 * maxLabels));
}

LoudnessPlotLayout loudnessPlotLayout (int width, int height, const LoudnessPlotData& data)
{
    LoudnessPlotLayout layout;
    const auto w = (float) std::max (width, 320);
    const auto h = (float) std::max (height, 240);
    layout.titleArea = { 40.0f, 20.0f, w - 80.0f, 70.0f };
    layout.plotArea = { 96.0f, 136.0f, w - 96.0f - 40.0f, h - 136.0f - 90.0f };

    double loudest = -std::numeric_limits<double>::infinity();
    for (const auto& p : data.points)
        for (const double v : { p.momentaryLufs, p.shortTermLufs })
            if (std::isfinite (v))
                loudest = std::max (loudest, v);
    layout.lufsTop = lufsAxisTop (loudest);
    layout.lufsBottom = layout.lufsTop - kLufsAxisSpan;
    layout.lufsStep = 5.0;

    layout.secondsEnd = std::max (data.durationSeconds, 1.0);
    layout.timeStepSeconds = timeAxisStep (layout.secondsEnd, 12);
    return layout;
}

juce::Image drawLoudnessPlot (const LoudnessPlotData& data, int width, int height)
{
    juce::Image image (juce::Image::ARGB, std::max (width, 320), std::max (height, 240), true);
    juce::Graphics g (image);
    const auto layout = loudnessPlotLayout (image.getWidth(), image.getHeight(), data);
    const auto area = layout.plotArea;
    const auto& r = data.final;

    g.fillAll (juce::Colour (0xff02060b));
    g.setGradientFill (juce::ColourGradient (Colours::panel, 0.0f, 0.0f, juce::Colour (0xff02060b),
                                             (float) image.getWidth(), (float) image.getHeight(), false));
    g.fillAll();
    g.setColour (Colours::panel2);
    g.fillRect (area);

    // The loudness range as a band behind the curves.
    if (std::isfinite (r.loudnessRangeLowLufs) && std::isfinite (r.loudnessRangeHighLufs))
    {
        const float top = layout.yFor (r.loudnessRangeHighLufs);
        const float bottom = layout.yFor (r.loudnessRangeLowLufs);
        g.setColour (Colours::violet.withAlpha ((juce::uint8) 0x38));
        g.fillRect (area.getX(), top, area.getWidth(), std::max (bottom - top, 1.0f));
    }

    if (data.target != nullptr && std::string (data.target->id) != kNoTargetId)
    {
        const double window = data.target->toleranceLu > 0.0 ? data.target->toleranceLu : kReadyWindowLu;
        const float top = layout.yFor (data.target->integratedLufs + window);
        const float bottom = layout.yFor (data.target->integratedLufs - window);
        g.setColour (Colours::yellow.withAlpha ((juce::uint8) 0x22));
        g.fillRect (area.getX(), top, area.getWidth(), std::max (bottom - top, 1.0f));
        g.setColour (Colours::ink.withAlpha ((juce::uint8) 0xa0));
        g.setFont (plotFont (16.0f, false));
        g.drawText (juce::String ("target ") + data.target->name,
                    juce::Rectangle<float> (area.getX() + 8.0f, top - 22.0f, 400.0f, 20.0f),
                    juce::Justification::centredLeft);
    }

    drawAxes (g, layout);

    g.setColour (Colours::cyan.withAlpha ((juce::uint8) 0xa0));
    g.strokePath (curve (data, layout, &LoudnessPoint::momentaryLufs), juce::PathStrokeType (1.5f));
    g.setColour (Colours::green);
    g.strokePath (curve (data, layout, &LoudnessPoint::shortTermLufs), juce::PathStrokeType (3.0f));

    if (std::isfinite (r.integratedLufs))
    {
        const float y = layout.yFor (r.integratedLufs);
        g.setColour (Colours::yellow);
        g.fillRect (area.getX(), y - 1.0f, area.getWidth(), 2.0f);
        g.setFont (plotFont (16.0f, true));
        g.drawText (figure (r.integratedLufs, "LUFS"),
                    juce::Rectangle<float> (area.getRight() - 180.0f, y - 24.0f, 172.0f, 20.0f),
                    juce::Justification::centredRight);
    }

    // Overs: a red tick along the top edge for every 100 ms whose true peak passed the ceiling.
    g.setColour (Colours::red);
    for (const auto& p : data.points)
        if (std::isfinite (p.truePeakDbtp) && p.truePeakDbtp > kTruePeakCeilingDbtp)
            g.fillRect (juce::Rectangle<float> (layout.xFor (p.seconds) - 1.5f, area.getY() - 14.0f, 3.0f, 12.0f));

    g.setColour (Colours::ink);
    g.setFont (plotFont (30.0f, true));
    g.drawText (juce::String::fromUTF8 (data.title.c_str()), layout.titleArea.withHeight (36.0f),
                juce::Justification::centredLeft, true);
    g.setFont (plotFont (19.0f, false));
    g.setColour (Colours::muted);
    const std::string summary = "Integrated " + figure (r.integratedLufs, "LUFS") + "   Loudness range "
                                + figure (r.loudnessRangeLu, "LU") + "   Max momentary "
                                + figure (r.momentaryMaxLufs, "LUFS") + "   Max short-term "
                                + figure (r.shortTermMaxLufs, "LUFS") + "   Max true peak "
                                + figure (r.truePeakMaxDbtp, "dBTP") + "   " + clockTime (data.durationSeconds);
    g.drawText (summary, layout.titleArea.withTrimmedTop (40.0f), juce::Justification::centredLeft, true);

    drawLegend (g, layout);
    return image;
}

bool writeLoudnessPlot (const LoudnessPlotData& data, const juce::File& file, std::string& error)
{
    const auto image = drawLoudnessPlot (data);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream (image, stream))
    {
        error = "cannot write the picture";
        return false;
    }
    stream.flush();
    if (stream.getStatus().failed())
    {
        error = "cannot write the picture";
        return false;
    }
    return true;
}

} // namespace merlox::analyze
