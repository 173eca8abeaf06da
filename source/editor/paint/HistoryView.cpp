#include "HistoryView.h"

#include "MainView.h"
#include "analyze/LoudnessPlot.h"
#include "editor/Colours.h"
#include "editor/EditorLayout.h"

#include <cmath>
#include <limits>

namespace merlox::paint
{
namespace
{
using Box = juce::Rectangle<int>;

bool isNone (const DeliveryTarget* target)
{
    return target == nullptr || juce::String (target->id) == kNoTargetId;
}

double readyWindowOf (const DeliveryTarget& target)
{
    return target.toleranceLu > 0.0 ? target.toleranceLu : kReadyWindowLu;
}

juce::String oneDecimal (double value, bool sign = false)
{
    auto text = juce::String (value, 1);
    return sign && value >= 0.0 ? "+" + text : text;
}

float xFor (const HistoryScales& s, juce::Rectangle<float> plot, double seconds)
{
    const double span = s.endSeconds - s.startSeconds;
    const double share = span > 0.0 ? juce::jlimit (0.0, 1.0, (seconds - s.startSeconds) / span) : 0.0;
    return plot.getX() + (float) share * plot.getWidth();
}

float yFor (const HistoryScales& s, juce::Rectangle<float> plot, double lufs)
{
    const double share = juce::jlimit (0.0, 1.0, (s.lufsTop - lufs) / (s.lufsTop - s.lufsBottom));
    return plot.getY() + (float) share * plot.getHeight();
}

// A curve through the finite values, broken where one is not; at most about two points per
// pixel column are used.
juce::Path curve (const LoudnessHistoryCopy& h, const HistoryScales& s, juce::Rectangle<float> plot,
                  float LoudnessHistoryPoint::*value)
{
    const int stride = juce::jmax (1, (int) std::ceil ((double) h.size() / juce::jmax (1.0f, plot.getWidth() * 2.0f)));
    return analyze::loudnessCurve (
        h.size(), stride, [&] (int i) { return (double) (h[i].*value); },
        [&] (int i, double v) { return juce::Point<float> (xFor (s, plot, h.secondsOf (i)), yFor (s, plot, v)); });
}

void drawLegend (juce::Graphics& g, Box area, const DeliveryTarget* target, double ceiling)
{
    struct Item
    {
        juce::String text;
        juce::Colour colour;
    };
    const Item items[] = { { "momentary", Colours::cyan },
                           { "short-term", Colours::green },
                           { "integrated", Colours::yellow },
                           { isNone (target) ? juce::String() : juce::String ("target ") + target->name,
                             Colours::violet },
                           { "true peak over " + oneDecimal (ceiling) + " dBTP", Colours::red } };
    g.setFont (font (scaledFontHeight (11.5f, 10.5f), false));
    int x = area.getX();
    for (const auto& item : items)
    {
        if (item.text.isEmpty())
            continue;
        const int w = (int) std::ceil (compat::stringWidth (g.getCurrentFont(), item.text)) + 4;
        if (x + 22 + w > area.getRight())
            break;
        g.setColour (item.colour);
        g.fillRect (Box (x, area.getCentreY() - 2, 16, 4));
        g.setColour (Colours::ink);
        drawText (g, item.text, Box (x + 22, area.getY(), w, area.getHeight()), juce::Justification::centredLeft);
        x += 22 + w + 18;
    }
}
} // namespace

HistoryLayout historyLayout (const Frame& f)
{
    HistoryLayout l;
    l.panel = { f.mx, f.top, f.cw, f.ch };
    const auto controls = computeEditorLayout (f.width, f.height, kHistoryMode, false);
    const int below = juce::jmax (controls.targetBox.getBottom(), f.top + 12);
    const int x = f.mx + 16;
    const int w = juce::jmax (f.cw - 32, 0);
    l.targetLine = { x, below + 8, w, 20 };
    l.legend = { x + 52, below + 30, juce::jmax (w - 52, 0), 18 };
    const int plotTop = below + 62;
    l.plot = { x + 52, plotTop, juce::jmax (w - 60, 0), juce::jmax (f.top + f.ch - 40 - plotTop, 0) };
    return l;
}

HistoryScales historyScales (const LoudnessHistoryCopy& h, int maxTimeLabels)
{
    HistoryScales s;
    double loudest = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < h.size(); ++i)
        for (const float v : { h[i].momentaryLufs, h[i].shortTermLufs })
            if (std::isfinite (v))
                loudest = juce::jmax (loudest, (double) v);
    s.lufsTop = analyze::lufsAxisTop (loudest);
    s.lufsBottom = s.lufsTop - analyze::kLufsAxisSpan;
    s.startSeconds = h.size() > 0 ? h.secondsOf (0) - LoudnessHistory::kStepSeconds : 0.0;
    s.endSeconds = juce::jmax (h.endSeconds(), s.startSeconds + 10.0);
    // The history holds at most an hour, so the step is always one of the list's.
    s.timeStep = analyze::timeAxisStep (s.endSeconds - s.startSeconds, juce::jmax (1, maxTimeLabels));
    return s;
}

