#include "MainView.h"

#include "CandleStrip.h"
#include "CompareView.h"
#include "DomainCard.h"
#include "HaloGauge.h"
#include "HistoryView.h"
#include "Overlays.h"
#include "PaintCommon.h"
#include "SignalPanels.h"
#include "StandardReadout.h"
#include "editor/Colours.h"
#include "editor/DiagonalGradient.h"
#include "editor/EditorLayout.h"
#include "editor/EditorScale.h"

namespace merlox::paint
{
namespace
{
using Box = juce::Rectangle<int>;

constexpr int kGridStep = 44;
constexpr int kMixerHeight = 236;

void paintBackground (juce::Graphics& g, int W, int H, juce::Colour accent)
{
    g.fillAll (juce::Colour (0xff02060b));
    fillDiagonalGradient (g, Box (0, 0, W, H).toFloat(), 0.0f, Colours::panel, juce::Colour (0xff02060b));

    if (H >= 1)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x09));
        for (int x = 0; x < W; x += kGridStep)
            g.fillRect (Box (x, 0, 1, H));
    }
    if (W >= 1)
    {
        g.setColour (Colours::green.withAlpha ((juce::uint8) 0x06));
        for (int y = 0; y < H; y += kGridStep)
            g.fillRect (Box (0, y, W, 1));
    }
}

void paintHeader (juce::Graphics& g, const Frame& frame, const MainView& view)
{
    const auto header = headerLayout (frame);
    if (drawsBackdrop (view.layer))
    {
        panel (g, header.panel);

        if (view.mascot.isValid() && view.mascot.getWidth() >= 1 && view.mascot.getHeight() >= 1)
        {
            const auto target = fitPictureDownOnly (header.pictureBox, view.mascot.getWidth(), view.mascot.getHeight());
            if (!target.isEmpty())
            {
                // The picture takes the opacity of the panel's outline, the colour last set.
                g.setColour (Colours::line.withAlpha ((juce::uint8) 0xd1));
                g.drawImageTransformed (
                    view.mascot, juce::AffineTransform::scale (target.getWidth() / (float) view.mascot.getWidth(),
                                                               target.getHeight() / (float) view.mascot.getHeight())
                                     .translated (target.getX(), target.getY()));
            }
        }

        g.setFont (font (26.0f, true));
        g.setColour (Colours::ink);
        drawText (g, "MERLOX VST", header.title, juce::Justification::centredLeft);
    }

    // The subtitle follows the reference pool; the title, the subtitle and the version have
    // boxes of their own.
    if (drawsLive (view.layer))
    {
        g.setFont (font (13.0f, false));
        g.setColour (Colours::green);
        drawText (g, juce::String (genreName (view.genreId)) + " / " + view.referenceStatus, header.subtitle,
                  juce::Justification::centredLeft);
    }

    if (drawsBackdrop (view.layer))
    {
        g.setFont (font (11.5f, false));
        g.setColour (Colours::muted);
        drawFittedText (g, "v" JucePlugin_VersionString " / center " + juce::String (view.centerMode + 1),
                        header.version, juce::Justification::centredRight, 1);
    }
}

void excludePanelInterior (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The panel's fill is opaque everywhere but in its rounded corners and partly covered edges.
    const auto covered = coveredPixels (area, kPanelCorner);
    for (int i = 0; i < covered.count; ++i)
        g.excludeClipRegion (covered.boxes[(size_t) i]);
}

// A gauge's arcs and labels can reach past its panel. Where a section drawn after the gauge lies,
// that section's panel covers them; cut off there instead (with the pixel that the panel's
// outline shares), they stay off the sections' kept backdrop too, whichever is drawn first.
template <typename... Boxes>
void excludeLaterSections (juce::Graphics& g, const Boxes&... later)
{
    for (const auto& box : { later... })
        if (!box.isEmpty())
            g.excludeClipRegion (box.expanded (1));
}

