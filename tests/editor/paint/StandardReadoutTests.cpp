// The compact standard loudness readout: where it goes at the window's size limits (as numbers
// and as a recorded paint, against everything else the window draws), what it shows, and that
// a click on it resets its meter alone.
#include "PaintFixture.h"
#include "PaintTestSupport.h"
#include "RecordingContext.h"
#include "editor/Colours.h"
#include "editor/EditorLayout.h"
#include "editor/EditorScale.h"
#include "editor/paint/HaloGauge.h"
#include "editor/paint/MainView.h"
#include "editor/paint/Overlays.h"
#include "editor/paint/PaintCommon.h"
#include "editor/paint/StandardReadout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace merlox::paint
{
namespace
{
using test::DrawOp;
using test::RecordingContext;
using Box = juce::Rectangle<int>;
using Rect = juce::Rectangle<float>;

constexpr double unmeasured = StandardLoudnessReading::unmeasured;

struct Size
{
    int w, h;
};
// The corners of the editor's size limits and its initial size.
const Size kSizes[] = { { 980, 620 }, { 980, 1040 }, { 1700, 620 }, { 1700, 1040 }, { 1280, 760 } };
const int kModes[] = { 0, 1, 2 };

juce::String sizeName (Size s, int mode)
{
    return juce::String (s.w) + "x" + juce::String (s.h) + " mode " + juce::String (mode);
}

StandardLoudnessReading readingOf (double integrated, double shortTerm, double momentary, double range, double peak)
{
    StandardLoudnessReading r;
    r.integratedLufs = integrated;
    r.shortTermLufs = shortTerm;
    r.momentaryLufs = momentary;
    r.loudnessRangeLu = range;
    r.truePeakMaxDbtp = peak;
    r.plrLu = peak - integrated;
    r.psrLu = peak - 0.4 - shortTerm;
    r.measuredSeconds = 12.0;
    return r;
}

const StandardLoudnessReading kMixA = readingOf (-14.2, -13.1, -12.0, 6.3, -0.8);
const StandardLoudnessReading kMixB = readingOf (-15.0, -16.4, -17.9, 4.1, -1.2);

// The scales the editor's layout sets for a window size.
void useScalesOf (Size s)
{
    const auto layout = computeEditorLayout (s.w, s.h, 0, false);
    gPaddingScale = layout.paddingScale;
    gFontScale = layout.fontScale;
}

class Readout : public test::PaintAtUnitScale
{
};

//==============================================================================
// Where the readout may go, worked out here from the frame rather than taken from the code:
// the band between the header panel and the body, and in Compare the gap between the gauges.
bool insideFreeAreas (Rect box, const Frame& f, int mode)
{
    const auto header = headerLayout (f).panel;
    const Rect band ((float) f.mx, (float) header.getBottom() + 1.0f, (float) f.cw,
                     (float) (f.top - header.getBottom()) - 2.0f);
    if (band.contains (box))
        return true;
    if (mode != 2)
        return false;
    const auto c = compareLayout (f);
    const float left = (float) c.mixA.getRight() + 1.0f, right = (float) c.mixB.getX() - 1.0f;
    const Rect above (left, (float) f.top, right - left, (float) (c.match.getY() - f.top) - 1.0f);
    const Rect below (left, (float) c.match.getBottom() + 1.0f, right - left,
                      (float) (c.comparison.getY() - c.match.getBottom()) - 2.0f);
    return above.contains (box) || below.contains (box);
}

std::vector<Box> gaugesOf (const Frame& f, int mode)
{
    if (mode == 2)
    {
        const auto c = compareLayout (f);
        return { c.mixA, c.mixB };
    }
    return { columnsLayout (f, mode == 1).centreGauge };
}

// Everything that a readout box must stay clear of: the gauges' tick rings (as the distance
// from their centres), their scale labels and arc names, the panels, the controls and the engine
// notice.
::testing::AssertionResult clearOfTheWindow (Rect box, const Frame& f, int mode)
{
    for (const auto& gauge : gaugesOf (f, mode))
    {
        const auto geo = haloGeometry (gauge);
        const float nx = juce::jlimit (box.getX(), box.getRight(), geo.centre.x);
        const float ny = juce::jlimit (box.getY(), box.getBottom(), geo.centre.y);
        const float distance = std::hypot (nx - geo.centre.x, ny - geo.centre.y);
        if (distance <= geo.r + 92.0f + 0.75f)
            return ::testing::AssertionFailure() << box.toString() << " reaches the ticks of " << gauge.toString();
        for (const float angle : { -150.0f, -78.0f, -60.0f, 12.0f, 30.0f, 102.0f, 120.0f, 192.0f })
        {
            const auto p = pointAt (geo.centre, angle, geo.r + 111.0f);
            const Rect label ((float) juce::roundToInt (p.x - 58.0f), (float) juce::roundToInt (p.y - 8.0f), 116, 17);
            if (label.intersects (box))
                return ::testing::AssertionFailure() << box.toString() << " covers the scale label at " << angle;
        }
        for (const float start : { -150.0f, -60.0f, 30.0f, 120.0f })
        {
            const auto p = pointAt (geo.centre, start + 36.0f, geo.r + 58.0f);
            if (Rect (p.x - 43.0f, p.y - 12.0f, 86.0f, 24.0f).intersects (box))
                return ::testing::AssertionFailure() << box.toString() << " covers the arc name at " << start;
        }
    }

    const auto panels = opaquePanels (f, mode);
    for (int i = 0; i < panels.count; ++i)
        if (panels.boxes[(size_t) i].toFloat().expanded (0.5f).intersects (box))
            return ::testing::AssertionFailure() << box.toString() << " covers " << panels.boxes[(size_t) i].toString();
    if (engineNoticePanel (f.width, f.height).intersects (box))
        return ::testing::AssertionFailure() << box.toString() << " lies under the engine notice";

    const auto l = computeEditorLayout (f.width, f.height, mode, false);
    std::vector<Box> controls{ l.analyzeButton,     l.referenceButton, l.compareButton,  l.optionsButton,
                               l.tutorialButton,    l.centerButton,    l.askButton,      l.chatFileButton,
                               l.compareFileButton, l.saveApiButton,   l.questionEditor, l.answerEditor,
                               l.providerBox,       l.genreBox,        l.gateSlider,     l.endpointEditor,
                               l.apiKeyEditor,      l.modelEditor };
    controls.insert (controls.end(), l.referenceFileButtons.begin(), l.referenceFileButtons.end());
    controls.insert (controls.end(), l.referenceMixerSliders.begin(), l.referenceMixerSliders.end());
    for (const auto& c : controls)
        if (!c.isEmpty() && c.toFloat().intersects (box))
            return ::testing::AssertionFailure() << box.toString() << " lies under the control " << c.toString();
    return ::testing::AssertionSuccess();
}

TEST_F (Readout, EveryItemFindsAFreePlaceAtTheSizeLimits)
{
    // Figures as wide as they usually get, and wider: a momentary loudness of three digits.
    const auto wide = readingOf (-88.8, -88.8, -108.8, 88.8, -88.8);
    for (const auto size : kSizes)
        for (const int mode : kModes)
            for (const auto& reading : { kMixA, wide })
            {
                SCOPED_TRACE (sizeName (size, mode));
                useScalesOf (size);
                const auto f = mainFrame (size.w, size.h, gPaddingScale);
                const auto p = placeStandardReadout (f, mode, reading, reading);
                const auto& l = p.layout;
                ASSERT_EQ (l.count, mode == 2 ? kMaxReadoutItems : kReadoutItemsA);
                ASSERT_EQ (l.placed, l.count) << "an item found no place";

                for (int i = 0; i < l.count; ++i)
                {
                    const auto box = l.boxes[(size_t) i].toFloat();
                    SCOPED_TRACE (p.items[(size_t) i].label);
                    if (!isShownInMode (i, mode))
                    {
                        EXPECT_TRUE (box.isEmpty()) << "PLR and PSR stay out of Compare";
                        continue;
                    }
                    EXPECT_GT (box.getWidth(), 10.0f);
                    EXPECT_GE (box.getHeight(), p.fontHeight);
                    EXPECT_TRUE (insideFreeAreas (box, f, mode)) << box.toString();
                    EXPECT_TRUE (clearOfTheWindow (box, f, mode));
                    for (int j = 0; j < i; ++j)
                        EXPECT_FALSE (box.intersects (l.boxes[(size_t) j].toFloat())) << j;
                }
                // A heading shares its row with the group's first figure.
                EXPECT_EQ (l.boxes[0].getY(), l.boxes[1].getY());
                if (mode == 2)
                {
                    EXPECT_EQ (l.boxes[kReadoutItemsA].getY(), l.boxes[kReadoutItemsA + 1].getY());
                }
            }
}

TEST_F (Readout, ItemsKeepTheirPlacesWhileTheFiguresChange)
{
    const auto quiet = readingOf (-45.3, -48.0, -52.7, 12.4, -20.1);
    const auto loud = readingOf (-5.1, -4.0, -3.2, 2.0, 1.4);
    const auto idle = StandardLoudnessReading{};
    for (const int mode : kModes)
    {
        const auto f = mainFrame (1280, 760, 1.0f);
        const auto reference = placeStandardReadout (f, mode, quiet, quiet).layout.boxes;
        for (const auto& r : { loud, idle })
            EXPECT_EQ (placeStandardReadout (f, mode, r, r).layout.boxes, reference) << mode;
    }
}

TEST_F (Readout, EachGroupReadsAsOneLineWhereARowHoldsIt)
{
    // In the smallest Compare window no stretch holds Mix A's items; in these every group's fit.
    const std::pair<Size, int> cases[] = { { { 1280, 760 }, 0 }, { { 1280, 760 }, 1 }, { { 1280, 760 }, 2 },
                                           { { 980, 620 }, 0 },  { { 1700, 620 }, 2 }, { { 980, 1040 }, 2 } };
    for (const auto& [size, mode] : cases)
    {
        SCOPED_TRACE (sizeName (size, mode));
        useScalesOf (size);
        const auto l = placeStandardReadout (mainFrame (size.w, size.h, gPaddingScale), mode, kMixA, kMixB).layout;
        ASSERT_EQ (l.placed, l.count);
        for (int i = 1, before = 0; i < l.count; ++i)
        {
            if (!isShownInMode (i, mode))
                continue;
            if (isMixBItem (i) == isMixBItem (before))
            {
                EXPECT_EQ (l.boxes[(size_t) i].getY(), l.boxes[(size_t) before].getY()) << i;
                EXPECT_GT (l.boxes[(size_t) i].getX(), l.boxes[(size_t) before].getRight()) << i;
            }
            before = i;
        }
    }
}

TEST (ReadoutLayout, AWindowTooSmallPlacesWhatFitsAndDropsTheRest)
{
    std::array<int, kMaxReadoutItems> widths;
    widths.fill (60);
    for (const auto& [w, h] : { std::pair{ 0, 0 }, std::pair{ 300, 200 }, std::pair{ 1280, 60 } })
        for (const int mode : kModes)
        {
            const auto l = standardReadoutLayout (mainFrame (w, h, 0.9f), mode, widths, 13);
            EXPECT_LE (l.placed, l.count);
            for (int i = 0; i < l.count; ++i)
                EXPECT_EQ (l.boxes[(size_t) i].isEmpty(), i >= l.placed);
        }

    // Items wider than any free stretch: none placed, and nothing placed after the first miss.
    widths.fill (2000);
    const auto l = standardReadoutLayout (mainFrame (1280, 760, 1.0f), 2, widths, 13);
    EXPECT_EQ (l.placed, 0);
}

//==============================================================================
TEST (ReadoutText, FiguresWithOneDecimalAndDashesWhenUnmeasured)
{
    const struct
    {
        double value;
        const char* unit;
        const char* text;
    } cases[] = {
        { -14.24, "LUFS", "-14.2 LUFS" },
        { -9.96, "", "-10.0" },
        { 6.31, "LU", "6.3 LU" },
        { 0.44, "dBTP", "0.4 dBTP" },
        { unmeasured, "LUFS", "-- LUFS" },
        { std::numeric_limits<double>::quiet_NaN(), "", "--" },
        { std::numeric_limits<double>::infinity(), "dBTP", "-- dBTP" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readoutFigure (c.value, c.unit), c.text) << c.value;
}

TEST (ReadoutText, ItemsOfBothMixesAndTheTruePeakAlarm)
{
    const auto items = standardReadoutItems (kMixA, kMixB);
    const char* const expected[][2] = { { "EBU R 128", "" },   { "I", "-14.2 LUFS" }, { "S", "-13.1" },
                                        { "M", "-12.0" },      { "LRA", "6.3 LU" },   { "TP", "-0.8 dBTP" },
                                        { "PLR", "13.4" },     { "PSR", "11.9" },     { "MIX B", "" },
                                        { "I", "-15.0 LUFS" }, { "TP", "-1.2 dBTP" } };
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].label, expected[i][0]) << i;
        EXPECT_EQ (items[i].figure, expected[i][1]) << i;
        EXPECT_EQ (items[i].alarm, i == 5) << i;
    }

    const std::pair<double, bool> peaks[] = { { -0.5, true },  { -0.99, true },  { 3.0, true },        { -1.0, false },
                                              { -1.5, false }, { -60.0, false }, { unmeasured, false } };
    for (const auto& [peak, alarm] : peaks)
    {
        const auto r = readingOf (-10.0, -10.0, -10.0, 1.0, peak);
        const auto withPeak = standardReadoutItems (r, r);
        EXPECT_EQ (withPeak[5].alarm, alarm) << peak;
        EXPECT_EQ (withPeak[kMaxReadoutItems - 1].alarm, alarm) << peak;
    }
}

