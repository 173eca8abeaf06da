// The signal panels, the Compare view, the reference mixer, the chat panel and the overlays:
// their geometry and texts as numbers, and what they draw as the recording context sees it.
#include "PaintFixture.h"
#include "RecordingContext.h"
#include "editor/Colours.h"
#include "editor/EditorScale.h"
#include "editor/paint/CompareView.h"
#include "editor/paint/MainView.h"
#include "editor/paint/Overlays.h"
#include "editor/paint/PaintCommon.h"
#include "editor/paint/SignalPanels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace merlox::paint
{
namespace
{
using test::DrawOp;
using test::RecordingContext;
using test::signalled;
using Box = juce::Rectangle<int>;
using Rect = juce::Rectangle<float>;

void expectNear (Rect actual, Rect expected, float tolerance = 0.01f)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance);
}

class Panels : public test::PaintAtUnitScale
{
};

//==============================================================================
TEST (SignatureGeometry, PlotBoxAndTargetDiamond)
{
    const auto plot = signaturePlot ({ 18, 98, 286, 210 });
    EXPECT_EQ (plot.titleHeight, 30);
    EXPECT_EQ (plot.box, Box (42, 156, 238, 124));
    EXPECT_FLOAT_EQ (plot.centre.x, 161.0f);
    EXPECT_FLOAT_EQ (plot.centre.y, 218.0f);
    EXPECT_FLOAT_EQ (plot.radius, 0.42f * 124.0f);

    // A panel of 20 pixels is laid out as one of 32: no title, an empty box.
    const auto flat = signaturePlot ({ 0, 0, 100, 20 });
    EXPECT_EQ (flat.titleHeight, 0);
    EXPECT_EQ (flat.box.getHeight(), 0);
    EXPECT_FLOAT_EQ (flat.radius, 0.0f);

    // The default corridor: 0.48 R up, 0.52 R right, 0.58 R down, about 0.694 R left.
    const HaloState corridor;
    const auto d = diamond ({ 0.0f, 0.0f }, 100.0f, corridor.targetTone, corridor.targetWidth, corridor.targetPunch,
                            loudnessReach (corridor.targetLoudnessLufs));
    EXPECT_NEAR (d[0].y, -48.0f, 1e-4);
    EXPECT_NEAR (d[1].x, 52.0f, 1e-4);
    EXPECT_NEAR (d[2].y, 58.0f, 1e-4);
    EXPECT_NEAR (d[3].x, -69.444f, 1e-3);
    EXPECT_FLOAT_EQ (d[0].x, 0.0f);
    EXPECT_FLOAT_EQ (d[3].y, 0.0f);

    const std::pair<float, float> reach[] = { { -30.0f, 0.0f }, { -24.0f, 0.0f }, { -15.0f, 0.5f },
                                              { -6.0f, 1.0f },  { 0.0f, 1.0f },   { -11.5f, 12.5f / 18.0f } };
    for (const auto& [lufs, share] : reach)
        EXPECT_NEAR (loudnessReach (lufs), share, 1e-6) << lufs;
}

TEST (SpectrometerGeometry, RowsBarsAndLabels)
{
    const auto l = spectrometerLayout ({ 18, 318, 286, 114 });
    EXPECT_EQ (l.textWidth, 258);
    EXPECT_EQ (l.titleHeight, 24);
    EXPECT_FLOAT_EQ (l.pitch, 7.75f);
    EXPECT_FLOAT_EQ (l.rowsTop, 356.0f);
    EXPECT_EQ (l.labelWidth, 42);
    EXPECT_EQ (l.trackX, 76);
    EXPECT_EQ (l.trackWidth, 212);
    EXPECT_FLOAT_EQ (l.barHeight, 1.75f);
    expectNear (l.track (2), { 76.0f, 374.5f, 212.0f, 1.75f });
    expectNear (l.bar (2, 0.5f), { 76.0f, 374.5f, 106.0f, 1.75f });
    expectNear (l.bar (7, 0.0f), { 76.0f, 413.25f, 2.0f, 1.75f });
    expectNear (l.bar (7, 3.0f), { 76.0f, 413.25f, 212.0f, 1.75f });
    EXPECT_EQ (l.label (1, 18), Box (32, 365, 42, 6));

    // A panel of 20 pixels or less: no title, rows of no pitch, tracks of no height, bars two
    // pixels wide.
    for (const int h : { 20, 12, 0 })
    {
        const auto flat = spectrometerLayout ({ 0, 0, 200, h });
        EXPECT_EQ (flat.titleHeight, 0);
        EXPECT_FLOAT_EQ (flat.pitch, 0.0f);
        EXPECT_FLOAT_EQ (flat.track (5).getHeight(), 0.0f);
        EXPECT_FLOAT_EQ (flat.bar (5, 0.0f).getWidth(), 2.0f);
        EXPECT_EQ (flat.label (5, 0).getHeight(), 3);
    }
}

