// The numbers behind the painting, without pixels: the frame and the sections of each mode,
// the gauge's geometry and texts, the cards' rows and verdicts, the candles' rectangles.
#include "editor/Colours.h"
#include "editor/paint/CandleStrip.h"
#include "editor/paint/DomainCard.h"
#include "editor/paint/HaloGauge.h"
#include "editor/paint/MainView.h"
#include "editor/paint/PaintCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace merlox::paint
{
namespace
{
using Box = juce::Rectangle<int>;

HaloState withSignal (bool valid = true, bool reference = true)
{
    HaloState s;
    s.hasSignal = true;
    s.valuesValid = valid;
    s.hasReference = reference;
    return s;
}

TEST (MainFrame, QuantitiesAtTheInitialAndLimitSizes)
{
    struct Case
    {
        int w, h;
        float pad;
        int mx, my, gap, hh, top, cw, ch;
    };
    const Case cases[] = {
        { 1280, 760, 1.0f, 18, 12, 10, 88, 98, 1244, 652 },
        { 980, 620, 0.9f, 16, 11, 9, 79, 88, 948, 523 },
        { 1700, 1040, 1.2f, 22, 14, 12, 106, 118, 1656, 910 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        const auto f = mainFrame (c.w, c.h, c.pad);
        EXPECT_EQ (f.mx, c.mx);
        EXPECT_EQ (f.my, c.my);
        EXPECT_EQ (f.gap, c.gap);
        EXPECT_EQ (f.hh, c.hh);
        EXPECT_EQ (f.top, c.top);
        EXPECT_EQ (f.cw, c.cw);
        EXPECT_EQ (f.ch, c.ch);
        EXPECT_EQ (f.iw, c.cw);
        EXPECT_EQ (f.ih, c.hh - 2 * c.my);
    }
}

TEST (MainFrame, AWindowLowerThanTheHeaderHasAnEmptyBody)
{
    const auto f = mainFrame (1280, 60, 1.0f);
    EXPECT_EQ (f.hh, 60);
    EXPECT_EQ (f.ihr, 36);
    EXPECT_EQ (f.chr, -20);
    EXPECT_EQ (f.ch, 0);

    const auto body = columnsLayout (f, false);
    EXPECT_EQ (body.signature.getHeight(), 0);
    EXPECT_EQ (body.spectrometer.getHeight(), 0);
    EXPECT_EQ (body.correlation.getHeight(), 0);
    EXPECT_EQ (body.candleHeight, -24) << "the candle panel clamps it itself";
    EXPECT_EQ (body.centreGauge.getHeight(), 0);
    for (int i = 0; i < body.cardCount; ++i)
        EXPECT_GE (body.cards[(size_t) i].bounds.getHeight(), 0);
    EXPECT_EQ (body.chat.getHeight(), 0);

    const auto compare = compareLayout (f);
    EXPECT_EQ (compare.rowH, 0);
    EXPECT_EQ (compare.match.getHeight(), 0);
    EXPECT_EQ (compare.comparison.getHeight(), 0);

    // A window with no size at all.
    const auto none = mainFrame (0, 0, 0.9f);
    EXPECT_EQ (none.iw, 0);
    EXPECT_EQ (none.ih, 0);
    EXPECT_EQ (none.cw, 0);
    EXPECT_EQ (none.ch, 0);
    EXPECT_EQ (columnsLayout (none, true).mixer.getHeight(), 0);
}

TEST (MainFrame, HeaderBoxes)
{
    const auto h = headerLayout (mainFrame (1280, 760, 1.0f));
    EXPECT_EQ (h.panel, Box (18, 12, 1244, 64));
    EXPECT_EQ (h.pictureBox, Box (28, 22, 44, 44));
    EXPECT_EQ (h.title, Box (82, 12, 520, 34)) << "the picture box is reserved with or without a picture";
    EXPECT_EQ (h.subtitle, Box (82, 46, 520, 30));
    EXPECT_EQ (h.version, Box (1010, 25, 244, 38));

    // A window narrower than the picture box: every box keeps a size of at least zero.
    const auto narrow = headerLayout (mainFrame (40, 760, 1.0f));
    EXPECT_EQ (narrow.title.getX(), 18 + 4);
    EXPECT_EQ (narrow.title.getWidth(), 0);
    EXPECT_EQ (narrow.pictureBox.getWidth(), 0);
    EXPECT_EQ (narrow.version.getWidth(), 0);
}

void expectBoxNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1e-3);
    EXPECT_NEAR (actual.getY(), expected.getY(), 1e-3);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-3);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1e-3);
}

