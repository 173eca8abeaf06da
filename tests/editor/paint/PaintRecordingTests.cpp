// What each section of the window draws, as a graphics context that only records sees it:
// shapes by colour and bounds, texts by their glyphs, font and colour.
#include "PaintFixture.h"
#include "RecordingContext.h"
#include "editor/Colours.h"
#include "editor/EditorScale.h"
#include "editor/paint/CandleStrip.h"
#include "editor/paint/DomainCard.h"
#include "editor/paint/HaloGauge.h"
#include "editor/paint/MainView.h"
#include "editor/paint/PaintCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace merlox::paint
{
namespace
{
using test::DrawOp;
using test::RecordingContext;
using test::signalled;
using Box = juce::Rectangle<int>;

// Every test follows one pattern: it wraps a RecordingContext in a juce::Graphics, calls a draw
// function, then queries the recorded operations. Shapes have no names in the record, so their
// exact ARGB colour identifies them, and the order in rec.ops is the order of drawing. Changing a
// colour in the drawing code therefore breaks the lookup as well as the colour check.
class Recording : public test::PaintAtUnitScale
{
};

// All four values are tested because one NaN or infinite coordinate is enough to spoil a
// rectangle, and a plain comparison would not reveal which kind of bad value it was.
bool finite (juce::Rectangle<float> r)
{
    return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth())
           && std::isfinite (r.getHeight());
}

//==============================================================================
TEST_F (Recording, HaloArcsSpanTheirAnglesAndFillWithTheirScores)
{
    // The four scores cover the full, empty and half cases plus one out of range: the width score
    // of 2 must be drawn as if it were 1.
    auto s = signalled();
    s.punchScore01 = 1.0f;
    s.toneScore01 = 0.0f;
    s.loudnessScore01 = 0.5f;
    s.widthScore01 = 2.0f;

    // The scale labels reach beyond the gauge's area; the context takes all of them.
    RecordingContext rec ({ -400, -400, 1200, 1200 });
    juce::Graphics g (rec);
    drawHalo (g, { 0, 0, 400, 400 }, s, "ANALYZE HALO", false, { 0, 0, 0 });

    // The geometry is asked for with the same rectangle that was drawn, so the expected positions
    // follow the layout's centre and radius instead of repeating fixed numbers.
    const auto geo = haloGeometry ({ 0, 0, 400, 400 });
    const float cx = geo.centre.x, cy = geo.centre.y, r = geo.r;
    // The four tracks share one colour, so they are told apart by drawing order alone: punch,
    // tone, loudness, width. Reordering the arcs would make the indices below point at the wrong
    // ones.
    const auto tracks = rec.shapesOf (juce::Colour (0x731b5068));
    ASSERT_EQ (tracks.size(), 4u);
    // Each arc passes one of the four compass points; the 7-pixel stroke adds 3.5 beyond it.
    EXPECT_NEAR (tracks[0].bounds.getX(), cx - (r + 18.0f) - 3.5f, 1.0f);      // punch through 9 o'clock
    EXPECT_NEAR (tracks[1].bounds.getY(), cy - (r + 26.0f) - 3.5f, 1.0f);      // tone through 12
    EXPECT_NEAR (tracks[2].bounds.getRight(), cx + (r + 34.0f) + 3.5f, 1.0f);  // loudness through 3
    EXPECT_NEAR (tracks[3].bounds.getBottom(), cy + (r + 42.0f) + 3.5f, 1.0f); // width through 6
    // 72 degrees: the punch arc ends at -78 degrees, above the centre line.
    EXPECT_LT (tracks[0].bounds.getY(), cy - 0.2f * (r + 18.0f) + 1.0f);
    // The cosine of 78 degrees is about 0.208, so the arc's end lies 0.208 (r + 18) above the
    // centre. The two limits bracket that height and leave room for half the stroke and rounding.
    EXPECT_GT (tracks[0].bounds.getY(), cy - 0.21f * (r + 18.0f) - 4.5f);

    // Full scores cover the whole track (rounded ends reach a little further); a score of 0
    // leaves at most the round cap of an arc of no length.
    const auto punch = rec.shapesOf (juce::Colour (0xf222e5ff));
    ASSERT_EQ (punch.size(), 1u);
    // The track shrunk by half a pixel must fit into the score arc grown by 0.01, which tolerates
    // small differences in the path bounds but not a sweep that stops short.
    EXPECT_TRUE (punch[0].bounds.expanded (0.01f).contains (tracks[0].bounds.reduced (0.5f)));
    const auto width = rec.shapesOf (juce::Colour (0xf2a85cff));
    ASSERT_EQ (width.size(), 1u);
    EXPECT_TRUE (width[0].bounds.expanded (0.01f).contains (tracks[3].bounds.reduced (0.5f))) << "clamped to 1";
    // A zero score may draw nothing or a dot. Two round caps of a 7-pixel stroke make a dot 7
    // pixels across, and the limit adds half a pixel.
    for (const auto& op : rec.shapesOf (juce::Colour (0xf28cff45)))
        EXPECT_LE (juce::jmax (op.bounds.getWidth(), op.bounds.getHeight()), 7.5f);
    const auto loudness = rec.shapesOf (juce::Colour (0xf2ffd84a));
    ASSERT_EQ (loudness.size(), 1u);
    EXPECT_LT (loudness[0].bounds.getHeight(), tracks[2].bounds.getHeight() - 10.0f) << "half the sweep";

    // Names in ink, ticks, and the eight scale labels in their colours at alpha 0xe0.
    for (const char* name : { "Punch", "Tone", "Loudness", "Width" })
    {
        // The lookup matches text, font height and weight together. The size is asserted before
        // hits[0] is read, since indexing an empty result would be undefined.
        const auto hits = rec.findText (name, 13.0f, true);
        ASSERT_EQ (hits.size(), 1u) << name;
        EXPECT_EQ (hits[0].colour, Colours::ink);
    }
    EXPECT_EQ (rec.shapesOf (juce::Colour (0x9ee8fbff)).size(), 8u);
    EXPECT_EQ (rec.shapesOf (juce::Colour (0x578ea8b8)).size(), 32u);
    // The lower six digits repeat the score arcs' colours above: 22e5ff for punch, 8cff45 for
    // tone, ffd84a for loudness, a85cff for width. The alpha differs, e0 here against f2 there,
    // which keeps labels and arcs apart.
    const std::pair<const char*, juce::uint32> labels[] = { { "DRY", 0xe022e5ff },     { "DARK", 0xe08cff45 },
                                                            { "TONE 0%", 0xe08cff45 }, { "-24", 0xe0ffd84a },
                                                            { "-1", 0xe0a85cff },      { "CORR 1.00", 0xe0a85cff } };
    for (const auto& [text, argb] : labels)
    {
        // A label text may be found more than once, so the check asks for at least one hit and
        // compares the colour of the first.
        const auto hits = rec.findText (text, 11.0f, true);
        ASSERT_FALSE (hits.empty()) << text;
        EXPECT_EQ (hits[0].colour, juce::Colour (argb)) << text;
    }
}

TEST_F (Recording, HaloTintDiscAndScoreRing)
{
    // The disc value includes its alpha: 0x1a in the plain variant and 0x2e in the reference
    // variant. In these rows the plain tint changes with the mode and the reference tint with the
    // genre.
    struct Case
    {
        bool reference;
        int genre, mode;
        float stereoWidth;
        juce::uint32 disc;
        // This is 3 + 3 x stereoWidth, so a width of 0.5 gives 3 + 1.5 = 4.5.
        float ringThickness;
    };
    const Case cases[] = {
        { false, 0, 0, 0.0f, 0x1a22e5ff, 3.0f },
        { false, 0, 1, 1.0f, 0x1aa85cff, 6.0f },
        { true, 3, 1, 0.5f, 0x2eff4d5a, 4.5f },
        { true, 0, 1, 0.0f, 0x2e8cff45, 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.disc);
        auto s = signalled();
        s.stereoWidth = c.stereoWidth;
        RecordingContext rec ({ 0, 0, 400, 400 });
        juce::Graphics g (rec);
        // The last argument holds genre, mode and centre mode in that order. All three are plain
        // integers, so a swap would still compile.
        drawHalo (g, { 0, 0, 400, 400 }, s, "T", c.reference, { c.genre, c.mode, 0 });

        const auto geo = haloGeometry ({ 0, 0, 400, 400 });
        // In the plain rows the disc and the score ring have the same colour, and this search
        // returns both. The disc is drawn first, hence index 0 here and back() for the ring below.
        const auto discs = rec.shapesOf (juce::Colour (c.disc));
        ASSERT_FALSE (discs.empty());
        EXPECT_NEAR (discs[0].bounds.getWidth(), 2.0f * geo.r, 0.5f);

        // The ring keeps alpha 0x1a in both variants. For a reference row this turns 0x2eff4d5a
        // into 0x1aff4d5a, which separates it from the disc.
        const auto tint = juce::Colour (c.disc).withAlpha ((juce::uint8) 0x1a);
        const auto rings = rec.shapesOf (tint);
        ASSERT_FALSE (rings.empty());
        // With all scores 0 the ring lies at 0.82 r, as thick as 3 + 3 x width.
        EXPECT_NEAR (rings.back().bounds.getWidth(), 2.0f * 0.82f * geo.r + c.ringThickness, 0.6f);
    }
}

TEST_F (Recording, HaloReferenceDecorationOnlyInTheReferenceVariant)
{
    // The three arrays are parallel, one entry per ring from the inside out. The factors rise in
    // steps of 0.075 from 0.68, so the sixth ring, at 1.055 r, lies outside the disc.
    const juce::uint32 ringColours[] = { 0x478cff45, 0x2e22e5ff, 0x2ea85cff, 0x2effd84a, 0x2eff4f66, 0x2ef7f2e7 };
    const float factors[] = { 0.68f, 0.755f, 0.83f, 0.905f, 0.98f, 1.055f };
    const float thickness[] = { 2.3f, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f };
    for (const bool reference : { false, true })
    {
        RecordingContext rec ({ 0, 0, 500, 500 });
        juce::Graphics g (rec);
        // Genre and mode stay the same in both passes, so the presence of rings and caption can
        // depend on the reference flag alone.
        drawHalo (g, { 0, 0, 500, 500 }, signalled(), "REFERENCE HALO", reference, { 3, 1, 0 });
        const float r = haloGeometry ({ 0, 0, 500, 500 }).r;
        for (size_t i = 0; i < 6; ++i)
        {
            const auto rings = rec.shapesOf (juce::Colour (ringColours[i]));
            // Exactly one shape per colour is expected, so no other part of the gauge may reuse
            // these values. Genre 3 helps here: its disc is 0x2eff4d5a, close to the fifth ring's
            // 0x2eff4f66 but not equal to it.
            ASSERT_EQ (rings.size(), reference ? 1u : 0u) << i;
            if (reference)
            {
                // The bounds of a stroked circle are its diameter plus half the stroke on either
                // side, hence the radius counted twice and the thickness once.
                EXPECT_NEAR (rings[0].bounds.getWidth(), 2.0f * factors[i] * r + thickness[i], 0.6f) << i;
            }
        }
        const auto line = rec.findText ("Drill / Trap / pool + refs 1-5", 12.0f, true);
        ASSERT_EQ (line.size(), reference ? 1u : 0u);
        if (reference)
        {
            EXPECT_EQ (line[0].colour, juce::Colour (0x2ef7f2e7)) << "the colour of the last ring";
        }
    }

    // A second genre shows that the front of the caption comes from the genre while the "/ pool +
    // refs 1-5" part stays as it is.
    RecordingContext rec ({ 0, 0, 500, 500 });
    juce::Graphics g (rec);
    drawHalo (g, { 0, 0, 500, 500 }, signalled(), "REFERENCE HALO", true, { 0, 1, 0 });
    EXPECT_TRUE (rec.drewText ("Hip-Hop / Trap / pool + refs 1-5", 12.0f, true));
}

TEST_F (Recording, HaloCentreWindowByCentreMode)
{
    // The bar columns count bars by their alpha, 0xdb when they stand alone and 0x80 when they sit
    // behind the waveform. One of the two counts is therefore zero in each row.
    struct Case
    {
        int centerMode;
        int opaqueBars, faintBars;
        float waveThickness; // 0: no waveform
        const char* caption;
    };
    const Case cases[] = { { 0, 8, 0, 0.0f, "MULTIBAND" },
                           { 1, 0, 0, 2.3f, "WAVEFORM" },
                           { 2, 0, 8, 1.6f, "BANDS + WAVE" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        auto s = signalled();
        // Every band has a different energy above zero, so the count of eight does not depend on
        // how an empty band would be drawn.
        s.bandEnergy = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f };
        RecordingContext rec ({ 0, 0, 500, 500 });
        juce::Graphics g (rec);
        drawHalo (g, { 0, 0, 500, 500 }, s, "T", false, { 0, 0, c.centerMode });

        // Bars are counted by alpha, which leaves their hues open. Restricting the count to paths
        // without a gradient keeps out glyphs, plain rectangles and gradient fills that might
        // share the alpha.
        const auto alphaCount = [&rec] (int alpha)
        {
            return (int) rec
                .where ([alpha] (const DrawOp& op)
                        { return op.kind == DrawOp::Kind::path && !op.gradient && op.colour.getAlpha() == alpha; })
                .size();
        };
        EXPECT_EQ (alphaCount (0xdb), c.opaqueBars);
        EXPECT_EQ (alphaCount (0x80), c.faintBars);

        const auto waves = rec.shapesOf (juce::Colour (0xe0e8fbff));
        ASSERT_EQ (waves.size(), c.waveThickness > 0.0f ? 1u : 0u);
        if (!waves.empty())
        {
            // A silent waveform is a flat line across the content area, as thick as its stroke.
            const auto w = centreWindow (haloGeometry ({ 0, 0, 500, 500 }));
            EXPECT_NEAR (waves[0].bounds.getHeight(), c.waveThickness, 0.05f);
            // The line starts and ends exactly at the content edges. Round or square stroke ends
            // would push it out by half the thickness, 1.15 pixels in the waveform mode, and fail
            // these checks.
            EXPECT_NEAR (waves[0].bounds.getX(), w.left, 0.05f);
            EXPECT_NEAR (waves[0].bounds.getRight(), w.left + w.width, 0.05f);
        }
        const auto caption = rec.findText (c.caption, 9.0f, true);
        ASSERT_EQ (caption.size(), 1u);
        EXPECT_EQ (caption[0].colour, Colours::muted);
        // The "8k" label belongs to the band display, so it is absent when the waveform stands
        // alone and present in both modes with bars.
        EXPECT_EQ (rec.findText ("8k", 8.0f, true).size(), c.centerMode == 1 ? 0u : 1u);
    }
}

TEST_F (Recording, HaloTitleColouredByTheOverallScore)
{
    // The limits 0.8 and 0.6 belong to the higher colour: 0.6 is still cyan while 0.5999 is
    // yellow. Every ordered comparison with NaN is false, so red has to be the fallback of the
    // colour choice rather than the result of a test of its own.
    const std::pair<float, juce::Colour> cases[] = { { 0.8f, Colours::green },
                                                     { 0.6f, Colours::cyan },
                                                     { 0.5999f, Colours::yellow },
                                                     { 0.1f, Colours::red },
                                                     { std::numeric_limits<float>::quiet_NaN(), Colours::red } };
    for (const auto& [overall, colour] : cases)
    {
        auto s = signalled();
        s.overallScore01 = overall;
        RecordingContext rec ({ 0, 0, 500, 500 });
        juce::Graphics g (rec);
        drawHalo (g, { 0, 0, 500, 500 }, s, "MIX B", false, { 0, 2, 0 });
        const auto hits = rec.findText ("MIX B", 14.0f, true);
        ASSERT_EQ (hits.size(), 1u) << overall;
        EXPECT_EQ (hits[0].colour, colour) << overall;
    }
}

TEST_F (Recording, CollapsedHaloKeepsItsRingsAroundTheCentre)
{
    RecordingContext rec ({ 0, 0, 200, 200 });
    juce::Graphics g (rec);
    // The area of 56 pixels at 10 has its centre at 10 + 28 = 38, and is too small to leave a
    // radius for the inner circles.
    drawHalo (g, { 10, 10, 56, 56 }, signalled(), "T", true, { 0, 1, 1 });
    for (const auto& op : rec.ops)
        EXPECT_TRUE (finite (op.bounds));

    // Disc, score ring and pool rings shrink to the centre point (38, 38).
    for (const juce::uint32 argb : { 0x2e8cff45u, 0x478cff45u, 0x2ef7f2e7u })
        for (const auto& op : rec.shapesOf (juce::Colour (argb)))
        {
            EXPECT_NEAR (op.bounds.getCentreX(), 38.0f, 0.01f) << std::hex << argb;
            // What remains at radius 0 is at most the stroke's own thickness. The limit of 7
            // allows for the thickest score ring, 3 + 3 = 6 pixels.
            EXPECT_LE (op.bounds.getWidth(), 7.0f);
        }
    // The arcs and ticks keep their radii.
    const auto tracks = rec.shapesOf (juce::Colour (0x731b5068));
    ASSERT_EQ (tracks.size(), 4u);
    // The width track has radius r + 42, so with r = 0 it ends at 83.5, well below the area's edge
    // at 66. A negative r would pull it inwards and fail here.
    EXPECT_NEAR (tracks[3].bounds.getBottom(), 38.0f + 42.0f + 3.5f, 1.0f);
    EXPECT_EQ (rec.shapesOf (juce::Colour (0x9ee8fbff)).size(), 8u);
}

//==============================================================================
TEST_F (Recording, DomainCardBarScoreAndVerdict)
{
    // The bar is 176 pixels wide at full alignment, the 200-pixel card less 24, so 0.8 gives
    // 140.8. The row with 0.3999 reads "40%" after rounding but is still red, because the colour
    // follows the unrounded value.
    struct Case
    {
        int height;
        float alignment;
        juce::Colour bar;
        float barWidth;
        const char* score;
        bool verdictShown;
    };
    const Case cases[] = {
        { 90, 0.5f, Colours::yellow, 88.0f, "50%", true },
        { 76, 0.8f, Colours::green, 140.8f, "80%", false },
        { 60, 0.3999f, Colours::red, 70.3824f, "40%", false },
        { 90, 0.0f, Colours::red, 0.0f, "0%", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.alignment);
        DomainAlignment d;
        d.alignment = c.alignment;
        d.primaryMetric = -9.46f;
        d.secondaryMetric = -1.04f;
        RecordingContext rec ({ 0, 0, 300, 200 });
        juce::Graphics g (rec);
        drawDomainCard (g, { 0, 0, 200, c.height }, "LOUDNESS", d, signalled());

        const auto rows = cardRows ({ 0, 0, 200, c.height });
        const auto track = rec.shapesOf (juce::Colour (0x801b5068));
        ASSERT_EQ (track.size(), 1u);
        // Exact equality works here because the row is a rectangle of whole pixels and the track
        // is filled without any scaling.
        EXPECT_EQ (track[0].bounds, rows.bar.toFloat());

        const auto bars = rec.shapesOf (c.bar);
        // The widest shape in the bar's colour counts as the bar. The width stays 0 if there is
        // none, so an alignment of 0 passes whether an empty bar is drawn or skipped.
        float width = 0.0f;
        for (const auto& op : bars)
            width = juce::jmax (width, op.bounds.getWidth());
        EXPECT_NEAR (width, c.barWidth, 0.01f);

        const auto title = rec.findText ("LOUDNESS", 13.0f, true);
        ASSERT_EQ (title.size(), 1u);
        EXPECT_EQ (title[0].colour, Colours::green);
        const auto score = rec.findText (c.score, 22.0f, true);
        ASSERT_EQ (score.size(), 1u);
        EXPECT_EQ (score[0].colour, Colours::ink);
        // Either the whole verdict line or any muted glyph counts as shown, which also accepts a
        // text that had to be fitted. For the lower cards both must fail, so they may not contain
        // a single muted glyph.
        EXPECT_EQ (rec.drewText (verdictText ("LOUDNESS", d), 13.0f, false) || rec.glyphCountIn (Colours::muted) > 0,
                   c.verdictShown)
            << "the verdict row exists only on cards taller than 78 pixels";
    }

    // Before any signal: "Waiting".
    RecordingContext rec ({ 0, 0, 300, 200 });
    juce::Graphics g (rec);
    // A default HaloState carries no signal, so the score row shows a word instead of the
    // percentage that the default alignment would give.
    drawDomainCard (g, { 0, 0, 200, 76 }, "TONE", DomainAlignment{}, HaloState{});
    EXPECT_TRUE (rec.drewText ("Waiting", 22.0f, true));

    // A card of 16 pixels draws its panel and nothing readable.
    RecordingContext flat ({ 0, 0, 300, 200 });
    juce::Graphics gf (flat);
    drawDomainCard (gf, { 0, 0, 200, 16 }, "TONE", DomainAlignment{}, signalled());
    EXPECT_EQ (flat.where ([] (const DrawOp& op) { return op.kind == DrawOp::Kind::glyph; }).size(), 0u);
}

//==============================================================================
TEST_F (Recording, CandleStripDrawsTheNewestEntries)
{
    // Candles are aligned to the right end of ten slots, so first is 10 - min (count, 10): 3
    // entries start at slot 7, and 14 entries are cut to ten and start at slot 0.
    struct Case
    {
        int count;
        bool minutes;
        size_t first; // first slot drawn
    };
    const Case cases[] = { { 0, false, 10 }, { 3, true, 7 }, { 10, false, 0 }, { 14, true, 0 } };
    const Box strip (0, 0, 212, 100);
    const auto plot = candlePlot (strip);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        HaloState s;
        // These references bind to either the minute or the session fields, and the writes below
        // go straight into s. The other set keeps its defaults, so drawing from the wrong set
        // would show up as a mismatch.
        auto& count = c.minutes ? s.minuteCandleCount : s.savedSessionCount;
        count = c.count;
        auto& open = c.minutes ? s.minuteOpen : s.sessionOpen;
        auto& close = c.minutes ? s.minuteClose : s.sessionClose;
        auto& high = c.minutes ? s.minuteHigh : s.sessionHigh;
        auto& low = c.minutes ? s.minuteLow : s.sessionLow;
        for (size_t k = 0; k < 10; ++k)
        {
            // Even slots rise, odd slots fall.
            open[k] = k % 2 == 0 ? 0.3f : 0.7f;
            close[k] = k % 2 == 0 ? 0.7f : 0.3f;
            high[k] = 0.9f;
            low[k] = 0.1f;
        }
        RecordingContext rec ({ 0, 0, 300, 200 });
        juce::Graphics g (rec);
        drawCandleStrip (g, strip, s, c.minutes);

        EXPECT_EQ (rec.shapesOf (juce::Colour (0x731b5068)).size(), 1u) << "outline";
        EXPECT_EQ (rec.shapesOf (juce::Colour (0x3d1b5068)).size(), 3u) << "grid";
        const auto label = rec.findText (c.minutes ? "10 MIN" : "10 SESSION", 10.0f, true);
        ASSERT_EQ (label.size(), 1u);
        EXPECT_EQ (label[0].colour, Colours::muted);

        const auto wicks = rec.shapesOf (juce::Colour (0x57e8fbff));
        const auto rising = rec.shapesOf (juce::Colour (0xbf8cff45));
        const auto falling = rec.shapesOf (juce::Colour (0xbfff4f66));
        const size_t drawn = 10 - c.first;
        ASSERT_EQ (wicks.size(), drawn);
        ASSERT_EQ (rising.size() + falling.size(), drawn);
        // k is the slot and i the position in the list of drawn wicks. With 3 entries, slot 7
        // pairs with wick 0, which requires the wicks to be drawn from left to right.
        for (size_t k = c.first, i = 0; k < 10; ++k, ++i)
        {
            const auto shape = candleShape (plot, (int) k, open[k], high[k], low[k], close[k]);
            EXPECT_NEAR (wicks[i].bounds.getCentreX(), shape.wick.getStartX(), 0.01f);
            const auto& bodies = k % 2 == 0 ? rising : falling;
            // Bodies are split into two lists by colour, so a slot number is no index into either.
            // The body is found by its horizontal centre instead, and the assertion below guards
            // the dereference.
            const auto match = std::find_if (
                bodies.begin(), bodies.end(),
                [&] (const DrawOp& op) { return std::abs (op.bounds.getCentreX() - shape.body.getCentreX()) < 0.01f; });
            ASSERT_NE (match, bodies.end()) << k;
            EXPECT_NEAR (match->bounds.getHeight(), shape.body.getHeight(), 0.01f);
        }
        // The wick is drawn before the body that covers it.
        if (drawn > 0)
        {
            const auto firstWick =
                std::find_if (rec.ops.begin(), rec.ops.end(),
                              [] (const DrawOp& op) { return op.colour == juce::Colour (0x57e8fbff); });
            // Rising and falling bodies have the same alpha 0xbf, so this finds the first body
            // whichever way its candle goes.
            const auto firstBody = std::find_if (rec.ops.begin(), rec.ops.end(),
                                                 [] (const DrawOp& op) { return op.colour.getAlpha() == 0xbf; });
            EXPECT_LT (firstWick - rec.ops.begin(), firstBody - rec.ops.begin());
        }
    }

    // A strip 12 pixels wide: no grid lines, candles of no width.
    HaloState s;
    // Ten sessions make sure that candles are due, so the narrow strip itself is what removes the
    // grid and reduces the bodies to zero width rather than a negative one.
    s.savedSessionCount = 10;
    RecordingContext rec ({ 0, 0, 300, 200 });
    juce::Graphics g (rec);
    drawCandleStrip (g, { 0, 0, 12, 100 }, s, false);
    EXPECT_EQ (rec.shapesOf (juce::Colour (0x3d1b5068)).size(), 0u);
    for (const auto& op : rec.shapesOf (juce::Colour (0xbf8cff45)))
        EXPECT_FLOAT_EQ (op.bounds.getWidth(), 0.0f);
}