TEST (CorrelationGeometry, SpansMarkerAndRows)
{
    const Box panel (0, 0, 228, 100);
    const auto l = correlationLayout (panel);
    EXPECT_EQ (l.textX, 14);
    EXPECT_EQ (l.textWidth, 200);
    EXPECT_EQ (l.titleHeight, 22);
    EXPECT_EQ (l.barTop, 32);
    EXPECT_EQ (l.barHeight, 18);
    EXPECT_EQ (l.legend, Box (14, 50, 200, 18));
    EXPECT_EQ (l.value, Box (14, 68, 200, 22));

    struct Case
    {
        float correlation;
        Rect span;
        int marker;
    };
    const Case cases[] = { { -1.0f, { 14, 32, 100, 18 }, 14 },
                           { 0.0f, { 114, 32, 0, 18 }, 114 },
                           { 1.0f, { 114, 32, 100, 18 }, 214 },
                           { 0.5f, { 114, 32, 50, 18 }, 164 },
                           { -3.0f, { 14, 32, 100, 18 }, 14 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.correlation);
        expectNear (l.span (c.correlation), c.span);
        EXPECT_EQ (l.markerX (c.correlation), c.marker);
    }

    // The legend needs a panel taller than 60 pixels, the value one taller than 78.
    struct Rows
    {
        int h, bar, legend, value;
    };
    const Rows rows[] = { { 54, 12, 0, 0 },  { 60, 18, 0, 0 },  { 61, 18, 1, 0 },
                          { 78, 18, 18, 0 }, { 79, 18, 18, 1 }, { 10, 0, 0, 0 } };
    for (const auto& r : rows)
    {
        const auto k = correlationLayout ({ 0, 0, 228, r.h });
        EXPECT_EQ (k.barHeight, r.bar) << r.h;
        EXPECT_EQ (k.legend.getHeight(), r.legend) << r.h;
        EXPECT_EQ (k.value.getHeight(), r.value) << r.h;
    }
}

TEST (CorrelationText, LegendSpacing)
{
    // Words separated by runs of 1, 1, 5, 1, 1, 8, 1, 8 and 1 blanks.
    const juce::String legend (kCorrelationLegend);
    std::vector<int> runs;
    int run = 0;
    for (auto c : legend)
    {
        if (c == ' ')
            ++run;
        else if (run > 0)
        {
            runs.push_back (run);
            run = 0;
        }
    }
    EXPECT_EQ (runs, (std::vector<int>{ 1, 1, 5, 1, 1, 8, 1, 8, 1 }));
    EXPECT_TRUE (legend.startsWith ("HPF 150 Hz"));
    EXPECT_TRUE (legend.endsWith ("+1 locked"));
}

TEST (LiveCandleGeometry, BodyOutlineAndLevels)
{
    auto s = signalled();
    s.liveCandleOpen = s.liveCandleClose = 0.5f;
    s.liveCandleHigh = 0.75f;
    s.liveCandleLow = 0.25f;
    const auto c = liveCandle ({ 18, 652, 286, 70 }, s);
    EXPECT_FLOAT_EQ (c.kx, 38.0f);
    EXPECT_FLOAT_EQ (c.ky, 664.0f);
    EXPECT_FLOAT_EQ (c.kw, 246.0f);
    EXPECT_FLOAT_EQ (c.kh, 46.0f);
    EXPECT_FLOAT_EQ (c.centreX, 161.0f);
    // Equal open and close: a green body five pixels high.
    expectNear (c.body, { 133.0f, 687.0f, 56.0f, 5.0f });
    expectNear (c.outline, { 132.0f, 686.0f, 58.0f, 7.0f });
    EXPECT_FALSE (c.falling);
    EXPECT_NEAR (c.wick.getStartY(), 710.0f - 0.75f * 46.0f, 1e-4);
    EXPECT_NEAR (c.wick.getEndY(), 710.0f - 0.25f * 46.0f, 1e-4);
    EXPECT_EQ (c.levels, Box (34, 704, 254, 18));

    // A close above the open is red here, the reverse of the strips.
    s.liveCandleClose = 0.8f;
    EXPECT_TRUE (liveCandle ({ 18, 652, 286, 70 }, s).falling);
    // Levels are not clamped in the picture.
    s.liveCandleClose = 1.5f;
    EXPECT_NEAR (liveCandle ({ 18, 652, 286, 70 }, s).body.getY(), 710.0f - 1.5f * 46.0f, 1e-4);

    // A section too small for the box keeps sizes of at least zero.
    const auto tiny = liveCandle ({ 0, 0, 10, 10 }, s);
    EXPECT_FLOAT_EQ (tiny.kw, 0.0f);
    EXPECT_FLOAT_EQ (tiny.kh, 0.0f);
    EXPECT_EQ (tiny.levels.getWidth(), 0);
}

TEST (LiveCandleText, LevelsInDecibels)
{
    const juce::String delta (juce::CharPointer_UTF8 ("\xce\x94"));
    struct Case
    {
        float open, close;
        juce::String text;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, "O -42.0 dB  C -42.0 dB  " + delta + " 0.0 dB" },
        { 0.25f, 0.75f, "O -33.5 dB  C -16.5 dB  " + delta + " 17.0 dB" },
        { 0.5f, 0.5f, "O -25.0 dB  C -25.0 dB  " + delta + " 0.0 dB" },
        // O and C are clamped, the difference is not.
        { 1.5f, -0.5f, "O -8.0 dB  C -42.0 dB  " + delta + " -68.0 dB" },
    };
    for (const auto& c : cases)
    {
        HaloState s;
        s.liveCandleOpen = c.open;
        s.liveCandleClose = c.close;
        EXPECT_EQ (liveCandleLevels (s), c.text) << c.open << " " << c.close;
    }
}