//==============================================================================
// A paint of the whole window with and without the readout, recorded.
struct RecordedView
{
    HaloState a = test::signalled(), b = test::signalled();
    juce::Image mascot{ juce::Image::RGB, 200, 200, true };
    juce::String referenceStatus{ "No reference file selected." };
    juce::String apiRouteStatus{ "API route not connected." };
    std::array<juce::String, 5> files;

    RecordedView()
    {
        for (auto* s : { &a, &b })
        {
            s->toneScore01 = 0.95f;
            s->crestDb = 8.6f;
            s->shortTermLufs = -16.5f;
            s->truePeakDbtp = -0.8f;
            s->correlation = 0.82f;
        }
    }

    std::vector<DrawOp> record (Size size, int mode, bool readout, const StandardLoudnessReading& mixA,
                                const StandardLoudnessReading& mixB) const
    {
        RecordingContext rec ({ 0, 0, size.w, size.h });
        juce::Graphics g (rec);
        paintMainView (g, { .width = size.w,
                            .height = size.h,
                            .mode = mode,
                            .genreId = 0,
                            .centerMode = 0,
                            .mixA = a,
                            .mixB = b,
                            .mascot = mascot,
                            .referenceStatus = referenceStatus,
                            .apiRouteStatus = apiRouteStatus,
                            .referenceFileNames = files,
                            .engineStatus = "Status.",
                            .standardA = mixA,
                            .standardB = mixB,
                            .standardReadout = readout });
        return rec.ops;
    }
};