TEST_F (Recording, CandlePanelHeaderCaptionAndStrips)
{
    HaloState s;
    RecordingContext rec ({ 0, 0, 400, 800 });
    juce::Graphics g (rec);
    drawCandlePanel (g, candlePanelLayout (18, 528, 286, 210), s);
    const auto header = rec.findText ("CANDLESTICK METERS", 17.0f, true);
    ASSERT_EQ (header.size(), 1u);
    EXPECT_EQ (header[0].colour, Colours::ink);
    // The inner area is the panel less 16 pixels on each side: 18 + 16 = 34, 528 + 16 = 544 and
    // 286 - 32 = 254.
    EXPECT_TRUE (juce::Rectangle<float> (34, 544, 254, 28).contains (header[0].origin));
    // The strip labels "10 MIN" and "10 SESSION" are muted too, but have at most 16 characters
    // between them, spaces included. More than 20 muted glyphs therefore prove that the caption is
    // there.
    EXPECT_EQ (rec.glyphCountIn (Colours::muted) > 20, true) << "the caption";
    const auto outlines = rec.shapesOf (juce::Colour (0x731b5068));
    ASSERT_EQ (outlines.size(), 2u);
    EXPECT_TRUE (outlines[0].bounds.expanded (0.6f).contains (juce::Rectangle<float> (34, 602, 127, 40)));
    // The second strip starts 10 pixels after the first one ends, at 34 + 127 = 161.
    EXPECT_TRUE (outlines[1].bounds.expanded (0.6f).contains (juce::Rectangle<float> (171, 602, 107, 40)));
}

