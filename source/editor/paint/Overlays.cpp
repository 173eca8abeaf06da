#include "Overlays.h"

#include "PaintCommon.h"
#include "editor/Colours.h"

namespace merlox::paint
{
namespace
{
// Where the engine client's local chat route would answer.
const char* const kLocalChatRoute = "http://127.0.0.1:8787/chat";

juce::Rectangle<int> rounded (float x, float y, float w, float h)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}
} // namespace

const char* const kChatNote = "Chat is request-only. Metrics update live; MERLOX answers only after ASK AI.";

const char* const kStartHelp =
    "Analyze: main input.\n"
    "Reference: selected target plus reference file.\n"
    "Compare: Mix A and Mix B sidechain routing.\n"
    "FL Studio compare routing: put MERLOX on the master or a bus, enable the Mix B sidechain input in the "
    "wrapper, then route the reference track to that sidechain from the mixer send.";

//==============================================================================
MixerLayout mixerLayout (juce::Rectangle<int> panel)
{
    MixerLayout l;
    const int x = panel.getX(), y = panel.getY();
    l.innerWidth = juce::jmax (panel.getWidth(), 32) - 32;
    l.innerHeight = juce::jmax (panel.getHeight(), 32) - 32;
    l.titleHeight = juce::jmin (l.innerHeight, 30);
    // Below the title a strip is left to the slot buttons laid over the panel.
    const int strip = juce::jmin (l.innerHeight - l.titleHeight, 76);
    l.slotsTop = y + 16 + l.titleHeight + strip;
    l.slotsHeight = (l.innerHeight - l.titleHeight) - strip;
    l.slotWidth = l.innerWidth / 5;
    l.title = { x + 16, y + 16, l.innerWidth, l.titleHeight };
    const int m = juce::jmin (l.innerHeight, 24);
    l.status = { x + 16, y + 16 + l.innerHeight - m, l.innerWidth, m };
    return l;
}

MixerSlot MixerLayout::slot (int panelX, int index, double value) const
{
    const float sx = (float) (panelX + 16 + index * slotWidth);
    const float sy = (float) slotsTop, sh = (float) slotsHeight;
    const float inner = (float) juce::jmax (slotWidth - 10, 0);
    const float scx = sx + 5.0f + inner / 2.0f;
    const float th = juce::jmax (sh - 20.0f, 0.0f);
    const float v = (float) value;

    MixerSlot s;
    s.background = { sx + 5.0f, sy, inner, sh };
    s.track = { scx - 2.5f, sy + 10.0f, 5.0f, th };
    s.knob = { scx - 18.0f, sy + 10.0f + th - th * v / 100.0f - 5.0f, 36.0f, 10.0f };
    s.label = rounded (sx + 5.0f, sy, inner, 0.0f).withHeight (juce::jmin (juce::roundToInt (sh), 18));
    const int n = juce::jmin (juce::roundToInt (sh), 22);
    s.fileName = { juce::roundToInt (sx + 5.0f), juce::roundToInt (sy) + juce::roundToInt (sh) - n,
                   juce::roundToInt (inner), n };
    return s;
}

void drawReferenceMixer (juce::Graphics& g, juce::Rectangle<int> area, int genreId, const std::array<double, 5>& values,
                         const std::array<juce::String, 5>& fileNames, const juce::String& referenceStatus, Layer layer)
{
    const auto l = mixerLayout (area);
    if (drawsBackdrop (layer))
    {
        panel (g, area);
        g.setFont (font (17.0f, true));
        g.setColour (Colours::ink);
        drawText (g, "REFERENCE MIXER", l.title, juce::Justification::centredLeft);
    }

    const auto tint = genreTint (genreId).withAlpha ((juce::uint8) 0xe6);
    for (int i = 0; i < 5; ++i)
    {
        const auto s = l.slot (area.getX(), i, values[(size_t) i]);
        if (drawsBackdrop (layer))
        {
            g.setColour (Colours::line.withAlpha ((juce::uint8) 0x3d));
            g.fillRoundedRectangle (s.background, 6.0f);
            g.setColour (Colours::muted.withAlpha ((juce::uint8) 0x52));
            g.fillRoundedRectangle (s.track, 2.5f);
        }
        // The slot's label and file name lie within the knob's reach.
        if (!drawsLive (layer))
            continue;
        g.setColour (tint);
        g.fillRoundedRectangle (s.knob, 4.0f);

        g.setFont (font (9.5f, true));
        g.setColour (Colours::ink);
        drawText (g, "REF " + juce::String (i + 1), s.label, juce::Justification::centred);

        const auto& name = fileNames[(size_t) i];
        g.setFont (font (8.8f, false));
        g.setColour (Colours::muted);
        drawFittedText (g, name.isEmpty() ? juce::String ("empty") : name, s.fileName, juce::Justification::centred, 2);
    }

    if (!drawsLive (layer))
        return;
    g.setFont (font (11.0f, false));
    g.setColour (Colours::muted);
    drawFittedText (g, referenceStatus, l.status, juce::Justification::centredLeft, 1);
}

//==============================================================================
ChatLayout chatLayout (juce::Rectangle<int> panel)
{
    const int x = panel.getX(), y = panel.getY();
    const int iw = juce::jmax (panel.getWidth(), 32) - 32;
    const int ih = juce::jmax (panel.getHeight(), 32) - 32;
    const int t = juce::jmin (ih, 30);
    const int s = juce::jmin (ih - t, 38);
    const int n = juce::jmin (ih - t - s, 44);
    return { { x + 16, y + 16, iw, t }, { x + 16, y + 16 + ih - s - n, iw, n }, { x + 16, y + 16 + ih - s, iw, s } };
}

void drawChatPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& engineStatus, Layer layer)
{
    const auto l = chatLayout (area);
    if (drawsBackdrop (layer))
    {
        panel (g, area);
        g.setFont (font (scaledFontHeight (18.0f, 18.0f), true));
        g.setColour (Colours::ink);
        drawText (g, "CHAT", l.title, juce::Justification::centredLeft);
    }

    // The status and the note have boxes of their own.
    g.setFont (font (scaledFontHeight (12.0f, 13.0f), false));
    if (drawsLive (layer))
    {
        g.setColour (Colours::yellow);
        drawFittedText (g, engineStatus, l.status, juce::Justification::bottomLeft, 2);
    }
    if (drawsBackdrop (layer))
    {
        g.setColour (Colours::muted);
        drawFittedText (g, kChatNote, l.note, juce::Justification::bottomLeft, 2);
    }
}

//==============================================================================
juce::Rectangle<float> preferencesPanel (int W, int H)
{
    return { (float) (W - 560) / 2.0f, (float) (H - 420) / 2.0f, 560.0f, 420.0f };
}

juce::Rectangle<float> startPanel (int W, int H)
{
    return { (float) (W - 620) / 2.0f, (float) (H - 360) / 2.0f, 620.0f, 360.0f };
}

juce::Rectangle<float> engineNoticePanel (int W, int H)
{
    // Below the centre of the window, clear of the title and the middle of the gauges.
    return { (float) (W - 600) / 2.0f, (float) (H - 170) / 2.0f + 0.32f * (float) H, 600.0f, 170.0f };
}

StartLayout startLayout (juce::Rectangle<float> p, const juce::Image& picture)
{
    const int px = juce::roundToInt (p.getX()), py = juce::roundToInt (p.getY());
    if (!picture.isValid())
        return { {}, px + 24, 572 };

    // Enlarged or reduced to fit the box.
    const float s = juce::jmin (130.0f / (float) picture.getWidth(), 292.0f / (float) picture.getHeight());
    const float w = (float) picture.getWidth() * s, h = (float) picture.getHeight() * s;
    return { { (float) (px + 34) + (130.0f - w) / 2.0f, (float) (py + 34) + (292.0f - h) / 2.0f, w, h },
             px + 174,
             422 };
}

juce::String preferencesText (const juce::String& apiRouteStatus, int genreId)
{
    return apiRouteStatus + "\nLayout: Chat Focus\n" + genreName (genreId);
}

juce::String engineNoticeText (const juce::String& address)
{
    return juce::String ("Meters continue to update. Local chat route: ")
           + (address.isEmpty() ? juce::String (kLocalChatRoute) : address) + ".";
}

void drawPreferences (juce::Graphics& g, int width, int height, const juce::String& apiRouteStatus, int genreId)
{
    const auto p = preferencesPanel (width, height);
    panel (g, p);
    const int px = juce::roundToInt (p.getX()), py = juce::roundToInt (p.getY());

    g.setFont (font (22.0f, true));
    g.setColour (Colours::ink);
    drawText (g, "PREFERENCES", juce::Rectangle<int> (px + 22, py + 22, 516, 34), juce::Justification::centredLeft);

    g.setFont (font (14.0f, false));
    g.setColour (Colours::muted);
    drawFittedText (g, preferencesText (apiRouteStatus, genreId), { px + 22, py + 56, 516, 64 },
                    juce::Justification::topLeft, 3);
}

void drawStartPanel (juce::Graphics& g, int width, int height, const juce::Image& picture)
{
    const auto p = startPanel (width, height);
    panel (g, p);
    const int py = juce::roundToInt (p.getY());
    const auto l = startLayout (p, picture);

    if (!l.picture.isEmpty())
    {
        // The picture takes the opacity of the panel's outline, the colour last set.
        g.setColour (Colours::line.withAlpha ((juce::uint8) 0xd1));
        g.drawImageTransformed (picture,
                                juce::AffineTransform::scale (l.picture.getWidth() / (float) picture.getWidth(),
                                                              l.picture.getHeight() / (float) picture.getHeight())
                                    .translated (l.picture.getX(), l.picture.getY()));
    }

    g.setFont (font (24.0f, true));
    g.setColour (Colours::ink);
    drawText (g, "MERLOX START", juce::Rectangle<int> (l.textX, py + 24, l.textWidth, 36),
              juce::Justification::centredLeft);

    g.setFont (font (14.0f, false));
    g.setColour (Colours::muted);
    drawFittedText (g, kStartHelp, { l.textX, py + 60, l.textWidth, 276 }, juce::Justification::topLeft, 8);
}

void drawEngineNotice (juce::Graphics& g, int width, int height, const juce::String& address)
{
    const auto p = engineNoticePanel (width, height);
    panel (g, p);
    const int px = juce::roundToInt (p.getX()), py = juce::roundToInt (p.getY());

    g.setFont (font (18.0f, true));
    g.setColour (Colours::ink);
    drawText (g, "LOCAL AI ENGINE UNAVAILABLE", juce::Rectangle<int> (px + 18, py + 18, 564, 28),
              juce::Justification::centredLeft);

    g.setFont (font (12.5f, false));
    g.setColour (Colours::muted);
    drawFittedText (g, engineNoticeText (address), { px + 18, py + 46, 564, 106 }, juce::Justification::topLeft, 3);
}

} // namespace merlox::paint