TEST (MainFrame, PictureIsOnlyScaledDown)
{
    const Box box (28, 22, 44, 44);
    expectBoxNear (fitPictureDownOnly (box, 300, 400), { 33.5f, 22.0f, 33.0f, 44.0f });
    expectBoxNear (fitPictureDownOnly (box, 20, 10), { 40.0f, 39.0f, 20.0f, 10.0f });
    EXPECT_TRUE (fitPictureDownOnly (Box (28, 22, 0, 44), 20, 10).isEmpty());
    EXPECT_TRUE (fitPictureDownOnly (box, 0, 10).isEmpty());
}

TEST (MainFrame, AccentOfTheGrid)
{
    EXPECT_EQ (accentColour (0, 4), Colours::cyan);
    EXPECT_EQ (accentColour (2, 4), Colours::green);
    EXPECT_EQ (accentColour (7, 4), Colours::cyan);
    EXPECT_EQ (accentColour (1, 4), juce::Colour (0xff23e3ff));
    EXPECT_EQ (accentColour (1, 0), juce::Colour (0xff8cff45)) << "violet is never the grid's colour";
}

TEST (AnalyzeBody, SectionsAt1280x760)
{
    const auto f = mainFrame (1280, 760, 1.0f);
    const auto c = columnsLayout (f, false);
    EXPECT_EQ (c.leftW, 286);
    EXPECT_EQ (c.rightW, 383);
    EXPECT_EQ (c.xr, 879);
    EXPECT_EQ (c.signature, Box (18, 98, 286, 210));
    EXPECT_EQ (c.spectrometer, Box (18, 318, 286, 114));
    EXPECT_EQ (c.correlation, Box (18, 452, 286, 54));
    EXPECT_EQ (c.candleTop, 528);
    EXPECT_EQ (c.candleHeight, 210);
    EXPECT_EQ (c.centreGauge, Box (318, 108, 547, 632));
    EXPECT_TRUE (c.mixer.isEmpty());

    ASSERT_EQ (c.cardCount, 4);
    const char* titles[] = { "TONE", "WIDTH", "PUNCH", "LOUDNESS" };
    DomainAlignment HaloState::*domains[] = { &HaloState::toneAlignment, &HaloState::widthAlignment,
                                              &HaloState::punchAlignment, &HaloState::loudnessAlignment };
    const Box bounds[] = { { 879, 98, 383, 76 }, { 879, 182, 383, 60 }, { 879, 258, 383, 60 }, { 879, 334, 383, 60 } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ (c.cards[i].title, titles[i]);
        EXPECT_TRUE (c.cards[i].domain == domains[i]);
        EXPECT_EQ (c.cards[i].bounds, bounds[i]);
    }
    EXPECT_EQ (c.chat, Box (879, 410, 383, 332));
}

TEST (ReferenceBody, MixerThenTwoCardsThenChat)
{
    const auto c = columnsLayout (mainFrame (1280, 760, 1.0f), true);
    EXPECT_EQ (c.mixer, Box (879, 98, 383, 236));
    ASSERT_EQ (c.cardCount, 2);
    EXPECT_STREQ (c.cards[0].title, "PUNCH");
    EXPECT_STREQ (c.cards[1].title, "LOUDNESS");
    EXPECT_EQ (c.cards[0].bounds, Box (879, 342, 383, 60));
    EXPECT_EQ (c.cards[1].bounds, Box (879, 418, 383, 60));
    EXPECT_EQ (c.chat, Box (879, 494, 383, 248));
    EXPECT_EQ (c.centreGauge, Box (318, 108, 547, 632)) << "the centre is the same in both modes";

    // A body lower than the mixer: the mixer takes all of it; the card slots and chat get nothing.
    auto low = mainFrame (1280, 308, 1.0f);
    ASSERT_EQ (low.ch, 200);
    const auto l = columnsLayout (low, true);
    EXPECT_EQ (l.mixer.getHeight(), 200);
    EXPECT_EQ (l.cards[0].bounds.getHeight(), 0);
    EXPECT_EQ (l.cards[1].bounds.getHeight(), 0);
    EXPECT_EQ (l.chat.getHeight(), 0);
}