//==============================================================================
// The whole main view with an idle snapshot.
struct ViewInputs
{
    // The tests keep this object as a local that outlives the views made from it, so it makes no
    // difference whether a MainView copies these members or refers to them.
    HaloState a, b;
    juce::Image mascot;
    juce::String referenceStatus{ "No reference file selected." };
    juce::String apiRouteStatus{ "API route not connected." };
    std::array<juce::String, 5> files;

    MainView view (int w, int h, int mode, int genre = 0, int centerMode = 0) const
    {
        // The values are matched by position, so this list must follow the order of MainView's
        // members. The last two are left value-initialised.
        return { w, h, mode, genre, centerMode, a, b, mascot, referenceStatus, apiRouteStatus, files, {}, {} };
    }
};

bool hasPanel (const std::vector<juce::Rectangle<float>>& panels, Box box)
{
    // A match anywhere in the list is enough, within 0.01 pixel per side. Panels that nobody asked
    // for are not reported.
    return std::any_of (panels.begin(), panels.end(),
                        [box] (juce::Rectangle<float> p)
                        {
                            const auto b = box.toFloat();
                            return std::abs (p.getX() - b.getX()) < 0.01f && std::abs (p.getY() - b.getY()) < 0.01f
                                   && std::abs (p.getWidth() - b.getWidth()) < 0.01f
                                   && std::abs (p.getHeight() - b.getHeight()) < 0.01f;
                        });
}