bool sameOp (const DrawOp& x, const DrawOp& y)
{
    return x.kind == y.kind && x.bounds == y.bounds && x.colour == y.colour && x.glyph == y.glyph;
}

// The ops that the readout added to a paint: the two recordings agree before and after them.
std::vector<DrawOp> addedOps (const std::vector<DrawOp>& without, const std::vector<DrawOp>& with)
{
    size_t start = 0;
    while (start < without.size() && sameOp (without[start], with[start]))
        ++start;
    const size_t added = with.size() - without.size();
    for (size_t k = start; k < without.size(); ++k)
        if (!sameOp (without[k], with[k + added]))
        {
            ADD_FAILURE() << "the paints differ after the readout at op " << k;
            break;
        }
    return { with.begin() + (std::ptrdiff_t) start, with.begin() + (std::ptrdiff_t) (start + added) };
}

// Where a glyph's ink can be: from its origin, as wide as the widest glyph of the font and from
// the top of the tallest to the bottom of the deepest (generous for the framework's sans fonts).
Rect inkOf (const DrawOp& op)
{
    if (op.kind != DrawOp::Kind::glyph)
        return op.bounds;
    const float h = op.fontHeight;
    return { op.origin.x - 0.05f * h, op.origin.y - 0.82f * h, 0.95f * h, 1.05f * h };
}