TEST (RightColumn, SlotsShrinkFromTheBottom)
{
    // Bodies of 200, 100 and 30 pixels: full slots while they last, then the rest, then none.
    struct Case
    {
        int ch;
        int heights[4];
        int chat;
    };
    const Case cases[] = {
        { 200, { 76, 60, 32, 0 }, 0 },
        { 100, { 76, 8, 0, 0 }, 0 },
        { 30, { 30, 0, 0, 0 }, 0 },
        { 330, { 76, 60, 60, 60 }, 10 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.ch);
        const auto c = columnsLayout (mainFrame (1280, k.ch + 108, 1.0f), false);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (c.cards[i].bounds.getHeight(), k.heights[i]);
        EXPECT_EQ (c.chat.getHeight(), k.chat);
    }
}

TEST (CompareBody, SectionsAt1280x760)
{
    const auto c = compareLayout (mainFrame (1280, 760, 1.0f));
    EXPECT_EQ (c.rowH, 430);
    EXPECT_EQ (c.aw, 498);
    EXPECT_EQ (c.rest, 746);
    EXPECT_EQ (c.midW, 224);
    EXPECT_EQ (c.mixA, Box (18, 98, 498, 430));
    EXPECT_EQ (c.match, Box (528, 136, 200, 354));
    EXPECT_EQ (c.mixB, Box (740, 98, 522, 430));
    EXPECT_EQ (c.comparison, Box (18, 542, 1244, 194));

    // The middle column keeps between 150 and 230 pixels, but never more than there is.
    EXPECT_EQ (compareLayout (mainFrame (1700, 1040, 1.2f)).midW, 230);
    EXPECT_EQ (compareLayout (mainFrame (500, 760, 1.0f)).midW, 150);
    const auto tiny = compareLayout (mainFrame (200, 760, 1.0f));
    EXPECT_EQ (tiny.midW, tiny.rest);
    EXPECT_EQ (tiny.mixB.getWidth(), 0);
}

TEST (HaloGeometry, CentreAndRadius)
{
    const auto g = haloGeometry ({ 318, 108, 547, 632 });
    EXPECT_FLOAT_EQ (g.centre.x, 591.5f);
    EXPECT_FLOAT_EQ (g.centre.y, 424.0f);
    EXPECT_FLOAT_EQ (g.r, 0.36f * 491.0f);

    // 56 pixels or less in either direction collapse the radius to 0, centred in what is left.
    for (const auto area : { Box (10, 20, 56, 300), Box (10, 20, 300, 56), Box (10, 20, 0, 0), Box (10, 20, -5, 80) })
    {
        const auto c = haloGeometry (area);
        EXPECT_FLOAT_EQ (c.r, 0.0f);
        EXPECT_GE (c.centre.x, 38.0f);
    }
    EXPECT_FLOAT_EQ (haloGeometry ({ 0, 0, 57, 100 }).r, 0.36f);
}

TEST (HaloGeometry, PointsAtAnAngleClockwiseFromTwelve)
{
    struct Case
    {
        float angle, x, y;
    };
    const Case cases[] = { { 0, 100, 90 }, { 90, 110, 100 }, { 180, 100, 110 }, { -90, 90, 100 }, { 270, 90, 100 } };
    for (const auto& c : cases)
    {
        const auto p = pointAt ({ 100.0f, 100.0f }, c.angle, 10.0f);
        EXPECT_NEAR (p.x, c.x, 1e-4) << c.angle;
        EXPECT_NEAR (p.y, c.y, 1e-4) << c.angle;
    }
}