//==============================================================================
TEST (MatchValue, FromBothSnapshots)
{
    auto a = signalled();
    a.toneScore01 = 0.7f;
    a.widthScore01 = 0.6f;
    a.punchScore01 = 0.5f;
    a.loudnessScore01 = 0.4f;
    a.samplePeakDbfs = -3.0f;

    struct Case
    {
        const char* what;
        std::function<void (HaloState&)> change;
        float match;
        bool valid;
        juce::Colour colour;
    };
    const Case cases[] = {
        { "identical", [] (HaloState&) {}, 1.0f, true, Colours::green },
        { "no signal in B", [] (HaloState& b) { b.hasSignal = false; }, 0.0f, false, Colours::red },
        { "invalid B", [] (HaloState& b) { b.valuesValid = false; }, 0.0f, false, Colours::red },
        { "6 dB peak difference", [] (HaloState& b) { b.samplePeakDbfs = -9.0f; }, 0.95f, true, Colours::green },
        { "12 dB or more", [] (HaloState& b) { b.samplePeakDbfs = -40.0f; }, 0.9f, true, Colours::green },
        { "distance 0.25",
          [] (HaloState& b)
          {
              b.loudnessScore01 = 1.4f;
              b.samplePeakDbfs = -13.8f;
          },
          0.75f, true, Colours::cyan },
        { "tone apart",
          [] (HaloState& b)
          {
              b.toneScore01 = -1.0f;
              b.widthScore01 = 3.0f;
              b.punchScore01 = 3.0f;
          },
          0.0f, true, Colours::red },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto b = a;
        c.change (b);
        const auto m = matchOf (a, b);
        EXPECT_NEAR (m.value, c.match, 1e-5);
        EXPECT_EQ (m.valid, c.valid);
        EXPECT_EQ (scoreColour (m.value), c.colour);
    }
    // Either side counts: A without signal leaves no match either.
    auto idle = a;
    idle.hasSignal = false;
    EXPECT_FALSE (matchOf (idle, a).valid);

    EXPECT_FLOAT_EQ (matchAngle (1.0f), 132.0f);
    EXPECT_FLOAT_EQ (matchAngle (0.0f), -132.0f);
    EXPECT_FLOAT_EQ (matchAngle (0.5f), 0.0f);
    EXPECT_EQ (matchText ({ 1.0f, true }), "100%");
    EXPECT_EQ (matchText ({ 0.734f, true }), "73%");
    EXPECT_EQ (matchText ({ 0.0f, false }), "--");
}

TEST (MatchMeterGeometry, InTheCompareBody)
{
    const auto m = matchMeter ({ 528, 136, 200, 354 });
    EXPECT_EQ (m.textX, 542);
    EXPECT_EQ (m.textWidth, 172);
    EXPECT_EQ (m.titleHeight, 24);
    EXPECT_EQ (m.side, 172);
    EXPECT_FLOAT_EQ (m.centre.x, 628.0f);
    EXPECT_FLOAT_EQ (m.centre.y, 260.0f);
    EXPECT_FLOAT_EQ (m.radius, 0.42f * 172.0f);
    EXPECT_EQ (m.percentage, Box (542, 346, 172, 34));
    EXPECT_EQ (m.caption, Box (542, 380, 172, 96));

    const auto none = matchMeter ({ 0, 0, 0, 0 });
    EXPECT_EQ (none.side, 0);
    EXPECT_EQ (none.percentage.getHeight(), 0);
    EXPECT_EQ (none.caption.getHeight(), 0);
}

TEST (ComparisonGeometry, RowsAndBars)
{
    const Box panel (18, 542, 1244, 194);
    const auto r0 = comparisonRow (panel, 0, 0.5f, 0.25f);
    EXPECT_EQ (r0.label, Box (34, 586, 80, 38));
    expectNear (r0.trackA, { 114, 596, 536, 18 });
    expectNear (r0.trackB, { 650, 596, 536, 18 });
    expectNear (r0.valueA, { 114, 596, 268, 18 });
    expectNear (r0.valueB, { 650, 596, 134, 18 });
    EXPECT_EQ (r0.difference, Box (1186, 586, 60, 38));

    // Rows take 38 pixels while they last: the fourth gets 20 and bars of no height.
    const auto r3 = comparisonRow (panel, 3, 1.0f, 1.0f);
    EXPECT_EQ (r3.label, Box (34, 700, 80, 20));
    EXPECT_FLOAT_EQ (r3.trackA.getHeight(), 0.0f);

    // Scores are not clamped above; a negative one gives no bar.
    EXPECT_FLOAT_EQ (comparisonRow (panel, 1, 1.5f, -0.5f).valueA.getWidth(), 804.0f);
    EXPECT_FLOAT_EQ (comparisonRow (panel, 1, 1.5f, -0.5f).valueB.getWidth(), 0.0f);

    // Inner widths of 140 or less leave the bars no room: only labels and differences.
    for (const int w : { 172, 132, 82, 20 })
    {
        const auto narrow = comparisonRow ({ 0, 0, w, 194 }, 0, 0.9f, 0.9f);
        EXPECT_FLOAT_EQ (narrow.trackA.getWidth(), 0.0f) << w;
        EXPECT_FLOAT_EQ (narrow.trackB.getWidth(), 0.0f) << w;
        EXPECT_FLOAT_EQ (narrow.valueA.getWidth(), 0.0f) << w;
        EXPECT_FLOAT_EQ (narrow.valueB.getWidth(), 0.0f) << w;
        EXPECT_EQ (narrow.difference.getWidth(), 60);
    }
    // A panel lower than the rows: later rows shrink to nothing.
    const auto low = comparisonRow ({ 0, 0, 600, 100 }, 2, 0.5f, 0.5f);
    EXPECT_EQ (low.label.getHeight(), 0);
    EXPECT_EQ (comparisonRow ({ 0, 0, 600, 100 }, 1, 0.5f, 0.5f).label.getHeight(), 2);
}

