#pragma once

#include "analysis/DeliveryTargets.h"
#include "analysis/StandardLoudnessMeter.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <string>
#include <vector>

namespace merlox::analyze
{

// The standard meter's reading every 100 ms of a file.
struct LoudnessPoint
{
    double seconds = 0.0;
    double momentaryLufs = StandardLoudnessReading::unmeasured;
    double shortTermLufs = StandardLoudnessReading::unmeasured;
    double truePeakDbtp = StandardLoudnessReading::unmeasured; // highest within these 100 ms
};

struct LoudnessPlotData
{
    std::string title; // the file's name
    double durationSeconds = 0.0;
    std::vector<LoudnessPoint> points;
    StandardLoudnessReading final;
    // A delivery target other than "None" shows as a band: its loudness within its tolerance
    // (or the readiness window).
    const DeliveryTarget* target = nullptr;
};

// Where everything goes in a picture of `width` x `height`, and the scales of both axes.
struct LoudnessPlotLayout
{
    juce::Rectangle<float> titleArea, plotArea;
    double lufsTop = 0.0, lufsBottom = -50.0; // the LUFS axis, top to bottom
    double secondsEnd = 1.0;                  // the time axis runs from 0 to here
    double timeStepSeconds = 1.0;             // between the time axis's labels
    double lufsStep = 5.0;                    // between the LUFS axis's labels

    float xFor (double seconds) const;
    float yFor (double lufs) const; // clamped into the plot area
};

// True-peak readings above this are marked as overs.
inline constexpr double kTruePeakCeilingDbtp = -1.0;

LoudnessPlotLayout loudnessPlotLayout (int width, int height, const LoudnessPlotData& data);

// A time as the axis and the album table show it: "m:ss", or "h:mm:ss" from an hour on.
std::string clockTime (double seconds);

// The LUFS axis's top for the loudest momentary or short-term reading (LUFS): the next multiple of
// 5 LU above it, at least 0 LUFS; the axis spans kLufsAxisSpan below it, so quieter moments rest
// on the bottom edge.
inline constexpr double kLufsAxisSpan = 50.0;
double lufsAxisTop (double loudestLufs);

// The time axis's step between labels for `spanSeconds`: the smallest of 1, 2, 5, 10, 15, 30 s,
// 1, 2, 5, 10, 15, 30 min and 1 h that leaves at most `maxLabels` labels (whole hours beyond).
double timeAxisStep (double spanSeconds, int maxLabels);

// A loudness curve through the points 0, stride, 2 stride... below `count`: `valueAt (i)` gives
// the point's value and `pointFor (i, value)` where it goes; the curve breaks where a value is
// not finite (the meter showed "--"). The file's picture and the window's history both draw
// their curves with it.
template <typename ValueAt, typename PointFor>
juce::Path loudnessCurve (int count, int stride, ValueAt&& valueAt, PointFor&& pointFor)
{
    juce::Path path;
    bool drawing = false;
    for (int i = 0; i < count; i += (stride > 0 ? stride : 1))
    {
        const double value = valueAt (i);
        if (!std::isfinite (value))
        {
            drawing = false;
            continue;
        }
        const juce::Point<float> p = pointFor (i, value);
        if (drawing)
            path.lineTo (p);
        else
            path.startNewSubPath (p);
        drawing = true;
    }
    return path;
}

// Draws the picture: momentary and short-term curves, integrated line, loudness range band,
// true-peak overs, axes and a title with the summary figures, in the window's palette.
juce::Image drawLoudnessPlot (const LoudnessPlotData& data, int width = 1600, int height = 900);

// Draws and writes it as PNG; false with `error` set when the file cannot be written.
bool writeLoudnessPlot (const LoudnessPlotData& data, const juce::File& file, std::string& error);

} // namespace merlox::analyze