TEST (HaloGeometry, DomainArcsAndScoreRing)
{
    HaloState s;
    s.punchScore01 = 0.0f;
    s.toneScore01 = 0.5f;
    s.loudnessScore01 = 1.7f;
    s.widthScore01 = std::numeric_limits<float>::quiet_NaN();
    const auto arcs = domainArcs (s, 100.0f);
    const float starts[] = { -150, -60, 30, 120 };
    const float radii[] = { 118, 126, 134, 142 };
    const float values[] = { 0.0f, 0.5f, 1.0f, 0.0f };
    const juce::Colour colours[] = { Colours::cyan, Colours::green, Colours::yellow, Colours::violet };
    const char* names[] = { "Punch", "Tone", "Loudness", "Width" };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (arcs[i].startDegrees, starts[i]);
        EXPECT_FLOAT_EQ (arcs[i].radius, radii[i]);
        EXPECT_FLOAT_EQ (arcs[i].value, values[i]) << "clamped, and a NaN score draws nothing";
        EXPECT_EQ (arcs[i].colour, colours[i]);
        EXPECT_STREQ (arcs[i].name, names[i]);
    }

    HaloState none;
    EXPECT_FLOAT_EQ (scoreRingScale (none), 0.82f);
    HaloState full;
    full.toneScore01 = full.widthScore01 = full.punchScore01 = full.loudnessScore01 = 1.0f;
    EXPECT_FLOAT_EQ (scoreRingScale (full), 0.82f + 0.14f * 0.92f);
    full.loudnessScore01 = 5.0f;
    EXPECT_FLOAT_EQ (scoreRingScale (full), 0.96f) << "the weighted sum is clamped to 1";
}

TEST (HaloGeometry, TintByVariantModeAndGenre)
{
    struct Case
    {
        bool reference;
        int genre, mode;
        juce::uint32 argb;
        int alpha;
    };
    const Case cases[] = {
        { true, 2, 1, 0xffffcf33, 0x2e },  { true, 3, 1, 0xffff4d5a, 0x2e },  { true, 4, 1, 0xff23e3ff, 0x2e },
        { true, 5, 1, 0xffb86cff, 0x2e },  { true, 6, 1, 0xfff7f2e7, 0x2e },  { true, 1, 1, 0xff8cff45, 0x2e },
        { true, 0, 1, 0xff8cff45, 0x2e },  { false, 3, 0, 0xff22e5ff, 0x1a }, { false, 3, 1, 0xffa85cff, 0x1a },
        { false, 3, 2, 0xff8cff45, 0x1a }, { false, 3, 9, 0xff22e5ff, 0x1a },
    };
    for (const auto& c : cases)
    {
        const auto t = haloTint (c.reference, { c.genre, c.mode, 0 });
        EXPECT_EQ (t.colour, juce::Colour (c.argb)) << c.genre << " " << c.mode;
        EXPECT_EQ ((int) t.discAlpha, c.alpha);
    }
}

TEST (HaloText, ScaleLabelsCarryTheLiveReadings)
{
    auto s = withSignal();
    s.crestDb = 0.0f;
    s.toneScore01 = 0.734f;
    s.shortTermLufs = -9.46f;
    s.truePeakDbtp = -1.04f;
    s.correlation = 1.0f;
    const auto labels = scaleLabels (s);
    const float angles[] = { -150, -78, -60, 12, 30, 102, 120, 192 };
    const char* texts[] = { "DRY", "PUNCH 0.0 dB", "DARK", "TONE 73%", "-24", "ST -9.5 / TP -1.0", "-1", "CORR 1.00" };
    const juce::Colour colours[] = { Colours::cyan,   Colours::cyan,   Colours::green,  Colours::green,
                                     Colours::yellow, Colours::yellow, Colours::violet, Colours::violet };
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ (labels[i].angle, angles[i]);
        EXPECT_EQ (labels[i].text, texts[i]);
        EXPECT_EQ (labels[i].colour, colours[i]);
    }

    const auto idle = scaleLabels (HaloState{});
    EXPECT_EQ (idle[3].text, "TONE Waiting");
    EXPECT_EQ (idle[5].text, "ST -90.0 / TP -90.0");
}

