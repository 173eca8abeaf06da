// The diagonal gradient drawn as solid blocks: its bands, the pixels a rounded panel covers,
// and renders compared pixel by pixel with the framework's own gradient fill.
#include "editor/DiagonalGradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace merlox
{
namespace
{
using Area = juce::Rectangle<float>;
using Box = juce::Rectangle<int>;

struct ColourPair
{
    juce::uint32 from, to;
};

// The panel's and the window's gradients, a full sweep in every channel, one channel alone,
// falling and rising channels together, translucent ends and no change at all.
const ColourPair kColourPairs[] = { { 0xff08131f, 0xff03070c }, { 0xff07111d, 0xff02060b }, { 0xff000000, 0xffffffff },
                                    { 0xff102030, 0xff102031 }, { 0xff10f020, 0xfff01020 }, { 0x10204080, 0xf0204080 },
                                    { 0xff405060, 0xff405060 } };

int channel (juce::Colour c, int index)
{
    const int values[4] = { c.getAlpha(), c.getRed(), c.getGreen(), c.getBlue() };
    return values[index];
}

// The exact gradient's channel at t, rounded half away from zero.
int exactChannel (juce::Colour from, juce::Colour to, int index, double t)
{
    const double a = channel (from, index), b = channel (to, index);
    return (int) std::floor (a + (b - a) * t + 0.5);
}

TEST (GradientBands, EveryChannelIsTheExactGradientRounded)
{
    for (const auto pair : kColourPairs)
    {
        const juce::Colour from (pair.from), to (pair.to);
        SCOPED_TRACE (from.toDisplayString (true) + " to " + to.toDisplayString (true));
        std::vector<GradientBand> bands;
        forEachGradientBand (from, to, [&bands] (const GradientBand& band) { bands.push_back (band); });

        ASSERT_FALSE (bands.empty());
        EXPECT_EQ (bands.front().t0, -std::numeric_limits<float>::infinity());
        EXPECT_EQ (bands.back().t1, std::numeric_limits<float>::infinity());
        EXPECT_EQ (bands.front().colour, from);
        EXPECT_EQ (bands.back().colour, to);

        int largest = 0;
        for (int c = 0; c < 4; ++c)
            largest = std::max (largest, std::abs (channel (to, c) - channel (from, c)));
        EXPECT_GE ((int) bands.size(), largest + 1) << "each step of the busiest channel is a band of its own";
        EXPECT_LE ((int) bands.size(), 4 * largest + 1);

        for (size_t i = 0; i < bands.size(); ++i)
        {
            if (i > 0)
            {
                EXPECT_EQ (bands[i].t0, bands[i - 1].t1) << "bands meet without a gap";
                EXPECT_NE (bands[i].colour, bands[i - 1].colour) << "neighbours differ";
            }
            if (!std::isfinite (bands[i].t0) || !std::isfinite (bands[i].t1))
                continue;
            ASSERT_LT (bands[i].t0, bands[i].t1);
            const double middle = 0.5 * (bands[i].t0 + bands[i].t1);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ (channel (bands[i].colour, c), exactChannel (from, to, c, middle))
                    << "band " << i << " channel " << c;
        }
    }
}

TEST (CoveredPixels, RoundedPanelsInWholeAndPartPixels)
{
    // A panel on whole pixels: the strip between the top corners, the full-width middle and the
    // strip between the bottom corners.
    const auto panel = coveredPixels ({ 10.0f, 10.0f, 200.0f, 100.0f }, 8.0f);
    ASSERT_EQ (panel.count, 3);
    EXPECT_EQ (panel.boxes[0], Box (18, 10, 184, 8));
    EXPECT_EQ (panel.boxes[1], Box (10, 18, 200, 84));
    EXPECT_EQ (panel.boxes[2], Box (18, 102, 184, 8));

    // Square corners: the whole area.
    const auto square = coveredPixels ({ 0.0f, 0.0f, 1280.0f, 760.0f }, 0.0f);
    ASSERT_EQ (square.count, 1);
    EXPECT_EQ (square.boxes[0], Box (0, 0, 1280, 760));

    // Nothing of an area thinner than a pixel, nor of an empty one.
    EXPECT_EQ (coveredPixels ({ 3.2f, 3.0f, 0.7f, 40.0f }, 8.0f).count, 0);
    EXPECT_EQ (coveredPixels ({ 3.0f, 3.0f, 0.0f, 40.0f }, 8.0f).count, 0);

    // In part pixels and with corners flattened to half the height, every covered pixel lies
    // inside the rounded shape, and the boxes do not overlap.
    for (const auto& [area, corner] :
         { std::pair{ Area (10.5f, 7.25f, 120.4f, 60.6f), 8.0f }, std::pair{ Area (0.0f, 0.0f, 100.0f, 10.0f), 8.0f },
           std::pair{ Area (2.3f, 4.6f, 16.0f, 30.0f), 12.0f } })
    {
        SCOPED_TRACE (area.toString());
        // Inside the rounded shape: its corners are quarter ellipses reaching at most half the
        // width across and half the height down, around the rectangle their centres span.
        const float rx = std::min (corner, area.getWidth() / 2.0f), ry = std::min (corner, area.getHeight() / 2.0f);
        const auto centres = area.reduced (rx, ry);
        const auto inside = [&] (juce::Point<float> p)
        {
            const float dx = (p.x - juce::jlimit (centres.getX(), centres.getRight(), p.x)) / rx;
            const float dy = (p.y - juce::jlimit (centres.getY(), centres.getBottom(), p.y)) / ry;
            return dx * dx + dy * dy <= 1.0f + 1.0e-4f;
        };
        const auto covered = coveredPixels (area, corner);
        ASSERT_GT (covered.count, 0);
        for (int i = 0; i < covered.count; ++i)
        {
            const auto box = covered.boxes[(size_t) i];
            for (int j = i + 1; j < covered.count; ++j)
                EXPECT_FALSE (box.intersects (covered.boxes[(size_t) j]));
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                    for (const auto corner01 :
                         { juce::Point<float> (0.0f, 0.0f), { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } })
                    {
                        const auto p = juce::Point<float> ((float) x, (float) y) + corner01;
                        ASSERT_TRUE (inside (p)) << x << "," << y;
                    }
        }
    }
}

// A render of `area` on an opaque ground, by the framework's gradient or by the blocks.
juce::Image render (Area area, float corner, juce::Colour from, juce::Colour to, bool framework, Box excluded = {})
{
    juce::Image image (juce::Image::ARGB, 160, 120, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff02060b));
    if (!excluded.isEmpty())
        g.excludeClipRegion (excluded);
    if (framework)
    {
        g.setGradientFill (juce::ColourGradient (from, area.getTopLeft(), to, area.getBottomRight(), false));
        g.fillRoundedRectangle (area, corner);
    }
    else
    {
        fillDiagonalGradient (g, area, corner, from, to);
    }
    return image;
}

TEST (DiagonalGradient, LooksLikeTheFrameworksGradient)
{
    struct Case
    {
        Area area;
        float corner;
        ColourPair colours;
        Box excluded;
    };
    const Case cases[] = {
        { { 10.0f, 10.0f, 140.0f, 100.0f }, 8.0f, kColourPairs[0], {} },                 // a panel
        { { 0.0f, 0.0f, 160.0f, 120.0f }, 0.0f, kColourPairs[1], {} },                   // the window's ground
        { { 4.5f, 6.25f, 131.3f, 57.7f }, 8.0f, kColourPairs[0], {} },                   // part pixels
        { { 10.0f, 10.0f, 140.0f, 100.0f }, 8.0f, kColourPairs[0], { 40, 30, 50, 40 } }, // under a clip
        { { 10.0f, 10.0f, 20.0f, 100.0f }, 8.0f, kColourPairs[4], {} },                  // tall, bright, steep
        { { 0.0f, 50.0f, 160.0f, 12.0f }, 8.0f, kColourPairs[2], {} },                   // wide and short
    };
    for (const auto& c : cases)
    {
        const juce::Colour from (c.colours.from), to (c.colours.to);
        SCOPED_TRACE (c.area.toString() + " corner " + juce::String (c.corner));
        const auto expected = render (c.area, c.corner, from, to, true, c.excluded);
        const auto actual = render (c.area, c.corner, from, to, false, c.excluded);

        const double w = c.area.getWidth(), h = c.area.getHeight();
        const auto covered = coveredPixels (c.area, c.corner);
        int worst = 0;
        juce::Point<int> worstAt;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
            {
                const auto e = expected.getPixelAt (x, y), a = actual.getPixelAt (x, y);
                for (int ch = 0; ch < 4; ++ch)
                    if (std::abs (channel (e, ch) - channel (a, ch)) > worst)
                    {
                        worst = std::abs (channel (e, ch) - channel (a, ch));
                        worstAt = { x, y };
                    }

                // Where the fill covers a pixel, it is the exact gradient at the pixel's centre
                // within one step, as the framework's own pixels are.
                bool inside = false;
                for (int i = 0; i < covered.count; ++i)
                    inside = inside || covered.boxes[(size_t) i].contains (x, y);
                if (!inside || c.excluded.contains (x, y))
                    continue;
                const double t = ((x + 0.5 - c.area.getX()) * w + (y + 0.5 - c.area.getY()) * h) / (w * w + h * h);
                for (int ch = 1; ch < 4; ++ch)
                    ASSERT_LE (std::abs (channel (a, ch) - exactChannel (from, to, ch, t)), 1)
                        << x << "," << y << " channel " << ch;
            }
        // Both stay within a step of the exact gradient: they differ by two steps at most.
        EXPECT_LE (worst, 2) << worstAt.toString();
    }
}

TEST (DiagonalGradient, TranslucentColoursAreTheFrameworksFill)
{
    const juce::Colour from (kColourPairs[5].from), to (kColourPairs[5].to);
    const Area area (10.0f, 10.0f, 140.0f, 100.0f);
    const auto expected = render (area, 8.0f, from, to, true);
    const auto actual = render (area, 8.0f, from, to, false);
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            ASSERT_EQ (expected.getPixelAt (x, y), actual.getPixelAt (x, y)) << x << "," << y;
}

TEST (DiagonalGradient, EmptyOrNonFiniteAreaDrawsNothing)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto area :
         { Area (5.0f, 5.0f, 0.0f, 20.0f), Area (5.0f, 5.0f, 20.0f, -3.0f), Area (nan, 5.0f, 20.0f, 20.0f),
           Area (5.0f, 5.0f, inf, 20.0f), Area (5.0f, 5.0f, 20.0f, nan) })
    {
        fillDiagonalGradient (g, area, 8.0f, juce::Colours::white, juce::Colours::black);
        EXPECT_EQ (coveredPixels (area, 8.0f).count, 0) << area.toString();
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

} // namespace
} // namespace merlox