juce::String targetLineText (const DeliveryTarget& target, const StandardLoudnessReading& reading)
{
    if (isNone (&target))
        return {};
    const auto a = assessTarget (target, reading.integratedLufs, reading.truePeakMaxDbtp);
    const juce::String head = juce::String (target.name) + " (" + oneDecimal (target.integratedLufs) + " LUFS, "
                              + oneDecimal (target.truePeakCeilingDbtp) + " dBTP): ";
    if (!a)
        return head + "nothing measured yet";
    return head + "gain " + oneDecimal (a->gainDb, true) + " dB, the service " + serviceActionText (*a)
           + ", true-peak headroom " + oneDecimal (a->headroomDb) + " dB after it: " + verdictText (*a);
}

juce::String targetReadoutText (const DeliveryTarget& target, const StandardLoudnessReading& reading)
{
    if (isNone (&target))
        return {};
    const auto a = assessTarget (target, reading.integratedLufs, reading.truePeakMaxDbtp);
    if (!a)
        return {};
    return juce::String (target.name).toUpperCase() + " " + oneDecimal (a->gainDb, true) + " dB " + verdictText (*a);
}

void drawTargetReadout (juce::Graphics& g, Box box, const DeliveryTarget* target,
                        const StandardLoudnessReading& reading)
{
    if (isNone (target) || box.isEmpty())
        return;
    const auto text = targetReadoutText (*target, reading);
    if (text.isEmpty())
        return;
    const auto a = assessTarget (*target, reading.integratedLufs, reading.truePeakMaxDbtp);
    g.setFont (font (scaledFontHeight (11.0f, 10.0f), true));
    g.setColour (a && a->verdict == TargetVerdict::ready                 ? Colours::green
                 : a && a->verdict == TargetVerdict::truePeakOverCeiling ? Colours::red
                                                                         : Colours::yellow);
    drawText (g, text, box, juce::Justification::centredRight);
}