TEST (HaloText, ScoreTextAndDbText)
{
    struct Case
    {
        HaloState state;
        float score;
        const char* text;
    };
    const Case cases[] = {
        { HaloState{}, 0.9f, "Waiting" },
        { withSignal (false, true), 0.9f, "--" },
        { withSignal (true, false), 0.9f, "No Ref" },
        { withSignal(), 0.734f, "73%" },
        { withSignal(), 0.0f, "0%" },
        { withSignal(), 1.5f, "100%" },
        { withSignal(), -0.2f, "0%" },
        { withSignal(), std::numeric_limits<float>::quiet_NaN(), "0%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (scoreText (c.score, c.state), c.text) << c.score;

    struct DbCase
    {
        float value;
        const char* unit;
        const char* text;
    };
    const DbCase db[] = { { -9.46f, "LUFS ST", "-9.5 LUFS ST" },
                          { 0.0f, "dB crest", "0.0 dB crest" },
                          { -90.0f, "dBTP", "-90.0 dBTP" },
                          { 12.04f, "LUFS K", "12.0 LUFS K" } };
    for (const auto& c : db)
        EXPECT_EQ (dbText (c.value, c.unit), c.text);
}

TEST (HaloGeometry, CentreWindowAndBandBars)
{
    const auto w = centreWindow ({ { 200.0f, 100.0f }, 100.0f });
    EXPECT_EQ (w.frame, juce::Rectangle<float> (126.0f, 74.0f, 148.0f, 52.0f));
    EXPECT_FLOAT_EQ (w.left, 136.0f);
    EXPECT_FLOAT_EQ (w.top, 82.0f);
    EXPECT_FLOAT_EQ (w.width, 128.0f);
    EXPECT_FLOAT_EQ (w.height, 36.0f);

    EXPECT_EQ (centreBandBar (w, 0, 1.0f), juce::Rectangle<float> (137.0f, 82.0f, 14.0f, 36.0f));
    EXPECT_EQ (centreBandBar (w, 7, 0.5f), juce::Rectangle<float> (249.0f, 100.0f, 14.0f, 18.0f));
    // A bar lower than 3 keeps its top and reaches below the bottom.
    EXPECT_EQ (centreBandBar (w, 2, 0.0f), juce::Rectangle<float> (169.0f, 118.0f, 14.0f, 3.0f));

    // A collapsed gauge: the window has no content area, the bars keep their 2 x 3 minimum.
    const auto none = centreWindow ({ { 50.0f, 50.0f }, 0.0f });
    EXPECT_FLOAT_EQ (none.width, 0.0f);
    EXPECT_FLOAT_EQ (none.height, 0.0f);
    EXPECT_EQ (centreBandBar (none, 3, 0.7f), juce::Rectangle<float> (61.0f, 58.0f, 2.0f, 3.0f));

    EXPECT_EQ (centreCaption (0), "MULTIBAND");
    EXPECT_EQ (centreCaption (1), "WAVEFORM");
    EXPECT_EQ (centreCaption (2), "BANDS + WAVE");
}

TEST (DomainCardRows, ByCardHeight)
{
    struct Case
    {
        int h;
        int title, score, verdict, bar;
    };
    const Case cases[] = { { 16, 0, 0, 0, 0 },    { 10, 0, 0, 0, 0 },    { 30, 14, 0, 0, 0 },   { 40, 18, 0, 0, 6 },
                           { 60, 18, 14, 0, 12 }, { 76, 18, 30, 0, 12 }, { 90, 18, 32, 12, 12 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.h);
        const auto rows = cardRows ({ 100, 50, 200, c.h });
        EXPECT_EQ (rows.title.getHeight(), c.title);
        EXPECT_EQ (rows.score.getHeight(), c.score);
        EXPECT_EQ (rows.verdict.getHeight(), c.verdict);
        EXPECT_EQ (rows.bar.getHeight(), c.bar);
        EXPECT_EQ (rows.left, 112);
        EXPECT_EQ (rows.width, 176);
    }

    const auto rows = cardRows ({ 0, 0, 200, 90 });
    EXPECT_EQ (rows.title, Box (12, 8, 176, 18));
    EXPECT_EQ (rows.score, Box (12, 26, 176, 32));
    EXPECT_EQ (rows.verdict, Box (12, 58, 176, 12));
    EXPECT_EQ (rows.bar, Box (12, 70, 176, 12));
    EXPECT_EQ (cardRows ({ 0, 0, 10, 90 }).width, 0);
}

TEST (DomainCardText, VerdictTagsAtTheirBoundaries)
{
    const std::pair<float, const char*> tags[] = { { 0.0f, "LOW" },       { 0.1999f, "LOW" },
                                                   { 0.2f, "LEAN" },      { 0.4499f, "LEAN" },
                                                   { 0.45f, "BALANCED" }, { 0.7199f, "BALANCED" },
                                                   { 0.72f, "FORWARD" },  { 0.8999f, "FORWARD" },
                                                   { 0.9f, "HOT" },       { 1.0f, "HOT" } };
    for (const auto& [a, tag] : tags)
        EXPECT_STREQ (verdictTag (a), tag) << a;

    const std::pair<float, juce::Colour> colours[] = { { 0.8f, Colours::green },
                                                       { 0.7999f, Colours::cyan },
                                                       { 0.6f, Colours::cyan },
                                                       { 0.5999f, Colours::yellow },
                                                       { 0.4f, Colours::yellow },
                                                       { 0.3999f, Colours::red },
                                                       { -1.0f, Colours::red },
                                                       { 1.2f, Colours::green },
                                                       { std::numeric_limits<float>::quiet_NaN(), Colours::red } };
    for (const auto& [a, colour] : colours)
        EXPECT_EQ (scoreColour (a), colour) << a;
}

TEST (DomainCardText, MetricsWordedByTitle)
{
    DomainAlignment d;
    d.alignment = 0.5f;
    d.primaryMetric = -0.123f;
    d.secondaryMetric = -14.26f;
    struct Case
    {
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        { "TONE", "BALANCED / tilt -0.12 / -14.3 LUFS K" },
        { "WIDTH", "BALANCED / width -0.12 / corr HP150 -14.26" },
        { "PUNCH", "BALANCED / -0.1 dB crest / transient -14.26" },
        { "LOUDNESS", "BALANCED / -0.1 LUFS ST / -14.3 dBTP" },
        { "Tone", "BALANCED / -0.12 primary / -14.26 secondary" },
        { "", "BALANCED / -0.12 primary / -14.26 secondary" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (verdictText (c.title, d), c.text) << c.title;

    // Before any signal the loudness card shows the snapshot's defaults.
    const HaloState idle;
    EXPECT_EQ (verdictText ("LOUDNESS", DomainAlignment{ 0, 0, 0, 0, idle.shortTermLufs, idle.truePeakDbtp, {} }),
               "LOW / -90.0 LUFS ST / -90.0 dBTP");
}

TEST (DomainCardText, BarWidthIsNotClampedAbove)
{
    EXPECT_FLOAT_EQ (cardBarWidth (0.0f, 176), 0.0f);
    EXPECT_FLOAT_EQ (cardBarWidth (0.5f, 176), 88.0f);
    EXPECT_FLOAT_EQ (cardBarWidth (1.25f, 176), 220.0f);
    EXPECT_FLOAT_EQ (cardBarWidth (-0.5f, 176), 0.0f);
    EXPECT_FLOAT_EQ (cardBarWidth (std::numeric_limits<float>::quiet_NaN(), 176), 0.0f);
}

TEST (CandlePanel, LayoutInTheLeftColumn)
{
    const auto p = candlePanelLayout (18, 528, 286, 210);
    EXPECT_EQ (p.background, Box (18, 528, 286, 210));
    EXPECT_EQ (p.header, Box (34, 544, 254, 28));
    EXPECT_EQ (p.caption, Box (34, 572, 254, 20));
    EXPECT_EQ (p.sessionStrip, Box (34, 602, 127, 40));
    EXPECT_EQ (p.minuteStrip, Box (171, 602, 107, 40));
    EXPECT_EQ (p.liveSection, Box (18, 652, 286, 70));

    // A negative height: the background is empty, the inside laid out as if 32 high.
    const auto low = candlePanelLayout (18, 500, 286, -24);
    EXPECT_EQ (low.background.getHeight(), 0);
    EXPECT_EQ (low.header.getHeight(), 0);
    EXPECT_EQ (low.sessionStrip.getHeight(), 0);
    EXPECT_EQ (low.liveSection.getHeight(), 0);

    const auto narrow = candlePanelLayout (0, 0, 20, 210);
    EXPECT_EQ (narrow.sessionStrip.getWidth(), 0);
    EXPECT_EQ (narrow.minuteStrip.getWidth(), 0);
}

TEST (CandleStripGeometry, PlotAndWhichSlotsAreDrawn)
{
    const CandlePlot plot = candlePlot ({ 34, 602, 127, 40 });
    EXPECT_FLOAT_EQ (plot.x, 40.0f);
    EXPECT_FLOAT_EQ (plot.y, 622.0f);
    EXPECT_FLOAT_EQ (plot.width, 115.0f);
    EXPECT_FLOAT_EQ (plot.height, 16.0f);
    EXPECT_EQ (stripLabelArea ({ 34, 602, 127, 40 }), Box (34, 602, 127, 16));
    EXPECT_FLOAT_EQ (candlePlot ({ 0, 0, 12, 40 }).width, 0.0f);
    EXPECT_FLOAT_EQ (candlePlot ({ 0, 0, 50, 10 }).height, 0.0f);

    struct Case
    {
        int count;
        int firstShown; // 10: none
    };
    const Case cases[] = { { 0, 10 }, { -3, 10 }, { 1, 9 }, { 3, 7 }, { 9, 1 }, { 10, 0 }, { 25, 0 } };
    for (const auto& c : cases)
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ (candleShown (k, c.count), k >= c.firstShown) << c.count << " " << k;
}

TEST (CandleStripGeometry, CandleRectangles)
{
    const CandlePlot plot{ 0.0f, 0.0f, 100.0f, 100.0f };
    struct Case
    {
        int k;
        float o, h, l, c;
        juce::Rectangle<float> body;
        juce::Line<float> wick;
        bool falling;
    };
    const Case cases[] = {
        // All four values equal: a body 3 high whose top is the level, a wick of no length.
        { 9, 0.5f, 0.5f, 0.5f, 0.5f, { 92.4f, 50.0f, 5.2f, 3.0f }, { 95, 50, 95, 50 }, false },
        { 0, 0.2f, 0.9f, 0.1f, 0.8f, { 2.4f, 20.0f, 5.2f, 60.0f }, { 5, 10, 5, 90 }, false },
        { 4, 0.8f, 0.9f, 0.1f, 0.2f, { 42.4f, 20.0f, 5.2f, 60.0f }, { 45, 10, 45, 90 }, true },
        // Levels outside 0..1 sit on the plot's edges.
        { 5, -0.5f, 1.5f, -1.0f, 2.0f, { 52.4f, 0.0f, 5.2f, 100.0f }, { 55, 0, 55, 100 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.k);
        const auto shape = candleShape (plot, c.k, c.o, c.h, c.l, c.c);
        EXPECT_NEAR (shape.body.getX(), c.body.getX(), 1e-4);
        EXPECT_NEAR (shape.body.getY(), c.body.getY(), 1e-4);
        EXPECT_NEAR (shape.body.getWidth(), c.body.getWidth(), 1e-4);
        EXPECT_NEAR (shape.body.getHeight(), c.body.getHeight(), 1e-4);
        EXPECT_NEAR (shape.wick.getStartY(), c.wick.getStartY(), 1e-4);
        EXPECT_NEAR (shape.wick.getEndY(), c.wick.getEndY(), 1e-4);
        EXPECT_FLOAT_EQ (shape.wick.getStartX(), c.wick.getStartX());
        EXPECT_EQ (shape.falling, c.falling);
    }
    // A strip too narrow for a plot: candles of no width.
    EXPECT_FLOAT_EQ (candleShape ({ 6.0f, 20.0f, 0.0f, 40.0f }, 9, 0.2f, 0.9f, 0.1f, 0.8f).body.getWidth(), 0.0f);
}

TEST (GenreTables, TintAndName)
{
    const std::tuple<int, juce::uint32, const char*> genres[] = {
        { 1, 0xff8cff45, "Hip-Hop / Trap" },
        { 2, 0xffffcf33, "Boom Bap" },
        { 3, 0xffff4d5a, "Drill / Trap" },
        { 4, 0xff23e3ff, "Electronic / Dubstep" },
        { 5, 0xffb86cff, "R&B" },
        { 6, 0xfff7f2e7, "Same Genre" },
        { 0, 0xff8cff45, "Hip-Hop / Trap" },
        { 7, 0xff8cff45, "Hip-Hop / Trap" },
    };
    for (const auto& [id, argb, name] : genres)
    {
        EXPECT_EQ (genreTint (id), juce::Colour (argb)) << id;
        EXPECT_STREQ (genreName (id), name);
    }
}

} // namespace
} // namespace merlox::paint