void paintCompareBody (juce::Graphics& g, const Frame& frame, const MainView& view)
{
    const auto body = compareLayout (frame);
    const HaloView haloView{ view.genreId, view.mode, view.centerMode };
    {
        const juce::Graphics::ScopedSaveState gauge (g);
        excludeLaterSections (g, body.match, body.mixB, body.comparison);
        drawHalo (g, body.mixA, view.mixA, "MIX A", false, haloView, view.layer);
    }
    drawMatchPanel (g, body.match, view.mixA, view.mixB, view.layer);
    {
        const juce::Graphics::ScopedSaveState gauge (g);
        excludeLaterSections (g, body.comparison);
        const auto title = view.mixBStandIn.isEmpty() ? juce::String ("MIX B") : "MIX B: " + view.mixBStandIn;
        drawHalo (g, body.mixB, view.mixB, title.toRawUTF8(), false, haloView, view.layer);
    }
    drawComparisonPanel (g, body.comparison, view.mixA, view.mixB, view.layer);
}

void paintColumnsBody (juce::Graphics& g, const Frame& frame, const MainView& view)
{
    const bool reference = view.mode == 1;
    const auto body = columnsLayout (frame, reference);

    drawSignaturePanel (g, body.signature, view.mixA, view.layer);
    drawSpectrometerPanel (g, body.spectrometer, view.mixA, view.layer);
    if (reference && view.referenceBands)
        drawReferenceBandMarks (g, body.spectrometer, *view.referenceBands, view.layer);
    drawCorrelationPanel (g, body.correlation, view.mixA, view.layer);
    const auto candles = candlePanelLayout (frame.mx, body.candleTop, body.leftW, body.candleHeight);
    drawCandlePanel (g, candles, view.mixA, view.layer);
    drawLiveCandle (g, candles.liveSection, view.mixA, view.layer);

    {
        const juce::Graphics::ScopedSaveState gauge (g);
        if (reference)
            excludeLaterSections (g, body.mixer);
        for (int i = 0; i < body.cardCount; ++i)
            excludeLaterSections (g, body.cards[(size_t) i].bounds);
        excludeLaterSections (g, body.chat);
        drawHalo (g, body.centreGauge, view.mixA, reference ? "REFERENCE HALO" : "ANALYZE HALO", reference,
                  { view.genreId, view.mode, view.centerMode }, view.layer);
    }

    if (reference)
        drawReferenceMixer (g, body.mixer, view.genreId, view.mixerValues, view.referenceFileNames,
                            view.referenceStatus, view.layer);
    for (int i = 0; i < body.cardCount; ++i)
    {
        const auto& card = body.cards[(size_t) i];
        drawDomainCard (g, card.bounds, card.title, view.mixA.*(card.domain), view.mixA, view.layer);
    }
    drawChatPanel (g, body.chat, view.engineStatus, view.layer);
}

// The overlays of a paint, in drawing order: a later one covers an earlier one.
enum class Overlay
{
    preferences,
    start,
    engineNotice
};

struct OverlayList
{
    std::array<Overlay, 3> kinds{};
    int count = 0;
};

OverlayList overlaysOf (const MainView& view)
{
    OverlayList list;
    const auto add = [&list] (Overlay kind) { list.kinds[(size_t) list.count++] = kind; };
    if (view.showOptions)
        add (Overlay::preferences);
    if (view.showTutorial && !view.tutorialDismissed)
        add (Overlay::start);
    if (view.engineNotice)
        add (Overlay::engineNotice);
    return list;
}

void drawOverlay (juce::Graphics& g, Overlay kind, const MainView& view)
{
    switch (kind)
    {
    case Overlay::preferences:
        drawPreferences (g, view.width, view.height, view.apiRouteStatus, view.genreId);
        break;
    case Overlay::start:
        drawStartPanel (g, view.width, view.height, view.mascot);
        break;
    case Overlay::engineNotice:
        drawEngineNotice (g, view.width, view.height, view.engineAddress);
        break;
    }
}
} // namespace

PanelList opaquePanels (const Frame& frame, int mode)
{
    PanelList list;
    list.add (headerLayout (frame).panel);
    if (mode == kHistoryMode)
    {
        list.add (historyLayout (frame).panel);
        return list;
    }
    if (mode == 2)
    {
        const auto c = compareLayout (frame);
        for (const auto& b : { c.mixA, c.match, c.mixB, c.comparison })
            list.add (b);
        return list;
    }
    const bool reference = mode == 1;
    const auto c = columnsLayout (frame, reference);
    for (const auto& b : { c.signature, c.spectrometer, c.correlation, c.centreGauge, c.chat })
        list.add (b);
    list.add (candlePanelLayout (frame.mx, c.candleTop, c.leftW, c.candleHeight).background);
    if (reference)
        list.add (c.mixer);
    for (int i = 0; i < c.cardCount; ++i)
        list.add (c.cards[(size_t) i].bounds);
    return list;
}