TEST_F (Recording, MainViewBackgroundGridAndHeader)
{
    struct Case
    {
        int mode, genre;
        juce::uint32 grid;
    };
    // The vertical lines follow the genre in mode 1 alone: genre 4 gives 23e3ff there and genre 0
    // gives 8cff45, while modes 0 and 2 keep their own colours with genre 4.
    const Case cases[] = { { 0, 4, 0x0922e5ff }, { 1, 4, 0x0923e3ff }, { 1, 0, 0x098cff45 }, { 2, 4, 0x098cff45 } };
    ViewInputs in;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        RecordingContext rec ({ 0, 0, 1280, 760 });
        juce::Graphics g (rec);
        paintMainView (g, in.view (1280, 760, c.mode, c.genre, 1));

        ASSERT_GE (rec.ops.size(), 2u);
        EXPECT_EQ (rec.ops[0].colour, juce::Colour (0xff02060b));
        EXPECT_EQ (rec.ops[0].bounds, juce::Rectangle<float> (0, 0, 1280, 760));
        // Then the diagonal gradient from the panel colour to 0xff02060b, as solid blocks that
        // tile the window: the first holds the top-left pixel, the last the bottom-right one.
        const auto gridStart = std::find_if (rec.ops.begin(), rec.ops.end(),
                                             [&] (const DrawOp& op) { return op.colour == juce::Colour (c.grid); });
        // The blocks are taken to be everything between the first fill and the first grid line, so
        // anything newly drawn in between would be judged as part of the gradient.
        const std::vector<DrawOp> blocks (rec.ops.begin() + 1, gridStart);
        ASSERT_GE (blocks.size(), 2u);
        double covered = 0.0;
        for (const auto& block : blocks)
        {
            EXPECT_EQ (block.kind, DrawOp::Kind::rect);
            EXPECT_TRUE (block.colour.isOpaque());
            covered += (double) block.bounds.getWidth() * block.bounds.getHeight();
        }
        // The areas are whole numbers adding up to 972800, which a double holds exactly, so no
        // tolerance is needed. A gap lowers the sum and an overlap raises it.
        EXPECT_EQ (covered, 1280.0 * 760.0);
        EXPECT_EQ (blocks.front().colour, Colours::panel);
        EXPECT_TRUE (blocks.front().bounds.contains (0.5f, 0.5f));
        EXPECT_EQ (blocks.back().colour, juce::Colour (0xff02060b));
        EXPECT_TRUE (blocks.back().bounds.contains (1279.5f, 759.5f));

        const auto vertical = rec.shapesOf (juce::Colour (c.grid));
        ASSERT_EQ (vertical.size(), 30u);
        // Lines are 44 pixels apart starting at 0: the thirtieth lies at 29 x 44 = 1276 and the
        // next would fall outside. Down the window, 17 x 44 = 748 is the last below 760.
        EXPECT_EQ (vertical[29].bounds, juce::Rectangle<float> (1276, 0, 1, 760));
        const auto horizontal = rec.shapesOf (juce::Colour (0x068cff45));
        ASSERT_EQ (horizontal.size(), 18u);
        EXPECT_EQ (horizontal[17].bounds, juce::Rectangle<float> (0, 748, 1280, 1));

        const auto title = rec.findText ("MERLOX VST", 26.0f, true);
        ASSERT_EQ (title.size(), 1u);
        EXPECT_EQ (title[0].colour, Colours::ink);
        EXPECT_TRUE (juce::Rectangle<float> (82, 12, 520, 34).contains (title[0].origin));
        const auto subtitle =
            rec.findText (juce::String (genreName (c.genre)) + " / No reference file selected.", 13.0f, false);
        ASSERT_EQ (subtitle.size(), 1u);
        EXPECT_EQ (subtitle[0].colour, Colours::green);
        // The centre mode is shown counting from one, so the value 1 passed above reads as "center
        // 2".
        const auto version = rec.findText ("v0.3.6 / center 2", 11.5f, false);
        ASSERT_EQ (version.size(), 1u);
        EXPECT_EQ (version[0].colour, Colours::muted);
        EXPECT_TRUE (hasPanel (rec.panels(), { 18, 12, 1244, 64 }));
    }
}

