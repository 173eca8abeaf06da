#include "StandardReadout.h"

#include "HaloGauge.h"
#include "Overlays.h"
#include "PaintCommon.h"
#include "editor/Colours.h"
#include "editor/EditorLayout.h"

#include <cmath>

namespace merlox::paint
{
namespace
{
using Box = juce::Rectangle<int>;

constexpr int kInset = 10;     // from the body's side edges
constexpr int kClearance = 6;  // beside anything else the window draws
constexpr int kItemGap = 10;   // between two items of a group
constexpr int kGroupGap = 22;  // between Mix A's and Mix B's items
constexpr int kRowSpacing = 2; // between two rows of one area
constexpr int kMaxObstacles = 64;
constexpr int kMaxStretches = 24; // in one row

// Every rectangle of the window that the readout keeps clear of: panels, controls, the engine
// notice and the gauges' scale labels and arc names.
struct Obstacles
{
    std::array<juce::Rectangle<float>, kMaxObstacles> boxes{};
    int boxCount = 0;
    // The gauges' tick rings, as discs: nothing between a ring and its gauge's centre lies
    // outside the gauge's panel but the ticks and what sits on top of them.
    std::array<juce::Point<float>, 2> centres{};
    std::array<float, 2> radii{};
    int discCount = 0;

    void add (juce::Rectangle<float> b)
    {
        if (!b.isEmpty() && boxCount < kMaxObstacles)
            boxes[(size_t) boxCount++] = b;
    }
    void add (Box b) { add (b.toFloat()); }
};

void addGauge (Obstacles& o, Box area)
{
    const auto geo = haloGeometry (area);
    for (const float angle : kScaleLabelAngles)
        o.add (scaleLabelBox (geo, angle));
    for (const auto& arc : domainArcs (HaloState{}, geo.r))
        o.add (arcNameBox (geo, arc.startDegrees));
    // The major ticks are 1.5 pixels thick; a pixel more for their anti-aliased edge.
    o.centres[(size_t) o.discCount] = geo.centre;
    o.radii[(size_t) o.discCount] = geo.r + kTickOuterRadius + 1.5f;
    ++o.discCount;
}

Obstacles obstaclesOf (const Frame& f, int mode)
{
    Obstacles o;
    const auto panels = opaquePanels (f, mode);
    for (int i = 0; i < panels.count; ++i)
        o.add (panels.boxes[(size_t) i]);

    const auto controls = computeEditorLayout (f.width, f.height, mode, false);
    for (const auto& b :
         { controls.analyzeButton, controls.referenceButton, controls.compareButton, controls.optionsButton,
           controls.tutorialButton, controls.centerButton, controls.askButton, controls.chatFileButton,
           controls.compareFileButton, controls.saveApiButton, controls.questionEditor, controls.answerEditor,
           controls.historyButton, controls.targetReadout, controls.targetBox, controls.transportBox,
           controls.savePngButton, controls.saveCsvButton })
        o.add (b);
    for (const auto& b : controls.referenceFileButtons)
        o.add (b);
    for (const auto& b : controls.referenceMixerSliders)
        o.add (b);

    // Drawn over every mode all the time, unlike the overlays that the user opens.
    o.add (engineNoticePanel (f.width, f.height));

    if (mode == 2)
    {
        const auto c = compareLayout (f);
        addGauge (o, c.mixA);
        addGauge (o, c.mixB);
    }
    else if (mode != kHistoryMode)
    {
        addGauge (o, columnsLayout (f, mode == 1).centreGauge);
    }
    return o;
}

// The stretches of one row that no obstacle comes near, left to right.
struct Stretches
{
    std::array<juce::Range<float>, kMaxStretches> ranges{};
    int count = 0;