TEST_F (Readout, RecordedGlyphsStayInTheFreeAreasClearOfEverythingElse)
{
    const RecordedView view;
    for (const auto size : kSizes)
        for (const int mode : kModes)
        {
            SCOPED_TRACE (sizeName (size, mode));
            useScalesOf (size);
            const auto f = mainFrame (size.w, size.h, gPaddingScale);
            const auto without = view.record (size, mode, false, kMixA, kMixB);
            const auto with = view.record (size, mode, true, kMixA, kMixB);
            const auto readout = addedOps (without, with);
            // Every visible glyph of the eight items; in Compare of six of them and Mix B's three.
            ASSERT_EQ (readout.size(), mode == 2 ? 71u : 61u);

            for (const auto& op : readout)
            {
                ASSERT_EQ (op.kind, DrawOp::Kind::glyph) << "the readout draws text only";
                const auto ink = inkOf (op);
                EXPECT_TRUE (insideFreeAreas (ink, f, mode)) << ink.toString();
                for (const auto& other : without)
                    if (other.kind != DrawOp::Kind::rect && inkOf (other).intersects (ink))
                    {
                        ADD_FAILURE() << "readout glyph at " << ink.toString() << " meets " << inkOf (other).toString();
                        break;
                    }
            }
        }
}

TEST_F (Readout, RecordedTextsAndColours)
{
    const RecordedView view;
    const auto idle = StandardLoudnessReading{};
    struct Case
    {
        int mode;
        StandardLoudnessReading a, b;
        std::vector<std::pair<const char*, juce::Colour>> texts;
        std::vector<const char*> absent;
    };
    const auto redPeak = readingOf (-9.0, -8.0, -7.0, 3.0, -0.5);
    const auto safePeak = readingOf (-9.0, -8.0, -7.0, 3.0, -1.5);
    const Case cases[] = {
        { 0,
          kMixA,
          kMixB,
          { { "EBU R 128", Colours::muted },
            { "LRA", Colours::muted },
            { "-14.2 LUFS", Colours::ink },
            { "-13.1", Colours::ink },
            { "-12.0", Colours::ink },
            { "6.3 LU", Colours::ink },
            { "-0.8 dBTP", Colours::red } },
          { "MIX B", "-15.0 LUFS" } },
        { 2,
          kMixA,
          kMixB,
          { { "EBU R 128", Colours::muted },
            { "MIX B", Colours::muted },
            { "-15.0 LUFS", Colours::ink },
            { "-1.2 dBTP", Colours::ink } },
          { "-16.4", "4.1 LU" } },
        { 1, redPeak, idle, { { "-0.5 dBTP", Colours::red } }, {} },
        { 2, safePeak, redPeak, { { "-1.5 dBTP", Colours::ink }, { "-0.5 dBTP", Colours::red } }, {} },
        { 2,
          idle,
          idle,
          { { "-- LUFS", Colours::ink }, { "-- LU", Colours::ink }, { "-- dBTP", Colours::ink } },
          { "-90.0", "inf" } },
    };
    const float height = 11.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        RecordingContext rec ({ 0, 0, 1280, 760 });
        rec.ops = view.record ({ 1280, 760 }, c.mode, true, c.a, c.b);
        for (const auto& [text, colour] : c.texts)
        {
            const auto hits = rec.findText (text, height, true);
            ASSERT_FALSE (hits.empty()) << text;
            for (const auto& hit : hits)
                EXPECT_EQ (hit.colour, colour) << text;
        }
        for (const char* text : c.absent)
            EXPECT_TRUE (rec.findText (text, height, true).empty()) << text;
    }
    // The unmeasured reading shows dashes in every figure: five of Mix A, two of Mix B in Compare;
    // seven of Mix A (with PLR and PSR) in Analyze.
    RecordingContext rec ({ 0, 0, 1280, 760 });
    rec.ops = view.record ({ 1280, 760 }, 2, true, idle, idle);
    EXPECT_EQ (rec.findText ("--", height, true).size(), 7u);
    rec.ops = view.record ({ 1280, 760 }, 0, true, idle, idle);
    EXPECT_EQ (rec.findText ("--", height, true).size(), 7u);
}