TEST_F (Recording, MainViewSectionsOfEachMode)
{
    ViewInputs in;
    // The boxes hold for a window of 1280 x 760. The right column ends at 879 + 383 = 1262 in
    // modes 0 and 1, as does mode 2's right gauge at 740 + 522, which leaves the same 18 pixels as
    // on the left.
    struct Case
    {
        int mode;
        std::vector<Box> panels;
        std::vector<const char*> titles; // halo titles, font 14 bold
        std::vector<const char*> cards;  // card titles, font 13 bold green
        std::vector<const char*> absent; // card titles that must not show
        bool candles;
    };
    const Case cases[] = {
        { 0,
          { { 18, 98, 286, 210 },
            { 18, 318, 286, 114 },
            { 18, 452, 286, 54 },
            { 18, 528, 286, 210 },
            { 318, 108, 547, 632 },
            { 879, 98, 383, 76 },
            { 879, 182, 383, 60 },
            { 879, 258, 383, 60 },
            { 879, 334, 383, 60 },
            { 879, 410, 383, 332 } },
          { "ANALYZE HALO" },
          { "TONE", "WIDTH", "PUNCH", "LOUDNESS" },
          {},
          true },
        { 1,
          { { 18, 98, 286, 210 },
            { 318, 108, 547, 632 },
            { 879, 98, 383, 236 },
            { 879, 342, 383, 60 },
            { 879, 418, 383, 60 },
            { 879, 494, 383, 248 } },
          { "REFERENCE HALO" },
          { "PUNCH", "LOUDNESS" },
          { "TONE", "WIDTH" },
          true },
        { 2,
          { { 18, 98, 498, 430 }, { 528, 136, 200, 354 }, { 740, 98, 522, 430 }, { 18, 542, 1244, 194 } },
          { "MIX A", "MIX B" },
          {},
          { "TONE", "WIDTH", "PUNCH", "LOUDNESS" },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        RecordingContext rec ({ 0, 0, 1280, 760 });
        juce::Graphics g (rec);
        paintMainView (g, in.view (1280, 760, c.mode));
        const auto panels = rec.panels();
        // The listed panels must exist, but others may too: the header panel, for example, is in
        // none of the lists.
        for (const auto& box : c.panels)
            EXPECT_TRUE (hasPanel (panels, box)) << box.toString();
        for (const char* title : c.titles)
            EXPECT_EQ (rec.findText (title, 14.0f, true).size(), 1u) << title;
        // The gauge writes "Punch" and "Tone" in the same bold 13-point font. The capitals of the
        // card titles keep the two apart, so the counts of one and of none concern the cards.
        for (const char* card : c.cards)
            EXPECT_EQ (rec.findText (card, 13.0f, true).size(), 1u) << card;
        for (const char* card : c.absent)
            EXPECT_TRUE (rec.findText (card, 13.0f, true).empty()) << card;
        EXPECT_EQ (rec.drewText ("CANDLESTICK METERS", 17.0f, true), c.candles);
    }
}

TEST_F (Recording, MainViewAtTinyAndLimitSizesDrawsOnlyFiniteShapes)
{
    ViewInputs in;
    in.mascot = juce::Image (juce::Image::RGB, 300, 400, true);
    // The sizes include an empty window, one lower than the header's bottom edge at 12 + 64 = 76,
    // and one too narrow for the columns, where subtracting margins could easily give negative
    // widths.
    const std::tuple<int, int, float> sizes[] = { { 0, 0, 0.9f },    { 1, 1, 0.9f },     { 1280, 60, 1.0f },
                                                  { 50, 760, 1.0f }, { 980, 620, 0.9f }, { 1700, 1040, 1.2f } };
    for (const auto& [w, h, pad] : sizes)
        for (const int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE (juce::String (w) + "x" + juce::String (h) + " mode " + juce::String (mode));
            // The padding scale is global state rather than part of the view, so it is set on each
            // pass before painting.
            gPaddingScale = pad;
            // The context keeps at least one pixel even when the view is told that its size is 0,
            // so drawing calls still have an area to land in.
            RecordingContext rec ({ 0, 0, juce::jmax (w, 1), juce::jmax (h, 1) });
            juce::Graphics g (rec);
            paintMainView (g, in.view (w, h, mode));
            for (const auto& op : rec.ops)
            {
                EXPECT_TRUE (finite (op.bounds));
                EXPECT_GE (op.bounds.getWidth(), 0.0f);
                EXPECT_GE (op.bounds.getHeight(), 0.0f);
            }
        }
}

TEST_F (Recording, MascotIsScaledDownIntoItsBoxAtTheOutlineOpacity)
{
    ViewInputs in;
    in.mascot = juce::Image (juce::Image::RGB, 300, 400, true);
    RecordingContext rec ({ 0, 0, 1280, 760 });
    juce::Graphics g (rec);
    paintMainView (g, in.view (1280, 760, 0));
    const auto images = rec.where ([] (const DrawOp& op) { return op.kind == DrawOp::Kind::image; });
    ASSERT_EQ (images.size(), 1u);
    EXPECT_NEAR (images[0].bounds.getX(), 33.5f, 0.01f);
    EXPECT_NEAR (images[0].bounds.getY(), 22.0f, 0.01f);
    // The 300 x 400 picture is limited by its height: 44 / 400 = 0.11, and 300 x 0.11 = 33. It is
    // centred at x = 33.5 + 16.5 = 50 and y = 22 + 22 = 44, the middle of the header panel.
    EXPECT_NEAR (images[0].bounds.getWidth(), 33.0f, 0.01f);
    EXPECT_NEAR (images[0].bounds.getHeight(), 44.0f, 0.01f);
    // For an image the recorded colour carries the opacity it was drawn with, so only its alpha is
    // compared.
    EXPECT_EQ (images[0].colour.getAlpha(), 0xd1);

    // No picture: nothing drawn, and the title still starts after the reserved box.
    in.mascot = {};
    RecordingContext none ({ 0, 0, 1280, 760 });
    juce::Graphics gn (none);
    paintMainView (gn, in.view (1280, 760, 0));
    EXPECT_TRUE (none.where ([] (const DrawOp& op) { return op.kind == DrawOp::Kind::image; }).empty());
    const auto title = none.findText ("MERLOX VST", 26.0f, true);
    ASSERT_EQ (title.size(), 1u);
    EXPECT_GE (title[0].origin.x, 82.0f);
}

} // namespace
} // namespace merlox::paint