TEST (ComparisonText, SignedPoints)
{
    const std::tuple<float, float, const char*> cases[] = { { 0.5f, 0.5f, "+0.0 pts" },
                                                            { 0.8f, 0.55f, "-25.0 pts" },
                                                            { 0.2f, 0.7f, "+50.0 pts" },
                                                            { 0.0f, 1.0f, "+100.0 pts" } };
    for (const auto& [a, b, text] : cases)
        EXPECT_EQ (differenceText (a, b), text) << a << " " << b;
}

//==============================================================================
TEST (MixerGeometry, SlotsAndKnobs)
{
    const Box panel (879, 98, 383, 236);
    const auto l = mixerLayout (panel);
    EXPECT_EQ (l.innerWidth, 351);
    EXPECT_EQ (l.innerHeight, 204);
    EXPECT_EQ (l.titleHeight, 30);
    EXPECT_EQ (l.slotsTop, 98 + 16 + 30 + 76);
    EXPECT_EQ (l.slotsHeight, 98);
    EXPECT_EQ (l.slotWidth, 70);
    EXPECT_EQ (l.title, Box (895, 114, 351, 30));
    EXPECT_EQ (l.status, Box (895, 294, 351, 24));

    const auto s0 = l.slot (879, 0, 80.0);
    expectNear (s0.background, { 900, 220, 60, 98 });
    expectNear (s0.track, { 927.5f, 230, 5, 78 });
    EXPECT_EQ (s0.label, Box (900, 220, 60, 18));
    EXPECT_EQ (s0.fileName, Box (900, 296, 60, 22));
    // The knob's middle lies 0.8 of the track above the track's bottom at 80.
    EXPECT_NEAR (s0.knob.getCentreY(), s0.track.getBottom() - 0.8f * s0.track.getHeight(), 1e-3);
    EXPECT_FLOAT_EQ (s0.knob.getWidth(), 36.0f);
    EXPECT_FLOAT_EQ (s0.knob.getCentreX(), 930.0f);
    // At 0 the knob's top is 5 pixels above the track's bottom, at 100 5 above its top.
    EXPECT_NEAR (l.slot (879, 2, 0.0).knob.getY(), s0.track.getBottom() - 5.0f, 1e-3);
    EXPECT_NEAR (l.slot (879, 2, 100.0).knob.getY(), s0.track.getY() - 5.0f, 1e-3);
    EXPECT_FLOAT_EQ (l.slot (879, 4, 55.0).background.getX(), 879.0f + 16.0f + 280.0f + 5.0f);

    // A mixer given the whole of a low body: no slot area, sizes of at least zero.
    const auto low = mixerLayout ({ 0, 0, 383, 40 });
    EXPECT_EQ (low.slotsHeight, 0);
    const auto flat = low.slot (0, 0, 80.0);
    EXPECT_FLOAT_EQ (flat.track.getHeight(), 0.0f);
    EXPECT_EQ (flat.fileName.getHeight(), 0);
    EXPECT_EQ (mixerLayout ({ 0, 0, 20, 20 }).slotWidth, 0);
}

