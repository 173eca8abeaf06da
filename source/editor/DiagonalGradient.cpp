#include "DiagonalGradient.h"

#include <algorithm>

namespace merlox
{
namespace
{
bool isFiniteAndNotEmpty (juce::Rectangle<float> area)
{
    return area.isFinite() && !area.isEmpty();
}

// The most steps any channel moves between the two colours.
int largestStep (juce::Colour from, juce::Colour to)
{
    return std::max ({ std::abs (to.getAlpha() - from.getAlpha()), std::abs (to.getRed() - from.getRed()),
                       std::abs (to.getGreen() - from.getGreen()), std::abs (to.getBlue() - from.getBlue()) });
}

// The rest of `bounds` once the covered boxes are taken out. The boxes are stacked from top to
// bottom without sharing a row, so each row of pieces holds the parts left and right of one
// box, or the whole width between two boxes: at most ten pieces.
struct Pieces
{
    std::array<juce::Rectangle<int>, 10> boxes{};
    int count = 0;

    void add (juce::Rectangle<int> box)
    {
        if (!box.isEmpty())
            boxes[(size_t) count++] = box;
    }
};

Pieces partlyCoveredPieces (juce::Rectangle<int> bounds, const CoveredPixels& covered)
{
    Pieces pieces;
    int y = bounds.getY();
    for (int i = 0; i < covered.count; ++i)
    {
        const auto box = covered.boxes[(size_t) i];
        pieces.add ({ bounds.getX(), y, bounds.getWidth(), box.getY() - y });
        pieces.add ({ bounds.getX(), box.getY(), box.getX() - bounds.getX(), box.getHeight() });
        pieces.add ({ box.getRight(), box.getY(), bounds.getRight() - box.getRight(), box.getHeight() });
        y = box.getBottom();
    }
    pieces.add ({ bounds.getX(), y, bounds.getWidth(), bounds.getBottom() - y });
    return pieces;
}
} // namespace

CoveredPixels coveredPixels (juce::Rectangle<float> area, float cornerSize)
{
    CoveredPixels covered;
    if (!isFiniteAndNotEmpty (area))
        return covered;

    // The framework's corners reach no further than half the width across and half the height
    // down: a short panel has flatter corners, not smaller ones.
    const float cx = juce::jlimit (0.0f, area.getWidth() * 0.5f, cornerSize);
    const float cy = juce::jlimit (0.0f, area.getHeight() * 0.5f, cornerSize);
    const auto inward = [] (float left, float top, float right, float bottom)
    {
        const int x0 = (int) std::ceil (left), y0 = (int) std::ceil (top);
        const int x1 = (int) std::floor (right), y1 = (int) std::floor (bottom);
        return juce::Rectangle<int> (x0, y0, juce::jmax (0, x1 - x0), juce::jmax (0, y1 - y0));
    };
    // Covered: the full height between the corners and the full width between them.
    const auto tall = inward (area.getX() + cx, area.getY(), area.getRight() - cx, area.getBottom());
    const auto wide = inward (area.getX(), area.getY() + cy, area.getRight(), area.getBottom() - cy);
    const auto add = [&covered] (juce::Rectangle<int> box)
    {
        if (!box.isEmpty())
            covered.boxes[(size_t) covered.count++] = box;
    };
    if (wide.isEmpty())
    {
        add (tall);
        return covered;
    }
    if (tall.getY() < wide.getY())
        add (tall.withBottom (wide.getY()));
    add (wide);
    if (wide.getBottom() < tall.getBottom())
        add (tall.withTop (wide.getBottom()));
    return covered;
}

void forEachGradientBlock (juce::Rectangle<float> area, juce::Rectangle<int> box, juce::Colour from, juce::Colour to,
                           const std::function<void (juce::Rectangle<int>, juce::Colour)>& visit)
{
    if (!isFiniteAndNotEmpty (area) || box.isEmpty())
        return;

    // t = ((x - x0) w + (y - y0) h) / (w² + h²) at a pixel's centre: 0 at the top-left corner,
    // 1 at the bottom-right one. One row down moves t by h / (w² + h²); a block of k rows read
    // on its middle row is off by at most (k - 1) / 2 rows, which must cost no channel more
    // than a quarter of a step on top of the half step of rounding.
    const double w = area.getWidth(), h = area.getHeight();
    const double lengthSquared = w * w + h * h;
    const int steps = largestStep (from, to);
    const int rowsPerBlock =
        steps == 0 ? box.getHeight() : juce::jmax (1, 1 + (int) (0.5 * lengthSquared / (h * (double) steps)));

    for (int top = box.getY(); top < box.getBottom(); top += rowsPerBlock)
    {
        const int bottom = juce::jmin (top + rowsPerBlock, box.getBottom());
        const double rowOffset = 0.5 * (top + bottom) - area.getY();
        // The first pixel whose centre lies at or past t along the middle row.
        const auto firstPixelFrom = [&] (float t)
        {
            if (!std::isfinite (t))
                return t < 0.0f ? box.getX() : box.getRight();
            const double x = area.getX() + ((double) t * lengthSquared - rowOffset * h) / w - 0.5;
            return juce::jlimit (box.getX(), box.getRight(), (int) std::ceil (x));
        };

        forEachGradientBand (from, to,
                             [&] (const GradientBand& band)
                             {
                                 const int x0 = firstPixelFrom (band.t0), x1 = firstPixelFrom (band.t1);
                                 if (x1 > x0)
                                     visit ({ x0, top, x1 - x0, bottom - top }, band.colour);
                             });
    }
}

void fillDiagonalGradient (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, juce::Colour topLeft,
                           juce::Colour bottomRight)
{
    if (!isFiniteAndNotEmpty (area))
        return;

    const auto frameworkFill = [&]
    {
        g.setGradientFill (
            juce::ColourGradient (topLeft, area.getTopLeft(), bottomRight, area.getBottomRight(), false));
        if (cornerSize > 0.0f)
            g.fillRoundedRectangle (area, cornerSize);
        else
            g.fillRect (area);
    };

    // Blocks of translucent colours would show where they meet.
    if (!topLeft.isOpaque() || !bottomRight.isOpaque())
    {
        frameworkFill();
        return;
    }

    const auto covered = coveredPixels (area, cornerSize);

    // The corners and any partly covered edge go to the framework's own anti-aliased fill, one
    // small piece at a time: clipped to a piece, it only traces the rows of that piece.
    const auto pieces = partlyCoveredPieces (area.getSmallestIntegerContainer(), covered);
    for (int i = 0; i < pieces.count; ++i)
    {
        const juce::Graphics::ScopedSaveState edges (g);
        if (g.reduceClipRegion (pieces.boxes[(size_t) i]))
            frameworkFill();
    }

    for (int i = 0; i < covered.count; ++i)
        forEachGradientBlock (area, covered.boxes[(size_t) i], topLeft, bottomRight,
                              [&g] (juce::Rectangle<int> block, juce::Colour colour)
                              {
                                  g.setColour (colour);
                                  g.fillRect (block);
                              });
}

} // namespace merlox