    void remove (juce::Range<float> blocked)
    {
        int kept = 0;
        std::array<juce::Range<float>, kMaxStretches> out{};
        for (int i = 0; i < count; ++i)
        {
            const auto r = ranges[(size_t) i];
            if (!r.intersects (blocked))
            {
                out[(size_t) kept++] = r;
                continue;
            }
            if (r.getStart() < blocked.getStart() && kept < kMaxStretches)
                out[(size_t) kept++] = { r.getStart(), blocked.getStart() };
            if (blocked.getEnd() < r.getEnd() && kept < kMaxStretches)
                out[(size_t) kept++] = { blocked.getEnd(), r.getEnd() };
        }
        ranges = out;
        count = kept;
    }
};

Stretches freeStretches (const Obstacles& o, Box row, juce::Range<int> xs)
{
    Stretches s;
    if (xs.getLength() > 0)
        s.ranges[(size_t) s.count++] = { (float) xs.getStart(), (float) xs.getEnd() };

    // Rows keep a pixel above and below free as well: panel outlines straddle their edges.
    const auto y0 = (float) row.getY() - 1.0f, y1 = (float) row.getBottom() + 1.0f;
    for (int i = 0; i < o.boxCount; ++i)
    {
        const auto& b = o.boxes[(size_t) i];
        if (b.getY() < y1 && y0 < b.getBottom())
            s.remove ({ b.getX() - (float) kClearance, b.getRight() + (float) kClearance });
    }
    for (int i = 0; i < o.discCount; ++i)
    {
        const auto c = o.centres[(size_t) i];
        const float R = o.radii[(size_t) i];
        const float dy = c.y < y0 ? y0 - c.y : (c.y > y1 ? c.y - y1 : 0.0f);
        if (dy >= R)
            continue;
        const float half = std::sqrt (R * R - dy * dy);
        s.remove ({ c.x - half - (float) kClearance, c.x + half + (float) kClearance });
    }
    return s;
}

// An area's rows: as many as fit with their spacing free above the first and below the last
// too, once they are centred in it.
int rowCount (Box area, int lineHeight)
{
    if (lineHeight <= 0)
        return 0;
    return juce::jmax (0, (area.getHeight() - kRowSpacing) / (lineHeight + kRowSpacing));
}

constexpr int kMaxFreeStretches = 64;

// A stretch of a row where the readout may write.
struct Stretch
{
    int area = 0;
    int y = 0;
    int start = 0, end = 0;
};

// Where the next item goes: its stretch, the x where that stretch's items so far end, whether
// it holds any yet, and the item's index.
struct Flow
{
    int stretch = 0;
    int x = 0;
    bool occupied = false;
    int item = 0;
};

Flow startOf (const std::array<Stretch, kMaxFreeStretches>& all, int stretch, int item)
{
    return { stretch, all[(size_t) stretch].start, false, item };
}

// Lays items from `at.item` up to `last` into the stretches from `at` on, each after the one
// before (with a gap, wider between the two groups) or at the start of the next stretch with
// room. A heading moves on with the item after it. Stops at the first item that finds no room.
Flow flow (const std::array<Stretch, kMaxFreeStretches>& all, int count, Flow at, int last,
           const std::array<int, kMaxReadoutItems>& widths, int lineHeight, std::array<Box, kMaxReadoutItems>& boxes)
{
    while (at.item < last && at.stretch < count)
    {
        if (widths[(size_t) at.item] == 0)
        {
            boxes[(size_t) at.item] = {};
            ++at.item;
            continue;
        }
        const auto& s = all[(size_t) at.stretch];
        const int gap = at.occupied ? (isHeadingItem (at.item) ? kGroupGap : kItemGap) : 0;
        int need = widths[(size_t) at.item];
        if (isHeadingItem (at.item) && at.item + 1 < last)
            need += kItemGap + widths[(size_t) at.item + 1];
        if (at.x + gap + need > s.end)
        {
            if (at.stretch + 1 >= count)
                break;
            at = startOf (all, at.stretch + 1, at.item);
            continue;
        }
        boxes[(size_t) at.item] = Box (at.x + gap, s.y, widths[(size_t) at.item], lineHeight);
        at.x += gap + widths[(size_t) at.item];
        at.occupied = true;
        ++at.item;
    }
    return at;
}
} // namespace

ReadoutAreas readoutAreas (const Frame& f, int mode)
{
    ReadoutAreas a;
    const auto add = [&a] (Box b)
    {
        if (!b.isEmpty())
            a.areas[(size_t) a.count++] = b;
    };

    // Between the header panel's bottom edge and the body's top, over the body's width.
    const int bandTop = f.my + f.ih;
    add (Box (f.mx + kInset, bandTop, juce::jmax (f.cw - 2 * kInset, 0), juce::jmax (f.top - bandTop, 0)));

    if (mode == 2)
    {
        const auto c = compareLayout (f);
        const int left = c.mixA.getRight();
        const int width = juce::jmax (c.mixB.getX() - left, 0);
        add (Box (left, f.top, width, juce::jmax (c.match.getY() - f.top, 0)));
        add (Box (left, c.match.getBottom(), width, juce::jmax (c.comparison.getY() - c.match.getBottom(), 0)));
    }
    return a;
}

StandardReadoutLayout standardReadoutLayout (const Frame& f, int mode, const std::array<int, kMaxReadoutItems>& widths,
                                             int lineHeight)
{
    StandardReadoutLayout out;
    out.count = readoutItemCount (mode);

    // Every free stretch of every row, in reading order: area by area, row by row, left to right.
    std::array<Stretch, kMaxFreeStretches> all{};
    int stretchCount = 0;
    {
        const auto obstacles = obstaclesOf (f, mode);
        const auto areas = readoutAreas (f, mode);
        for (int a = 0; a < areas.count; ++a)
        {
            const auto area = areas.areas[(size_t) a];
            const int rows = rowCount (area, lineHeight);
            const int used = rows * lineHeight + (rows - 1) * kRowSpacing;
            for (int r = 0; r < rows; ++r)
            {
                const Box row (area.getX(),
                               area.getY() + (area.getHeight() - used) / 2 + r * (lineHeight + kRowSpacing),
                               area.getWidth(), lineHeight);
                if (row.getY() < 0 || row.getBottom() > f.height)
                    continue;
                const auto free = freeStretches (obstacles, row, { row.getX(), juce::jmin (row.getRight(), f.width) });
                for (int s = 0; s < free.count && stretchCount < kMaxFreeStretches; ++s)
                {
                    const auto range = free.ranges[(size_t) s];
                    all[(size_t) stretchCount++] = { a, row.getY(), (int) std::ceil (range.getStart()),
                                                     (int) std::floor (range.getEnd()) };
                }
            }
        }
    }

    // Each group goes where it first fits whole into one stretch. A group too long for any
    // stretch flows on through the following ones; Mix B's then starts in an area of its own
    // when it fits there, rather than straight behind the end of Mix A's.
    if (stretchCount == 0)
        return out;
    Flow cursor = startOf (all, 0, 0);
    for (const int first : { 0, kReadoutItemsA })
    {
        if (first >= out.count || cursor.item < first)
            break;
        const int last = first == 0 ? juce::jmin (kReadoutItemsA, out.count) : out.count;
        int whole = 0;
        for (int i = first; i < last; ++i)
            if (widths[(size_t) i] > 0)
                whole += widths[(size_t) i] + (i > first ? kItemGap : 0);

        bool placed = false;
        for (int s = cursor.stretch; s < stretchCount && !placed; ++s)
        {
            const auto from = s == cursor.stretch ? cursor : startOf (all, s, first);
            const int x = from.x + (from.occupied ? kGroupGap : 0);
            if (x + whole <= all[(size_t) s].end)
            {
                cursor = flow (all, stretchCount, from, last, widths, lineHeight, out.boxes);
                placed = true;
            }
        }
        if (!placed && cursor.occupied)
        {
            int s = cursor.stretch;
            while (s < stretchCount && all[(size_t) s].area == all[(size_t) cursor.stretch].area)
                ++s;
            if (s < stretchCount)
            {
                auto trial = out.boxes;
                const auto end = flow (all, stretchCount, startOf (all, s, first), last, widths, lineHeight, trial);
                if (end.item == last)
                {
                    out.boxes = trial;
                    cursor = end;
                    placed = true;
                }
            }
        }
        if (!placed)
            cursor = flow (all, stretchCount, cursor, last, widths, lineHeight, out.boxes);
    }
    out.placed = cursor.item;
    return out;
}

juce::String readoutFigure (double value, const char* unit)
{
    const juce::String number = std::isfinite (value) ? juce::String (value, 1) : juce::String ("--");
    return *unit == 0 ? number : number + " " + unit;
}

std::array<ReadoutItem, kMaxReadoutItems> standardReadoutItems (const StandardLoudnessReading& a,
                                                                const StandardLoudnessReading& b)
{
    const auto item = [] (const char* label, double value, const char* unit, double widest) {
        return ReadoutItem{ label, readoutFigure (value, unit), readoutFigure (widest, unit), false };
    };
    const auto truePeak = [&item] (double value)
    {
        auto tp = item ("TP", value, "dBTP", -88.8);
        tp.alarm = std::isfinite (value) && value > kTruePeakAlarmDbtp;
        return tp;
    };
    return { ReadoutItem{ "EBU R 128", {}, {}, false },
             item ("I", a.integratedLufs, "LUFS", -88.8),
             item ("S", a.shortTermLufs, "", -88.8),
             item ("M", a.momentaryLufs, "", -88.8),
             item ("LRA", a.loudnessRangeLu, "LU", 88.8),
             truePeak (a.truePeakMaxDbtp),
             item ("PLR", a.plrLu, "", 88.8),
             item ("PSR", a.psrLu, "", 88.8),
             ReadoutItem{ "MIX B", {}, {}, false },
             item ("I", b.integratedLufs, "LUFS", -88.8),
             truePeak (b.truePeakMaxDbtp) };
}

namespace
{
juce::Font readoutFont (float height)
{
    return font (height, true);
}

float textWidth (const juce::Font& f, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (f, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

StandardReadoutPlacement placeStandardReadout (const Frame& frame, int mode, const StandardLoudnessReading& mixA,
                                               const StandardLoudnessReading& mixB)
{
    StandardReadoutPlacement p;
    p.items = standardReadoutItems (mixA, mixB);
    p.fontHeight = scaledFontHeight (11.0f, 10.0f);
    const auto f = readoutFont (p.fontHeight);

    std::array<int, kMaxReadoutItems> widths{};
    for (size_t i = 0; i < p.items.size(); ++i)
    {
        if (!isShownInMode ((int) i, mode))
        {
            p.items[i] = {};
            continue;
        }
        const auto& item = p.items[i];
        const float label = item.figure.isEmpty() ? textWidth (f, item.label) : textWidth (f, item.label + " ");
        const float figure = juce::jmax (textWidth (f, item.figure), textWidth (f, item.widestFigure));
        p.figureOffsets[i] = label;
        // A pixel to spare, so that rounding never cuts the last glyph to an ellipsis.
        widths[i] = (int) std::ceil (label + figure) + 1;
    }
    p.layout = standardReadoutLayout (frame, mode, widths, (int) std::ceil (p.fontHeight) + 2);
    return p;
}

void drawStandardReadout (juce::Graphics& g, const StandardReadoutPlacement& p)
{
    g.setFont (readoutFont (p.fontHeight));
    for (int i = 0; i < p.layout.placed; ++i)
    {
        const auto& item = p.items[(size_t) i];
        const auto box = p.layout.boxes[(size_t) i].toFloat();
        g.setColour (Colours::muted);
        drawText (g, item.label, box, juce::Justification::centredLeft);
        if (item.figure.isEmpty())
            continue;
        // Right-aligned in the room kept for the widest figure, so that the decimal point and
        // the unit stay put as the numbers change, as on a meter's display.
        g.setColour (item.alarm ? Colours::red : Colours::ink);
        drawText (g, item.figure, box.withTrimmedLeft (p.figureOffsets[(size_t) i]), juce::Justification::centredRight);
    }
}

int standardReadoutAt (const StandardReadoutPlacement& p, juce::Point<int> point)
{
    // A little beyond the text, never as far as a neighbour: items stand at least kItemGap
    // apart, rows kRowSpacing.
    for (int i = 0; i < p.layout.placed; ++i)
        if (p.layout.boxes[(size_t) i].expanded (kItemGap / 2 - 1, kRowSpacing / 2).contains (point))
            return isMixBItem (i) ? 1 : 0;
    return -1;
}

} // namespace merlox::paint