//==============================================================================
// The editor on a processor that has measured a few seconds of programme on both inputs.
class ReadoutClicks : public test::WindowFixture
{
protected:
    // Clicks at `p` as the framework delivers a click: to the topmost component there that
    // takes it, the editor itself where no child does.
    void clickAt (juce::Point<int> p, bool onTheEditor = true)
    {
        editor->setVisible (true);
        auto* target = editor->getComponentAt (p);
        ASSERT_NE (target, nullptr);
        if (onTheEditor)
        {
            ASSERT_EQ (target, editor.get()) << target->getName() << " lies at " << p.toString();
        }
        const auto when = juce::Time::getCurrentTime();
        const juce::MouseEvent event (
            juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, editor.get(), editor.get(),
            when, p.toFloat(), when, 1, false);
        target->mouseDown (event.getEventRelativeTo (target));
    }

    // The readout as the editor's last paint placed it.
    StandardReadoutPlacement placement() const
    {
        gPaddingScale = editor->layout.paddingScale;
        gFontScale = editor->layout.fontScale;
        return placeStandardReadout (mainFrame (editor->getWidth(), editor->getHeight(), gPaddingScale),
                                     processor->mode.load(), editor->mixAStandardReading, editor->mixBStandardReading);
    }

    // Seconds each meter has measured, after a block more of audio and a refresh.
    std::pair<double, double> measuredAfterOneBlock()
    {
        feed ((double) kBlock / kRate);
        editor->timerCallback();
        return { editor->mixAStandardReading.measuredSeconds, editor->mixBStandardReading.measuredSeconds };
    }
};