Frame mainFrame (int W, int H, float paddingScale)
{
    const auto R = [paddingScale] (int n) { return juce::roundToInt ((float) n * paddingScale); };
    Frame f;
    f.width = W;
    f.height = H;
    f.mx = R (18);
    f.my = R (12);
    f.gap = R (10);
    f.hh = juce::jmin (H, R (88));
    f.iw = juce::jmax (W - 2 * f.mx, 0);
    f.ihr = f.hh - 2 * f.my;
    f.ih = juce::jmax (f.ihr, 0);
    f.top = f.hh + f.gap;
    f.cw = juce::jmax (W - 2 * f.mx, 0);
    f.chr = H - f.hh - 2 * f.gap;
    f.ch = juce::jmax (f.chr, 0);
    return f;
}

HeaderLayout headerLayout (const Frame& f)
{
    const int mw = juce::jmin (f.iw, 64);
    const int tw = juce::jmin (f.iw - mw, 520);
    const int th = juce::jmin (f.ih, 34);
    const int rw = juce::jmin (f.iw - mw - tw, 260);
    HeaderLayout h;
    h.panel = { f.mx, f.my, f.iw, f.ih };
    h.pictureBox = { f.mx + 10, f.my + 10, juce::jmax (mw, 20) - 20, juce::jmax (f.ihr, 20) - 20 };
    h.title = { f.mx + mw, f.my, tw, th };
    h.subtitle = { f.mx + mw, f.my + th, tw, f.ih - th };
    h.version = { f.mx + f.iw - rw + 8, f.my + 13, juce::jmax (rw, 16) - 16, juce::jmax (f.ihr, 26) - 26 };
    return h;
}

juce::Rectangle<float> fitPictureDownOnly (juce::Rectangle<int> box, int imageWidth, int imageHeight)
{
    if (box.isEmpty() || imageWidth < 1 || imageHeight < 1)
        return {};
    const float s =
        juce::jmin ((float) box.getWidth() / (float) imageWidth, (float) box.getHeight() / (float) imageHeight, 1.0f);
    const float w = (float) imageWidth * s;
    const float h = (float) imageHeight * s;
    return { (float) box.getX() + ((float) box.getWidth() - w) / 2.0f,
             (float) box.getY() + ((float) box.getHeight() - h) / 2.0f, w, h };
}

juce::Colour accentColour (int mode, int genreId)
{
    if (mode == 1)
        return genreTint (genreId);
    if (mode == 2)
        return Colours::green;
    return Colours::cyan;
}

CompareLayout compareLayout (const Frame& f)
{
    CompareLayout c;
    c.rowH = juce::jmin (f.ch, juce::roundToInt (0.66f * (float) f.ch));
    c.aw = juce::jmin (f.cw, juce::roundToInt (0.4f * (float) f.cw));
    c.rest = f.cw - c.aw;
    c.midW = juce::jmin (c.rest, juce::jlimit (150, 230, juce::roundToInt (0.3f * (float) c.rest)));
    c.mixA = { f.mx, f.top, c.aw, c.rowH };
    c.match = { f.mx + c.aw + 12, f.top + 38, juce::jmax (c.midW - 24, 0), juce::jmax (c.rowH - 76, 0) };
    c.mixB = { f.mx + c.aw + c.midW, f.top, juce::jmax (c.rest - c.midW, 0), c.rowH };
    c.comparison = { f.mx, f.top + c.rowH + 14, f.cw, juce::jmax (f.ch - c.rowH - 28, 0) };
    return c;
}

