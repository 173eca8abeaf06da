#pragma once

#include "analysis/HaloState.h"

#include "PaintCommon.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace merlox::paint
{

// What a gauge reads from the window besides its snapshot.
struct HaloView
{
    int genreId = 0;    // selected id of the genre menu, 0 when none
    int mode = 0;       // 0 Analyze, 1 Reference, 2 Compare
    int centerMode = 0; // 0 bands, 1 waveform, 2 both
};

// The centre and base radius of a gauge drawn into `area`: 28 pixels of margin on every side,
// the radius 0.36 of the smaller inner side (0 for an area of 56 pixels or less).
struct HaloGeometry
{
    juce::Point<float> centre;
    float r = 0.0f;
};
HaloGeometry haloGeometry (juce::Rectangle<int> area);

// The tint of the disc, score ring and reference rings, and the disc's alpha byte.
struct HaloTint
{
    juce::Colour colour;
    juce::uint8 discAlpha = 0;
};
HaloTint haloTint (bool referenceHalo, const HaloView& view);

// The score ring's radius as a share of r: 0.82 plus 0.14 of the weighted domain scores.
float scoreRingScale (const HaloState& state);

// One of the four domain arcs: 72 degrees from `startDegrees`, filled to `value`.
struct DomainArc
{
    float startDegrees = 0.0f;
    float radius = 0.0f;
    float value = 0.0f;
    juce::Colour colour;
    const char* name = "";
};
std::array<DomainArc, 4> domainArcs (const HaloState& state, float r);

// What a gauge draws beyond its domain arcs, which other drawing must keep clear of: the outer
// end of its tick ring, the boxes of its eight scale labels (at the start and end of each
// domain arc) and the boxes of the four arc names. Scale labels and arc names of a wide, short
// gauge reach outside the gauge's own area.
inline constexpr float kTickOuterRadius = 92.0f; // beyond r
inline constexpr std::array<float, 8> kScaleLabelAngles{
    -150.0f, -78.0f, -60.0f, 12.0f, 30.0f, 102.0f, 120.0f, 192.0f
};
juce::Rectangle<int> scaleLabelBox (const HaloGeometry& geometry, float angleDegrees);
juce::Rectangle<float> arcNameBox (const HaloGeometry& geometry, float arcStartDegrees);

// A label of the scale around the gauge, at the start or end of a domain arc.
struct ScaleLabel
{
    float angle = 0.0f;
    juce::String text;
    juce::Colour colour;
};
std::array<ScaleLabel, 8> scaleLabels (const HaloState& state);

// The small window in the middle of the gauge and the content area inside it.
struct CentreWindow
{
    juce::Rectangle<float> frame;
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    float bottom() const { return top + height; }
};
CentreWindow centreWindow (const HaloGeometry& geometry);

// Band bar i (0..7) of the centre window for a band energy.
juce::Rectangle<float> centreBandBar (const CentreWindow& window, int index, float energy);

juce::String centreCaption (int centerMode);

// Draws one gauge: panel, disc, score ring, domain arcs, ticks, scale labels, the reference
// decoration when `referenceHalo`, the centre window and the title.
void drawHalo (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state, const char* title,
               bool referenceHalo, const HaloView& view, Layer layer = Layer::both);

} // namespace merlox::paint
