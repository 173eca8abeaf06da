#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

namespace merlox
{

// A diagonal gradient between two opaque colours, drawn as rectangles of solid colour.
//
// The window's panels and background shade between dark colours a few steps apart in each
// channel: a gradient of a few dozen distinct colours in bands at right angles to the
// diagonal. The software renderer blends a gradient pixel by pixel, more than ten times slower
// than it writes a solid colour. Cut into blocks of rows short enough that the bands' edges
// move by a fraction of a step within a block, the gradient becomes a few hundred solid
// rectangles that no eye can tell from the framework's own fill (every pixel within one step of
// the exact gradient); only the anti-aliased edges and rounded corners are left to the
// framework.

// One stretch of the gradient over which every channel rounds to the same 8-bit value: the
// gradient position t (0 at the start colour, 1 at the end colour) runs from t0 to t1. The
// first band starts at minus infinity and the last ends at plus infinity.
struct GradientBand
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    juce::Colour colour;
};

// Calls visit (band) for each band from `from` to `to`, in order of t. A channel that moves by
// d steps changes value at t = (k + 0.5) / |d| for k = 0 .. |d| - 1; the bands are the
// stretches between all channels' changes, so the bands carry each channel's value rounded to
// the nearest step (alpha included).
template <typename Visit>
void forEachGradientBand (juce::Colour from, juce::Colour to, Visit&& visit)
{
    const int start[4] = { from.getAlpha(), from.getRed(), from.getGreen(), from.getBlue() };
    const int end[4] = { to.getAlpha(), to.getRed(), to.getGreen(), to.getBlue() };
    int steps[4];
    int value[4];
    int taken[4] = {};
    for (int c = 0; c < 4; ++c)
    {
        steps[c] = std::abs (end[c] - start[c]);
        value[c] = start[c];
    }

    // The channels' changes are merged in order; two changes coincide when (2k + 1) / (2 |d|)
    // are equal, compared exactly in integers.
    float t0 = -std::numeric_limits<float>::infinity();
    for (;;)
    {
        int next = -1;
        for (int c = 0; c < 4; ++c)
            if (taken[c] < steps[c]
                && (next < 0 || (2 * taken[c] + 1) * steps[next] < (2 * taken[next] + 1) * steps[c]))
                next = c;

        const auto colour = juce::Colour ((juce::uint8) value[1], (juce::uint8) value[2], (juce::uint8) value[3],
                                          (juce::uint8) value[0]);
        if (next < 0)
        {
            visit (GradientBand{ t0, std::numeric_limits<float>::infinity(), colour });
            return;
        }

        const int numerator = 2 * taken[next] + 1;
        const int denominator = 2 * steps[next];
        visit (GradientBand{ t0, (float) numerator / (float) denominator, colour });
        t0 = (float) numerator / (float) denominator;

        for (int c = 0; c < 4; ++c)
            if (taken[c] < steps[c] && (2 * taken[c] + 1) * denominator == numerator * 2 * steps[c])
            {
                value[c] += end[c] > start[c] ? 1 : -1;
                ++taken[c];
            }
    }
}

// The pixels of the rounded rectangle `area` (corner size `cornerSize`) that its fill covers
// completely, as up to three disjoint whole-pixel rectangles: the strip between the top
// corners, the full-width middle and the strip between the bottom corners. Empty rectangles
// are left out; an area that is not finite covers nothing.
struct CoveredPixels
{
    std::array<juce::Rectangle<int>, 3> boxes{};
    int count = 0;
};
CoveredPixels coveredPixels (juce::Rectangle<float> area, float cornerSize);

// Calls visit (box, colour) for solid rectangles that together fill `box` (part of `area`) with
// the linear gradient from `from` at area's top-left corner to `to` at its bottom-right corner:
// every pixel gets the band of the gradient at its centre, taken on the middle row of its block
// of rows, so it is within three quarters of a step of the exact gradient in every channel.
void forEachGradientBlock (juce::Rectangle<float> area, juce::Rectangle<int> box, juce::Colour from, juce::Colour to,
                           const std::function<void (juce::Rectangle<int>, juce::Colour)>& visit);

// Fills the rounded rectangle `area` (corner size 0 for a plain rectangle) with the linear
// gradient from `topLeft` at its top-left corner to `bottomRight` at its bottom-right corner,
// as fillRoundedRectangle with that gradient would, within the current clip. Colours that are
// not both opaque go to the framework's fill unchanged; an area that is empty or not finite
// draws nothing.
void fillDiagonalGradient (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, juce::Colour topLeft,
                           juce::Colour bottomRight);

} // namespace merlox