TEST_F (ReadoutClicks, MeasuredFiguresReachTheWindow)
{
    // Renders of the two corners that the other render tests leave out, kept for review.
    for (const auto size : { Size{ 1700, 620 }, Size{ 980, 1040 } })
        for (const int mode : kModes)
        {
            SCOPED_TRACE (sizeName (size, mode));
            showMode (mode, size.w, size.h);
            editor->timerCallback();
            const auto p = placement();
            EXPECT_EQ (p.layout.placed, p.layout.count);
            // Four seconds of programme: every figure but the loudness range is measured.
            for (int i : { 1, 2, 3, 5 })
                EXPECT_FALSE (p.items[(size_t) i].figure.startsWith ("--")) << p.items[(size_t) i].label;
            const char* const names[] = { "analyze", "reference", "compare" };
            save (window(),
                  juce::String ("window-") + names[mode] + "-" + juce::String (size.w) + "x" + juce::String (size.h));
        }
}

TEST_F (ReadoutClicks, AClickOnAReadoutResetsItsMeterAlone)
{
    struct Case
    {
        int mode;
        Size size;
        int item; // whose box is clicked
        bool resetsA, resetsB;
    };
    const Case cases[] = {
        { 0, { 1280, 760 }, 1, true, false },                  // Mix A's integrated loudness
        { 1, { 980, 620 }, 0, true, false },                   // its heading
        { 2, { 1280, 760 }, 5, true, false },                  // its true peak, in Compare
        { 0, { 1280, 760 }, kPsrItem, true, false },           // its PSR
        { 2, { 1280, 760 }, kReadoutItemsA + 1, false, true }, // Mix B's integrated loudness
        { 2, { 1700, 1040 }, kReadoutItemsA, false, true },    // Mix B's heading
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " item " + juce::String (c.item));
        showMode (c.mode, c.size.w, c.size.h);
        feed (1.0);
        const auto [a0, b0] = measuredAfterOneBlock();
        ASSERT_GT (a0, 1.0);
        ASSERT_GT (b0, 1.0);

        const auto p = placement();
        ASSERT_EQ (p.layout.placed, p.layout.count);
        clickAt (p.layout.boxes[(size_t) c.item].getCentre());
        const auto [a1, b1] = measuredAfterOneBlock();
        if (c.resetsA)
        {
            EXPECT_LT (a1, 0.1) << "Mix A's meter starts again";
        }
        else
        {
            EXPECT_GT (a1, a0);
        }
        if (c.resetsB)
        {
            EXPECT_LT (b1, 0.1) << "Mix B's meter starts again";
        }
        else
        {
            EXPECT_GT (b1, b0);
        }
    }
}

