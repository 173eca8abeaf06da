#pragma once

#include "analysis/HaloState.h"

#include "PaintCommon.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace merlox::paint
{

// The signature panel's title height and plot box, with the diamonds' centre and full radius.
struct SignaturePlot
{
    int titleHeight = 0;
    juce::Rectangle<int> box;
    juce::Point<float> centre;
    float radius = 0.0f;
};
SignaturePlot signaturePlot (juce::Rectangle<int> panel);

// How far the loudness vertex of the target diamond reaches, as a share of the radius: 0 at
// -24 LUFS or lower, 1 at -6 LUFS or higher.
float loudnessReach (float targetLufs);

// The four vertices of a diamond: up, right, down and left of the centre by the given shares
// of the radius.
std::array<juce::Point<float>, 4> diamond (juce::Point<float> centre, float radius, float up, float right, float down,
                                           float left);

// The spectrometer's rows: title height, row pitch and the label and track columns.
struct SpectrometerLayout
{
    int textWidth = 0, titleHeight = 0;
    float rowsTop = 0.0f, pitch = 0.0f;
    int labelWidth = 0;
    int trackX = 0, trackWidth = 0;
    float barHeight = 0.0f;

    juce::Rectangle<float> track (int row) const;
    juce::Rectangle<float> bar (int row, float energy) const;
    juce::Rectangle<int> label (int row, int panelX) const;
};
SpectrometerLayout spectrometerLayout (juce::Rectangle<int> panel);

// The correlation panel's rows: title, bar, legend and value.
struct CorrelationLayout
{
    int textX = 0, textWidth = 0, titleHeight = 0;
    int barTop = 0, barHeight = 0;
    juce::Rectangle<int> legend, value;

    // The value's position along the bar, 0 at -1 and 1 at +1.
    static float position (float correlation);
    // The span from the middle of the bar to the value.
    juce::Rectangle<float> span (float correlation) const;
    int markerX (float correlation) const;
};
CorrelationLayout correlationLayout (juce::Rectangle<int> panel);

// The legend under the correlation bar.
extern const char* const kCorrelationLegend;

// The live candle in the lower section of the candle panel.
struct LiveCandle
{
    float kx = 0.0f, ky = 0.0f, kw = 0.0f, kh = 0.0f;
    float centreX = 0.0f;
    juce::Line<float> wick;
    juce::Rectangle<float> body, outline;
    bool falling = false; // the close above the open: drawn red, the reverse of the strips
    juce::Rectangle<int> levels;

    float levelY (float v) const { return ky + kh - v * kh; }
};
LiveCandle liveCandle (juce::Rectangle<int> section, const HaloState& state);

// "O … dB  C … dB  Δ … dB": open and close on the loudness scale and their difference.
juce::String liveCandleLevels (const HaloState& state);

void drawSignaturePanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state,
                         Layer layer = Layer::both);
// The reference's level of each band, as a mark across the band's track.
void drawReferenceBandMarks (juce::Graphics& g, juce::Rectangle<int> area, const std::array<float, kBandCount>& shares,
                             Layer layer);
void drawSpectrometerPanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state,
                            Layer layer = Layer::both);
void drawCorrelationPanel (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state,
                           Layer layer = Layer::both);
void drawLiveCandle (juce::Graphics& g, juce::Rectangle<int> section, const HaloState& state,
                     Layer layer = Layer::both);

} // namespace merlox::paint