TEST (ChatGeometry, NoteAndStatusKeepToTheBottom)
{
    struct Case
    {
        int h;
        Box title, note, status;
    };
    const Case cases[] = {
        { 120, { 16, 16, 268, 30 }, { 16, 46, 268, 20 }, { 16, 66, 268, 38 } },
        { 332, { 16, 16, 268, 30 }, { 16, 234, 268, 44 }, { 16, 278, 268, 38 } },
        { 50, { 16, 16, 268, 18 }, { 16, 34, 268, 0 }, { 16, 34, 268, 0 } },
        { 0, { 16, 16, 268, 0 }, { 16, 16, 268, 0 }, { 16, 16, 268, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto l = chatLayout ({ 0, 0, 300, c.h });
        EXPECT_EQ (l.title, c.title) << c.h;
        EXPECT_EQ (l.note, c.note) << c.h;
        EXPECT_EQ (l.status, c.status) << c.h;
    }
}

TEST (OverlayGeometry, CentredAndCutByASmallWindow)
{
    expectNear (preferencesPanel (1280, 760), { 360, 170, 560, 420 });
    expectNear (startPanel (1280, 760), { 330, 200, 620, 360 });
    expectNear (engineNoticePanel (1280, 760), { 340, 295.0f + 0.32f * 760.0f, 600, 170 });
    // Smaller than the panel: the origin goes negative; nothing is scaled.
    expectNear (preferencesPanel (500, 300), { -30, -60, 560, 420 });
    expectNear (startPanel (0, 0), { -310, -180, 620, 360 });
    expectNear (engineNoticePanel (400, 100), { -100, -35.0f + 32.0f, 600, 170 });

    const juce::Image tall (juce::Image::RGB, 300, 400, true);
    const auto withPicture = startLayout (startPanel (1280, 760), tall);
    expectNear (withPicture.picture,
                { 364.0f, 234.0f + (292.0f - 400.0f * 130.0f / 300.0f) / 2.0f, 130.0f, 400.0f * 130.0f / 300.0f },
                0.01f);
    EXPECT_EQ (withPicture.textX, 504);
    EXPECT_EQ (withPicture.textWidth, 422);
    // A small picture is enlarged to fit its box.
    const auto small = startLayout (startPanel (1280, 760), juce::Image (juce::Image::RGB, 50, 50, true));
    EXPECT_FLOAT_EQ (small.picture.getWidth(), 130.0f);
    const auto without = startLayout (startPanel (1280, 760), juce::Image());
    EXPECT_TRUE (without.picture.isEmpty());
    EXPECT_EQ (without.textX, 354);
    EXPECT_EQ (without.textWidth, 572);
}

TEST (OverlayText, Wording)
{
    EXPECT_EQ (preferencesText ("API route not connected.", 4),
               "API route not connected.\nLayout: Chat Focus\nElectronic / Dubstep");
    EXPECT_EQ (preferencesText ("API route set.", 0), "API route set.\nLayout: Chat Focus\nHip-Hop / Trap");

    const auto help = juce::StringArray::fromLines (kStartHelp);
    ASSERT_EQ (help.size(), 4);
    EXPECT_EQ (help[0], "Analyze: main input.");
    EXPECT_EQ (help[1], "Reference: selected target plus reference file.");
    EXPECT_EQ (help[2], "Compare: Mix A and Mix B sidechain routing.");
    EXPECT_EQ (help[3], "FL Studio compare routing: put MERLOX on the master or a bus, enable the Mix B sidechain "
                        "input in the wrapper, then route the reference track to that sidechain from the mixer send.");
    EXPECT_FALSE (juce::String (kStartHelp).endsWith ("\n"));

    const auto notice = engineNoticeText();
    EXPECT_TRUE (notice.startsWith ("Meters continue to update. Local chat route: http://127.0.0.1:8787"));
    EXPECT_TRUE (notice.endsWith ("."));
    EXPECT_EQ (juce::String (kChatNote),
               "Chat is request-only. Metrics update live; MERLOX answers only after ASK AI.");
}

//==============================================================================
TEST_F (Panels, SignatureDrawsTheTargetUnderTheMix)
{
    auto s = signalled();
    RecordingContext rec ({ 0, 0, 400, 400 });
    juce::Graphics g (rec);
    drawSignaturePanel (g, { 18, 98, 286, 210 }, s);
    const auto plot = signaturePlot ({ 18, 98, 286, 210 });
    const float R = plot.radius, cx = plot.centre.x, cy = plot.centre.y;

    EXPECT_TRUE (rec.drewText ("MIX SIGNATURE", 17.0f, true));
    const auto target = rec.shapesOf (juce::Colour (0x21a85cff));
    ASSERT_EQ (target.size(), 1u);
    expectNear (target[0].bounds, { cx - 0.69444f * R, cy - 0.48f * R, (0.69444f + 0.52f) * R, (0.48f + 0.58f) * R },
                0.02f);
    EXPECT_EQ (rec.shapesOf (juce::Colour (0x8f8cff45)).size(), 1u);

    // All scores 0: the mix diamond collapses to the centre, its four labels on top of each other.
    const auto mix = rec.shapesOf (juce::Colour (0x2e22e5ff));
    ASSERT_EQ (mix.size(), 1u);
    EXPECT_NEAR (mix[0].bounds.getWidth(), 0.0f, 0.01f);
    EXPECT_NEAR (mix[0].bounds.getCentreX(), cx, 0.01f);
    std::vector<juce::Point<float>> origins;
    for (const char* name : { "Tone", "Width", "Punch", "Loudness" })
    {
        const auto hits = rec.findText (name, 10.5f, true);
        ASSERT_EQ (hits.size(), 1u) << name;
        EXPECT_EQ (hits[0].colour, Colours::muted);
        EXPECT_TRUE (Rect (cx - 34.0f, cy - 10.0f, 68.0f, 20.0f).expanded (1.0f).contains (hits[0].origin)) << name;
    }
    // The labels come before the mix diamond's fill and stroke.
    const auto firstMix = std::find_if (rec.ops.begin(), rec.ops.end(),
                                        [] (const DrawOp& op) { return op.colour == juce::Colour (0x2e22e5ff); });
    const auto lastLabel = std::find_if (
        rec.ops.rbegin(), rec.ops.rend(),
        [] (const DrawOp& op) { return op.kind == DrawOp::Kind::glyph && op.fontHeight == 10.5f && op.bold; });
    EXPECT_LT (rec.ops.rend() - lastLabel - 1, firstMix - rec.ops.begin());
    EXPECT_TRUE (rec.drewText ("Aurora underlay = pro reference signature", 10.5f, false));

    // A target of -24 LUFS puts the left vertex at the centre, -6 LUFS at R.
    for (const auto& [lufs, left] : { std::pair{ -24.0f, 0.0f }, std::pair{ -6.0f, 1.0f } })
    {
        s.targetLoudnessLufs = lufs;
        RecordingContext r2 ({ 0, 0, 400, 400 });
        juce::Graphics g2 (r2);
        drawSignaturePanel (g2, { 18, 98, 286, 210 }, s);
        EXPECT_NEAR (r2.shapesOf (juce::Colour (0x21a85cff))[0].bounds.getX(), cx - left * R, 0.02f) << lufs;
    }
}

TEST_F (Panels, SpectrometerRowsColoursAndLabels)
{
    auto s = signalled();
    s.bandEnergy = { 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f };
    RecordingContext rec ({ 0, 0, 400, 600 });
    juce::Graphics g (rec);
    drawSpectrometerPanel (g, { 18, 318, 286, 114 }, s);
    const auto l = spectrometerLayout ({ 18, 318, 286, 114 });

    EXPECT_TRUE (rec.drewText ("SPECTROMETER", 15.0f, true));
    const juce::Colour colours[] = { Colours::green, Colours::green,  Colours::cyan,   Colours::cyan,
                                     Colours::cyan,  Colours::yellow, Colours::violet, Colours::yellow };
    EXPECT_EQ (rec.shapesOf (juce::Colour (0x6b1b5068)).size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        const auto bars = rec.shapesOf (colours[i].withAlpha ((juce::uint8) 0xdb));
        const auto expected = l.bar (i, s.bandEnergy[(size_t) i]);
        const bool found = std::any_of (bars.begin(), bars.end(),
                                        [&] (const DrawOp& op)
                                        {
                                            return std::abs (op.bounds.getWidth() - expected.getWidth()) < 0.01f
                                                   && std::abs (op.bounds.getY() - expected.getY()) < 0.01f;
                                        });
        EXPECT_TRUE (found) << i;
    }
    for (const char* label : { "40Hz", "90Hz", "180Hz", "400Hz", "1k", "3k", "8k", "SIDE" })
        EXPECT_EQ (rec.findText (label, 8.5f, true).size(), 1u) << label;

    // A 20-pixel panel: no title.
    RecordingContext flat ({ 0, 0, 400, 600 });
    juce::Graphics gf (flat);
    drawSpectrometerPanel (gf, { 0, 0, 286, 20 }, s);
    EXPECT_FALSE (flat.drewText ("SPECTROMETER", 15.0f, true));
}

TEST_F (Panels, CorrelationSpanColourAndTexts)
{
    struct Case
    {
        float correlation;
        juce::Colour colour;
        float width;
        const char* value;
    };
    const Case cases[] = { { -1.0f, Colours::red, 100.0f, "corr -1.00" },
                           { 0.0f, Colours::green, 0.0f, "corr 0.00" },
                           { 1.0f, Colours::green, 100.0f, "corr 1.00" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.correlation);
        auto s = signalled();
        s.correlation = c.correlation;
        RecordingContext rec ({ 0, 0, 400, 400 });
        juce::Graphics g (rec);
        drawCorrelationPanel (g, { 0, 0, 228, 100 }, s);

        float width = 0.0f;
        for (const auto& op : rec.shapesOf (c.colour))
            width = juce::jmax (width, op.bounds.getWidth());
        EXPECT_NEAR (width, c.width, 0.01f);
        const auto markers = rec.shapesOf (juce::Colour (0xe622e5ff));
        ASSERT_EQ (markers.size(), 1u);
        EXPECT_EQ (markers[0].bounds,
                   Rect ((float) correlationLayout ({ 0, 0, 228, 100 }).markerX (c.correlation), 29.0f, 1.0f, 24.0f));
        const auto value = rec.findText (c.value, 11.0f, false);
        ASSERT_EQ (value.size(), 1u);
        EXPECT_EQ (value[0].colour, Colours::ink);
        EXPECT_TRUE (rec.drewText ("HPF 150 Hz", 11.0f, false));
    }

    // The main view's 54-pixel panel shows neither legend nor value.
    RecordingContext rec ({ 0, 0, 800, 800 });
    juce::Graphics g (rec);
    drawCorrelationPanel (g, { 18, 452, 286, 54 }, signalled());
    EXPECT_TRUE (rec.drewText ("CORRELATION", 15.0f, true));
    EXPECT_EQ (rec.glyphCountIn (Colours::muted), 0);
    EXPECT_FALSE (rec.drewText ("corr 1.00", 11.0f, false));
}

TEST_F (Panels, LiveCandleColoursAndLevels)
{
    struct Case
    {
        float open, close;
        juce::uint32 body;
    };
    const Case cases[] = { { 0.5f, 0.5f, 0xcc8cff45 }, { 0.3f, 0.7f, 0xccff4f66 }, { 0.7f, 0.3f, 0xcc8cff45 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.close);
        auto s = signalled();
        s.liveCandleOpen = c.open;
        s.liveCandleClose = c.close;
        s.liveCandleHigh = 0.9f;
        s.liveCandleLow = 0.1f;
        RecordingContext rec ({ 0, 0, 400, 800 });
        juce::Graphics g (rec);
        drawLiveCandle (g, { 18, 652, 286, 70 }, s);
        const auto shape = liveCandle ({ 18, 652, 286, 70 }, s);

        EXPECT_EQ (rec.shapesOf (juce::Colour (0x661b5068)).size(), 3u) << "grid";
        const auto bodies = rec.shapesOf (juce::Colour (c.body));
        ASSERT_EQ (bodies.size(), 1u);
        expectNear (bodies[0].bounds, shape.body);
        const auto outline = rec.shapesOf (juce::Colour (0xbf22e5ff));
        ASSERT_EQ (outline.size(), 1u);
        EXPECT_TRUE (outline[0].bounds.expanded (0.01f).contains (shape.outline));
        EXPECT_EQ (rec.shapesOf (juce::Colour (0x8ce8fbff)).size(), 1u) << "wick";
        const auto levels = rec.findText (liveCandleLevels (s), 11.0f, true);
        ASSERT_EQ (levels.size(), 1u);
        EXPECT_EQ (levels[0].colour, Colours::ink);
    }
}

TEST_F (Panels, MatchPanelNeedleArcAndPercentage)
{
    struct Case
    {
        bool bHasSignal;
        float angle;
        const char* text;
        juce::Colour colour;
    };
    const Case cases[] = { { true, 132.0f, "100%", Colours::green }, { false, -132.0f, "--", Colours::red } };
    const Box area (528, 136, 200, 354);
    const auto m = matchMeter (area);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto a = signalled();
        auto b = a;
        b.hasSignal = c.bHasSignal;
        RecordingContext rec ({ 0, 0, 1000, 800 });
        juce::Graphics g (rec);
        drawMatchPanel (g, area, a, b);

        EXPECT_TRUE (rec.drewText ("MATCH VU", 15.0f, true));
        const auto track = rec.shapesOf (juce::Colour (0x8f1b5068));
        ASSERT_EQ (track.size(), 1u);
        const auto value = rec.shapesOf (c.colour.withAlpha ((juce::uint8) 0xf0));
        ASSERT_EQ (value.size(), 1u);
        if (c.bHasSignal)
            EXPECT_TRUE (value[0].bounds.expanded (0.01f).contains (track[0].bounds.reduced (0.5f)));
        else
            EXPECT_LE (value[0].bounds.getWidth(), 8.5f) << "an arc of no sweep";

        // The needle points at the end of the value arc.
        const auto needle = rec.shapesOf (Colours::ink);
        ASSERT_EQ (needle.size(), 1u);
        const auto tip = pointAt (m.centre, c.angle, 0.82f * m.radius);
        EXPECT_TRUE (needle[0].bounds.expanded (1.5f).contains (tip));
        EXPECT_TRUE (needle[0].bounds.expanded (1.5f).contains (m.centre));
        EXPECT_LT (needle[0].bounds.getWidth(), 0.82f * m.radius);
        EXPECT_EQ (rec.shapesOf (juce::Colour (0x8022e5ff)).size(), 1u) << "hub";

        const auto percentage = rec.findText (c.text, 24.0f, true);
        ASSERT_EQ (percentage.size(), 1u);
        EXPECT_EQ (percentage[0].colour, c.colour);
        EXPECT_TRUE (rec.drewText ("A/B distance:", 11.0f, false));
    }
}

TEST_F (Panels, ComparisonRowsShowBothMixesAndTheirDifference)
{
    auto a = signalled();
    auto b = signalled();
    a.toneScore01 = 0.8f;
    b.toneScore01 = 0.55f;
    a.widthScore01 = b.widthScore01 = 0.5f;
    RecordingContext rec ({ 0, 0, 1400, 800 });
    juce::Graphics g (rec);
    const Box area (18, 542, 1244, 194);
    drawComparisonPanel (g, area, a, b);

    EXPECT_TRUE (rec.drewText ("LIVE BAND ENERGY COMPARISON", 17.0f, true));
    for (const char* name : { "Tone", "Width", "Punch", "Loudness" })
    {
        const auto hits = rec.findText (name, 12.0f, true);
        ASSERT_EQ (hits.size(), 1u) << name;
        EXPECT_EQ (hits[0].colour, Colours::muted);
    }
    const auto tone = rec.findText ("-25.0 pts", 12.0f, true);
    ASSERT_EQ (tone.size(), 1u);
    EXPECT_EQ (tone[0].colour, Colours::ink);
    EXPECT_EQ (rec.findText ("+0.0 pts", 12.0f, true).size(), 3u);

    const auto cyan = rec.shapesOf (Colours::cyan);
    const auto green = rec.shapesOf (Colours::green);
    ASSERT_FALSE (cyan.empty());
    ASSERT_FALSE (green.empty());
    expectNear (cyan[0].bounds, comparisonRow (area, 0, 0.8f, 0.55f).valueA);
    expectNear (green[0].bounds, comparisonRow (area, 0, 0.8f, 0.55f).valueB);
}

TEST_F (Panels, ReferenceMixerSlotsKnobsAndNames)
{
    std::array<juce::String, 5> files{ "", "kick reference master.wav", "", "", "" };
    RecordingContext rec ({ 0, 0, 1400, 800 });
    juce::Graphics g (rec);
    const Box area (879, 98, 383, 236);
    drawReferenceMixer (g, area, 3, { 0.0, 80.0, 100.0, 55.0, 55.0 }, files, "Loaded 2/5 reference slots.");

    EXPECT_TRUE (rec.drewText ("REFERENCE MIXER", 17.0f, true));
    const auto l = mixerLayout (area);
    const auto knobs = rec.shapesOf (juce::Colour (0xe6ff4d5a));
    ASSERT_EQ (knobs.size(), 5u);
    const double values[] = { 0.0, 80.0, 100.0, 55.0, 55.0 };
    for (int i = 0; i < 5; ++i)
    {
        expectNear (knobs[(size_t) i].bounds, l.slot (879, i, values[i]).knob);
        EXPECT_EQ (rec.findText ("REF " + juce::String (i + 1), 9.5f, true).size(), 1u);
    }
    EXPECT_EQ (rec.shapesOf (juce::Colour (0x3d1b5068)).size(), 5u);
    EXPECT_EQ (rec.shapesOf (juce::Colour (0x528ea8b8)).size(), 5u);
    EXPECT_EQ (rec.findText ("empty", 8.8f, false).size(), 4u);
    EXPECT_TRUE (rec.drewText ("kick", 8.8f, false));
    EXPECT_TRUE (rec.drewText ("Loaded 2/5 reference slots.", 11.0f, false));
}

TEST_F (Panels, ChatPanelShowsTheEngineStatusInYellow)
{
    RecordingContext rec ({ 0, 0, 600, 600 });
    juce::Graphics g (rec);
    drawChatPanel (g, { 0, 0, 383, 120 }, "Local AI route unavailable.");
    const auto title = rec.findText ("CHAT", 18.0f, true);
    ASSERT_EQ (title.size(), 1u);
    EXPECT_EQ (title[0].colour, Colours::ink);
    const auto status = rec.findText ("Local AI route unavailable.", 13.0f, false);
    ASSERT_EQ (status.size(), 1u);
    EXPECT_EQ (status[0].colour, Colours::yellow);
    const auto l = chatLayout ({ 0, 0, 383, 120 });
    EXPECT_TRUE (l.status.toFloat().contains (status[0].origin));
    EXPECT_TRUE (rec.drewText ("Chat is request-only.", 13.0f, false));
    EXPECT_GT (rec.glyphCountIn (Colours::muted), 20);

    // A larger font scale reaches the title and the texts.
    gFontScale = 1.24f;
    RecordingContext big ({ 0, 0, 600, 600 });
    juce::Graphics gb (big);
    drawChatPanel (gb, { 0, 0, 383, 200 }, "Ready.");
    EXPECT_TRUE (big.drewText ("CHAT", 18.0f * 1.24f, true));
    EXPECT_TRUE (big.drewText ("Ready.", 12.0f * 1.24f, false));
}

//==============================================================================
struct PanelViewInputs
{
    HaloState a, b;
    juce::Image mascot{ juce::Image::RGB, 200, 200, true };
    juce::String referenceStatus{ "No reference file selected." };
    juce::String apiRouteStatus{ "API route not connected." };
    std::array<juce::String, 5> files;

    MainView view (int w, int h, int mode, bool options, bool tutorial, bool dismissed) const
    {
        return { w,     h,  mode,      4,    0,  a,       b,        mascot,   referenceStatus, apiRouteStatus,
                 files, {}, "Status.", true, {}, options, tutorial, dismissed };
    }
};

// The index of the first glyph of `text` among the recorded ops, or -1.
int firstIndexOf (const RecordingContext& rec, const juce::String& text, float height)
{
    const auto hits = rec.findText (text, height, true);
    if (hits.empty())
        return -1;
    for (size_t i = 0; i < rec.ops.size(); ++i)
        if (rec.ops[i].kind == DrawOp::Kind::glyph && rec.ops[i].origin == hits[0].origin)
            return (int) i;
    return -1;
}

TEST_F (Panels, OverlaysInEveryModeAndInTheirOrder)
{
    PanelViewInputs in;
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        RecordingContext rec ({ 0, 0, 1280, 760 });
        juce::Graphics g (rec);
        paintMainView (g, in.view (1280, 760, mode, true, true, false));

        const int preferences = firstIndexOf (rec, "PREFERENCES", 22.0f);
        const int start = firstIndexOf (rec, "MERLOX START", 24.0f);
        const int notice = firstIndexOf (rec, "LOCAL AI ENGINE UNAVAILABLE", 18.0f);
        ASSERT_GE (preferences, 0);
        EXPECT_GT (start, preferences);
        EXPECT_GT (notice, start);
        EXPECT_TRUE (rec.drewText ("Layout: Chat Focus", 14.0f, false));
        EXPECT_TRUE (rec.drewText ("Electronic / Dubstep", 14.0f, false));
        EXPECT_TRUE (rec.drewText ("Analyze: main input.", 14.0f, false));
        EXPECT_TRUE (rec.drewText ("Meters continue to update.", 12.5f, false));

        // The start panel's picture fills its box at the outline's opacity.
        const auto images = rec.where ([] (const DrawOp& op) { return op.kind == DrawOp::Kind::image; });
        ASSERT_EQ (images.size(), 2u) << "the header's picture and the start panel's";
        expectNear (images[1].bounds, { 364.0f, 315.0f, 130.0f, 130.0f });
        EXPECT_EQ (images[1].colour.getAlpha(), 0xd1);
    }

    // The notice alone when the others are off, and no start panel once it was dismissed.
    for (const auto& [options, tutorial, dismissed] :
         { std::tuple{ false, false, false }, std::tuple{ false, true, true } })
    {
        RecordingContext rec ({ 0, 0, 1280, 760 });
        juce::Graphics g (rec);
        paintMainView (g, in.view (1280, 760, 0, options, tutorial, dismissed));
        EXPECT_LT (firstIndexOf (rec, "PREFERENCES", 22.0f), 0);
        EXPECT_LT (firstIndexOf (rec, "MERLOX START", 24.0f), 0);
        EXPECT_GE (firstIndexOf (rec, "LOCAL AI ENGINE UNAVAILABLE", 18.0f), 0);
    }
}

TEST_F (Panels, OverlaysOfAWindowSmallerThanThePanels)
{
    PanelViewInputs in;
    RecordingContext rec ({ 0, 0, 500, 300 });
    juce::Graphics g (rec);
    paintMainView (g, in.view (500, 300, 1, true, true, false));
    const auto panels = rec.panels();
    for (const Rect expected : { preferencesPanel (500, 300), startPanel (500, 300), engineNoticePanel (500, 300) })
        EXPECT_TRUE (std::any_of (panels.begin(), panels.end(),
                                  [expected] (Rect p)
                                  {
                                      return std::abs (p.getX() - expected.getX()) < 0.01f
                                             && std::abs (p.getY() - expected.getY()) < 0.01f
                                             && std::abs (p.getWidth() - expected.getWidth()) < 0.01f;
                                  }))
            << expected.toString();
}

} // namespace
} // namespace merlox::paint