TEST_F (ReadoutClicks, AClickElsewhereOrUnderAnOpenOverlayResetsNothing)
{
    showMode (2, 1280, 760);
    feed (1.0);
    auto [a0, b0] = measuredAfterOneBlock();
    const auto p = placement();
    const auto last = p.layout.boxes[(size_t) p.layout.placed - 1];
    const auto header = headerLayout (mainFrame (1280, 760, 1.0f)).panel;

    // Beside the last item, on the header's title, and inside the Mix A gauge.
    for (const auto point : { juce::Point<int> (last.getRight() + 12, last.getCentreY()),
                              juce::Point<int> (header.getX() + 120, header.getY() + 20),
                              compareLayout (mainFrame (1280, 760, 1.0f)).mixA.getCentre() })
    {
        SCOPED_TRACE (point.toString());
        clickAt (point);
        const auto [a1, b1] = measuredAfterOneBlock();
        EXPECT_GT (a1, a0);
        EXPECT_GT (b1, b0);
        a0 = a1;
        b0 = b1;
    }

    // In the smallest window Mix B's heading lies between the gauges, where the options panel
    // covers it when open: the click there belongs to the panel.
    showMode (2, 980, 620, true);
    editor->timerCallback();
    const auto heading = placement().layout.boxes[(size_t) kReadoutItemsA].getCentre();
    ASSERT_TRUE (preferencesPanel (980, 620).contains (heading.toFloat()));
    clickAt (heading, false);
    const auto [a1, b1] = measuredAfterOneBlock();
    EXPECT_GT (a1, a0);
    EXPECT_GT (b1, b0);

    showMode (2, 980, 620, false);
    clickAt (heading);
    EXPECT_LT (measuredAfterOneBlock().second, 0.1) << "the same place resets Mix B once the panel is closed";
}

} // namespace
} // namespace merlox::paint
