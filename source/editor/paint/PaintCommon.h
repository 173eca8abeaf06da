#pragma once

#include "analysis/HaloState.h"
#include "compat/JuceCompat.h"

#include <juce_graphics/juce_graphics.h>

namespace merlox::paint
{

// The layers of a paint. The backdrop is what depends only on the window's size and scales, the
// mode, the genre and the centre view; it can be kept as an image between paints. The live
// layer is everything else. `both` draws each section's backdrop and then its live parts, and
// gives the pixels of the whole backdrop with the live layer drawn over it: a backdrop part that
// a live part drawn before it could reach belongs to the live layer.
enum class Layer
{
    both,
    backdrop,
    live
};

constexpr bool drawsBackdrop (Layer layer)
{
    return layer != Layer::live;
}

constexpr bool drawsLive (Layer layer)
{
    return layer != Layer::backdrop;
}

// The tint of a genre id of the genre menu (1 to 6); any other id (nothing selected) is green.
juce::Colour genreTint (int genreId);

// The name of a genre id as the menu shows it; any other id reads as the first genre.
const char* genreName (int genreId);

// The colour of a 0..1 score: green from 0.8, cyan from 0.6, yellow from 0.4, red below and
// for a value that is not a number.
juce::Colour scoreColour (float score01);

// The colour of one band-energy bar or row, shared by the gauge's centre window and the spectrometer.
juce::Colour bandColour (int index);

// A 0..1 score as text: "Waiting" without signal, "--" with invalid values, "No Ref" without
// a reference pool, otherwise the whole percentage.
juce::String scoreText (float score01, const HaloState& state);

// A value with one decimal, a blank and its unit.
juce::String dbText (float value, const char* unit);

// A value clamped into 0..1; a value that is not a number counts as 0, so that no path or
// rectangle of the drawing ever gets a NaN coordinate.
float clamp01 (float v);

// The point at `angleDegrees` (clockwise from 12 o'clock, as juce::Path::addCentredArc counts
// them) and `radius` from `centre`.
juce::Point<float> pointAt (juce::Point<float> centre, float angleDegrees, float radius);

// A font height that follows the window's font scale but never falls below `floor`.
float scaledFontHeight (float height, float floor);

juce::Font font (float height, bool bold);

// A floating-point rectangle of whole numbers, for the labels placed around a point.
juce::Rectangle<float> wholeRect (float x, float y, float w, float h);

// Single-line text with an ellipsis when it does not fit. An empty rectangle draws nothing,
// whatever the renderer would make of it.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification);
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
               juce::Justification justification);

// Wrapped text of at most `maxLines`, squeezed horizontally by the framework's default before
// it is cut.
void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification, int maxLines);

// Every panel of the window has the same corner size.
inline constexpr float kPanelCorner = 8.0f;
void panel (juce::Graphics& g, juce::Rectangle<float> area);
void panel (juce::Graphics& g, juce::Rectangle<int> area);

} // namespace merlox::paint