void drawHistoryBody (juce::Graphics& g, const Frame& frame, const HistoryPaint& view, Layer layer)
{
    const auto l = historyLayout (frame);
    if (drawsBackdrop (layer))
        panel (g, l.panel);
    if (!drawsLive (layer) || view.history == nullptr || l.plot.isEmpty())
        return;

    const auto& h = *view.history;
    const auto plot = l.plot.toFloat();
    const double ceiling = isNone (view.target) ? analyze::kTruePeakCeilingDbtp : view.target->truePeakCeilingDbtp;

    // The target's figures and the export's outcome share the line under the controls.
    g.setFont (font (scaledFontHeight (12.0f, 11.0f), true));
    const auto targetText = isNone (view.target) ? juce::String ("No delivery target: pick one above")
                                                 : targetLineText (*view.target, view.reading);
    g.setColour (isNone (view.target) ? Colours::muted : Colours::ink);
    const auto statusWidth = view.status.isEmpty() ? 0 : juce::jmin (l.targetLine.getWidth() / 3, 320);
    drawText (g, targetText, l.targetLine.withTrimmedRight (statusWidth), juce::Justification::centredLeft);
    if (statusWidth > 0)
    {
        g.setColour (view.status.startsWith ("Could not") ? Colours::red : Colours::green);
        drawText (g, view.status, l.targetLine.withTrimmedLeft (l.targetLine.getWidth() - statusWidth),
                  juce::Justification::centredRight);
    }
    drawLegend (g, l.legend, view.target, ceiling);

    const auto s = historyScales (h, juce::jmax (2, l.plot.getWidth() / 90));
    g.setColour (Colours::panel2);
    g.fillRect (plot);

    // The target band behind everything: the target within its tolerance or readiness window.
    if (!isNone (view.target))
    {
        const double window = readyWindowOf (*view.target);
        const float top = yFor (s, plot, view.target->integratedLufs + window);
        const float bottom = yFor (s, plot, view.target->integratedLufs - window);
        g.setColour (Colours::violet.withAlpha ((juce::uint8) 0x40));
        g.fillRect (plot.getX(), top, plot.getWidth(), juce::jmax (bottom - top, 1.0f));
        g.setColour (Colours::violet);
        g.fillRect (plot.getX(), yFor (s, plot, view.target->integratedLufs) - 0.5f, plot.getWidth(), 1.0f);
    }

    // Axes: LUFS every 5 LU on the left, m:ss along the bottom.
    g.setFont (font (scaledFontHeight (10.5f, 10.0f), false));
    for (double lufs = s.lufsTop; lufs >= s.lufsBottom - 1e-9; lufs -= s.lufsStep)
    {
        const float y = yFor (s, plot, lufs);
        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x90));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        g.setColour (Colours::muted);
        drawText (g, juce::String ((int) std::lround (lufs)),
                  juce::Rectangle<float> (plot.getX() - 48.0f, y - 7.0f, 42.0f, 14.0f),
                  juce::Justification::centredRight);
    }
    const double firstLabel = std::ceil (s.startSeconds / s.timeStep - 1e-9) * s.timeStep;
    for (double t = firstLabel; t <= s.endSeconds + 1e-9; t += s.timeStep)
    {
        const float x = xFor (s, plot, t);
        g.setColour (Colours::line.withAlpha ((juce::uint8) 0x60));
        g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());
        g.setColour (Colours::muted);
        drawText (g, juce::String (analyze::clockTime (t)),
                  juce::Rectangle<float> (x - 40.0f, plot.getBottom() + 4.0f, 80.0f, 14.0f),
                  juce::Justification::centred);
    }
    g.setColour (Colours::muted);
    drawText (g, "LUFS", juce::Rectangle<float> (plot.getX() - 48.0f, plot.getY() - 22.0f, 42.0f, 14.0f),
              juce::Justification::centredRight);
    drawText (g, "m:ss", juce::Rectangle<float> (plot.getRight() - 60.0f, plot.getBottom() + 20.0f, 60.0f, 14.0f),
              juce::Justification::centredRight);

    g.setColour (Colours::cyan.withAlpha ((juce::uint8) 0xa0));
    g.strokePath (curve (h, s, plot, &LoudnessHistoryPoint::momentaryLufs), juce::PathStrokeType (1.2f));
    g.setColour (Colours::green);
    g.strokePath (curve (h, s, plot, &LoudnessHistoryPoint::shortTermLufs), juce::PathStrokeType (2.2f));

    if (std::isfinite (view.reading.integratedLufs) && h.size() > 0)
    {
        const float y = yFor (s, plot, view.reading.integratedLufs);
        g.setColour (Colours::yellow);
        g.fillRect (plot.getX(), y - 1.0f, plot.getWidth(), 2.0f);
        g.setFont (font (scaledFontHeight (11.0f, 10.0f), true));
        drawText (g, oneDecimal (view.reading.integratedLufs) + " LUFS",
                  juce::Rectangle<float> (plot.getRight() - 130.0f, y - 17.0f, 124.0f, 14.0f),
                  juce::Justification::centredRight);
    }

    // Overs: a red tick above the plot for every 100 ms whose true peak passed the ceiling, one
    // tick a pixel column (an hour of a master over its ceiling would otherwise draw 36000).
    g.setColour (Colours::red);
    int lastColumn = std::numeric_limits<int>::min();
    for (int i = 0; i < h.size(); ++i)
        if (std::isfinite (h[i].truePeakDbtp) && h[i].truePeakDbtp > ceiling)
        {
            const float x = xFor (s, plot, h.secondsOf (i));
            const int column = (int) std::floor (x);
            if (column == lastColumn)
                continue;
            lastColumn = column;
            g.fillRect (juce::Rectangle<float> (x - 1.0f, plot.getY() - 7.0f, 2.0f, 6.0f));
        }

    g.setColour (Colours::line);
    g.drawRect (plot, 1.0f);
}

} // namespace merlox::paint
