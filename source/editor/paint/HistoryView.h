#pragma once

#include "PaintCommon.h"
#include "analysis/DeliveryTargets.h"
#include "analysis/LoudnessHistory.h"
#include "analysis/StandardLoudnessMeter.h"

#include <juce_graphics/juce_graphics.h>

namespace merlox::paint
{

struct Frame;

// The history view's places for a frame: its panel (the whole body), the line of target figures
// and the export status under the control row, the legend, and the plot with room for its axis
// labels.
struct HistoryLayout
{
    juce::Rectangle<int> panel, targetLine, legend, plot;
};
HistoryLayout historyLayout (const Frame& frame);

// The scales of the plot: LUFS from top to bottom, seconds from start to end.
struct HistoryScales
{
    double lufsTop = 0.0, lufsBottom = -50.0, lufsStep = 5.0;
    double startSeconds = 0.0, endSeconds = 10.0, timeStep = 1.0;
};
// The LUFS axis ends at the next multiple of 5 LU above the loudest reading (at least 5 LUFS)
// and spans 50 LU; the time axis runs over what the copy holds, at least 10 s, labelled at a
// step that leaves at most `maxTimeLabels` labels.
HistoryScales historyScales (const LoudnessHistoryCopy& history, int maxTimeLabels);

// The target's line: "Spotify: gain -5.0 dB, turns it down by 5.0 dB, true-peak headroom 13.0 dB
// after it: too loud by 5.0 LU"; empty for "None".
juce::String targetLineText (const DeliveryTarget& target, const StandardLoudnessReading& reading);

// The target's entry of the standard readout: its name, the gain and the verdict ("SPOTIFY
// -5.0 dB too loud by 5.0 LU"); empty for "None" or before anything is measured.
juce::String targetReadoutText (const DeliveryTarget& target, const StandardLoudnessReading& reading);

struct HistoryPaint
{
    const LoudnessHistoryCopy* history = nullptr;
    const DeliveryTarget* target = nullptr;
    StandardLoudnessReading reading{};
    juce::String status; // the last export's outcome
};

// The history view's body: the panel (backdrop), then the target line, legend, axes, target
// band, curves, integrated line and overs (live).
void drawHistoryBody (juce::Graphics& g, const Frame& frame, const HistoryPaint& view, Layer layer);

// The target's readout in its room in the band.
void drawTargetReadout (juce::Graphics& g, juce::Rectangle<int> box, const DeliveryTarget* target,
                        const StandardLoudnessReading& reading);

} // namespace merlox::paint