ColumnsLayout columnsLayout (const Frame& f, bool referenceMode)
{
    ColumnsLayout c;
    c.leftW = juce::jmin (f.cw, juce::roundToInt (0.23f * (float) f.cw));
    c.rest = f.cw - c.leftW;
    c.rightW = juce::jmin (c.rest, juce::roundToInt (0.4f * (float) c.rest));
    c.xr = f.mx + f.cw - c.rightW;

    const int h1 = juce::jmin (f.ch, 210);
    const int s = juce::jmin (f.ch - h1, 134);
    const int k = juce::jmin (f.ch - h1 - s, 74);
    c.signature = { f.mx, f.top, c.leftW, h1 };
    c.spectrometer = { f.mx, f.top + h1 + 10, c.leftW, juce::jmax (s, 20) - 20 };
    c.correlation = { f.mx, f.top + h1 + s + 10, c.leftW, juce::jmax (k, 20) - 20 };
    c.candleTop = f.top + h1 + s + k + 12;
    c.candleHeight = f.ch - h1 - s - k - 24;

    c.centreGauge = { f.mx + c.leftW + 14, f.top + 10, juce::jmax (c.rest - c.rightW - 28, 0),
                      juce::jmax (f.chr, 20) - 20 };

    int y = f.top;
    int left = f.ch;
    if (referenceMode)
    {
        const int mixerHeight = juce::jmin (f.ch, kMixerHeight);
        c.mixer = { c.xr, f.top, c.rightW, mixerHeight };
        y += mixerHeight;
        left -= mixerHeight;
        c.cards[0] = { "PUNCH", &HaloState::punchAlignment, {} };
        c.cards[1] = { "LOUDNESS", &HaloState::loudnessAlignment, {} };
        c.cardCount = 2;
    }
    else
    {
        c.cards[0] = { "TONE", &HaloState::toneAlignment, {} };
        c.cards[1] = { "WIDTH", &HaloState::widthAlignment, {} };
        c.cards[2] = { "PUNCH", &HaloState::punchAlignment, {} };
        c.cards[3] = { "LOUDNESS", &HaloState::loudnessAlignment, {} };
        c.cardCount = 4;
    }

    for (int i = 0; i < c.cardCount; ++i)
    {
        const int slot = juce::jmin (left, kSlotHeight);
        // The first card of the Analyze mode fills its slot; every other one sits 8 pixels in.
        const bool fills = !referenceMode && i == 0;
        c.cards[(size_t) i].bounds =
            fills ? Box (c.xr, y, c.rightW, slot) : Box (c.xr, y + 8, c.rightW, juce::jmax (slot, 16) - 16);
        y += slot;
        left -= slot;
    }
    c.chat = { c.xr, y + 8, c.rightW, juce::jmax (left - 16, 0) };
    return c;
}

void paintMainView (juce::Graphics& g, const MainView& view)
{
    const auto frame = mainFrame (view.width, view.height, gPaddingScale);
    const auto overlays = overlaysOf (view);

    // The window's ground is not drawn where an opaque panel covers it. (Leaving out what lies
    // under an overlay costs more than it saves: every shape drawn under a clip full of holes is
    // cut against each of them.)
    if (drawsBackdrop (view.layer))
    {
        const juce::Graphics::ScopedSaveState underPanels (g);
        const auto panels = opaquePanels (frame, view.mode);
        for (int i = 0; i < panels.count; ++i)
            excludePanelInterior (g, panels.boxes[(size_t) i].toFloat());
        paintBackground (g, view.width, view.height, accentColour (view.mode, view.genreId));
    }
    paintHeader (g, frame, view);
    if (view.mode == kHistoryMode)
        drawHistoryBody (g, frame, { view.history, view.target, view.standardA, view.historyStatus }, view.layer);
    else if (view.mode == 2)
        paintCompareBody (g, frame, view);
    else
        paintColumnsBody (g, frame, view);
    if (!drawsLive (view.layer))
        return;
    if (view.standardReadout)
    {
        drawStandardReadout (g, placeStandardReadout (frame, view.mode, view.standardA, view.standardB));
        drawTargetReadout (g, computeEditorLayout (view.width, view.height, view.mode, false).targetReadout,
                           view.target, view.standardA);
    }

    for (int i = 0; i < overlays.count; ++i)
        drawOverlay (g, overlays.kinds[(size_t) i], view);
}

} // namespace merlox::paint
