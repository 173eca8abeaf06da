#include "EditorLayout.h"

namespace merlox
{
namespace
{
using Box = juce::Rectangle<int>;

int atLeastZero (int v)
{
    return juce::jmax (0, v);
}

// R(n): a length of the design at 1280 x 760, scaled by the padding scale and rounded.
struct Scaled
{
    float padding;
    int operator() (int n) const { return juce::roundToInt ((float) n * padding); }
};

// Places the header's buttons: the mode group at the right end, the tool group left of it
// and the centre button left of that; the rest of the header belongs to the title.
void layoutHeader (EditorLayout& out, int width, int height, Scaled R)
{
    const int hh = juce::jmin (height, R (88));
    const int hw = atLeastZero (width - 2 * R (18));
    const int hi = atLeastZero (hh - 2 * R (12));
    const int y0 = R (12) + R (14);
    const int bh = atLeastZero (hi - 2 * R (14));
    const auto button = [&] (int slotX, int slotWidth)
    { return Box (slotX + R (5), y0, atLeastZero (slotWidth - 2 * R (5)), bh); };

    const int m = juce::jmin (hw, R (390));
    const int x0 = R (18) + (hw - m) + R (4);
    const int g = atLeastZero (m - 2 * R (4));
    const int k1 = juce::jmin (g, R (122));
    const int k2 = juce::jmin (g - k1, R (132));
    const int k3 = juce::jmin (g - k1 - k2, R (122));
    out.analyzeButton = button (x0, k1);
    out.referenceButton = button (x0 + k1, k2);
    out.compareButton = button (x0 + k1 + k2, k3);

    const int r = hw - m;
    const int tg = juce::jmin (r, R (220));
    const int x1 = R (18) + (r - tg) + R (4);
    const int u = atLeastZero (tg - 2 * R (4));
    const int o = juce::jmin (u, R (104));
    const int p = juce::jmin (u - o, R (112));
    out.optionsButton = button (x1, o);
    out.tutorialButton = button (x1 + o, p);

    const int r2 = r - tg;
    const int c = juce::jmin (r2, R (100));
    out.centerButton = button (R (18) + (r2 - c) + R (4), atLeastZero (c - 2 * R (4)));
}

// The reference slot buttons and the mixer sliders in the panel at the top of the column.
void layoutReferencePanel (EditorLayout& out, int X, int Y, int CW, int P)
{
    const int pih = atLeastZero (P - 32);
    const int pt = juce::jmin (pih, 30);
    const int h1 = juce::jmin (pih - pt, 34);
    const int y1 = Y + 16 + pt;
    const int h2 = juce::jmin (pih - pt - h1, 34);
    const int y2 = y1 + h1;
    const int rs = pih - pt - h1 - h2;

    const int third = CW / 3;
    const int rest1 = CW - third;
    const int half = rest1 / 2;
    const int half2 = CW / 2;
    out.referenceFileButtons = { Box (X + 3, y1 + 3, atLeastZero (third - 6), atLeastZero (h1 - 6)),
                                 Box (X + third + 3, y1 + 3, atLeastZero (half - 6), atLeastZero (h1 - 6)),
                                 Box (X + third + half + 3, y1 + 3, atLeastZero (rest1 - half - 6),
                                      atLeastZero (h1 - 6)),
                                 Box (X + 3, y2 + 3, atLeastZero (half2 - 6), atLeastZero (h2 - 6)),
                                 Box (X + half2 + 3, y2 + 3, atLeastZero (CW - half2 - 6), atLeastZero (h2 - 6)) };

    const int fifth = CW / 5;
    int slotX = X;
    int remaining = CW;
    for (auto& slider : out.referenceMixerSliders)
    {
        const int slotWidth = juce::jmin (remaining, fifth);
        slider = Box (slotX + 4, y2 + h2 + 4, atLeastZero (slotWidth - 8), atLeastZero (rs - 8));
        slotX += slotWidth;
        remaining -= slotWidth;
    }
}

// The right column of the Analyze and Reference views: the strips that the painting fills,
// then the chat controls, which give way from the bottom up as the window gets shorter.
void layoutChatColumn (EditorLayout& out, int width, int height, bool reference, Scaled R)
{
    const int bw = atLeastZero (width - 2 * R (18));
    const int cw = juce::jmin (bw, juce::roundToInt (bw * 0.4));
    const int X = R (18) + bw - cw + 16;
    const int Y = R (88) + R (10) + 8;
    const int CW = atLeastZero (cw - 32);
    const int CH = atLeastZero (atLeastZero (height - R (88)) - 2 * R (10) - 16);

    int T = 0;
    int L = 0;
    if (reference)
    {
        const int P = juce::jmin (CH, 236);
        layoutReferencePanel (out, X, Y, CW, P);
        T = Y + P;
        L = CH - P;
    }
    else
    {
        const int s1 = juce::jmin (CH, 76);
        const int s2 = juce::jmin (CH - s1, 76);
        T = Y + s1 + s2;
        L = CH - s1 - s2;
    }

    const int s3 = juce::jmin (L, 76);
    const int s4 = juce::jmin (L - s3, 76);
    const int ch = atLeastZero (L - s3 - s4 - 48);
    const int ct = juce::jmin (ch, 30);

    const int qy = T + s3 + s4 + ct + 24;
    const int qh = juce::jmin (ch - ct, 74);
    out.questionEditor = Box (X, qy, CW, qh);

    const int r3 = ch - ct - qh;
    const int br = juce::jmin (r3, 38);
    const int half = CW / 2;
    out.chatFileButton = Box (X, qy + qh + 4, half, atLeastZero (br - 8));
    out.askButton = Box (X + half + 6, qy + qh + 4, atLeastZero (CW - half - 12), atLeastZero (br - 8));
    out.answerEditor = Box (X, qy + qh + 4 + br, CW, atLeastZero (r3 - br - 8));
}

// The band between the header panel and the body: the history button at its right end, the
// target readout's room left of it (but in Compare).
void layoutBand (EditorLayout& out, int width, int height, int mode, Scaled R)
{
    const int hh = juce::jmin (height, R (88));
    const int bandTop = hh - R (12);
    const int bandHeight = atLeastZero (R (22));
    const int right = width - R (18) - 10;
    const int buttonWidth = R (92);
    const int buttonHeight = atLeastZero (bandHeight - 4);
    out.historyButton = Box (atLeastZero (right - buttonWidth), bandTop + 2,
                             juce::jmin (buttonWidth, atLeastZero (right)), buttonHeight);
    // Compare fills the band's stretches beside its two gauges with both mixes' figures.
    if (mode == 2)
        return;
    const int readoutWidth = R (300);
    out.targetReadout =
        Box (atLeastZero (out.historyButton.getX() - 8 - readoutWidth), bandTop, readoutWidth, bandHeight);
}

// The history view's control row at the top of its panel.
void layoutHistory (EditorLayout& out, int width, int height, Scaled R)
{
    const int top = juce::jmin (height, R (88)) + R (10);
    int x = R (18) + 16;
    const int y = top + 12;
    const int h = R (28);
    const auto next = [&x, width, R] (int w)
    {
        const int room = atLeastZero (width - R (18) - 16 - x);
        const Box b (x, 0, juce::jmin (w, room), 0);
        x += juce::jmin (w, room) + R (10);
        return b;
    };
    const auto place = [y, h] (Box b) { return b.getWidth() > 0 ? Box (b.getX(), y, b.getWidth(), h) : Box(); };
    out.targetBox = place (next (R (210)));
    out.transportBox = place (next (R (330)));
    out.savePngButton = place (next (R (112)));
    out.saveCsvButton = place (next (R (112)));
}

// The option controls over the centred preferences panel, in unscaled pixels.
void layoutOptions (EditorLayout& out, int width, int height)
{
    const int px = (width - 560) / 2 + 22;
    const int py = (height - 420) / 2;
    out.providerBox = Box (px, py + 132, 516, 30);
    out.genreBox = Box (px, py + 162, 516, 34);
    out.gateSlider = Box (px, py + 196, 516, 42);
    out.endpointEditor = Box (px, py + 238, 516, 30);
    out.apiKeyEditor = Box (px, py + 268, 516, 30);
    out.modelEditor = Box (px, py + 298, 516, 30);
    out.saveApiButton = Box (px, py + 332, 516, 26);
}
} // namespace

EditorLayout computeEditorLayout (int width, int height, int mode, bool showOptions)
{
    EditorLayout out;

    const float a = juce::jmin ((float) width / 1280.0f, (float) height / 760.0f);
    const float b = juce::jlimit (0.9f, 1.25f, a);
    out.fontScale = juce::jlimit (1.0f, 1.24f, b);
    out.paddingScale = juce::jlimit (0.9f, 1.2f, b);
    out.chatFontHeight = juce::jmax (13.5f * out.fontScale, 13.0f);
    out.routeFontHeight = juce::jmax (13.0f * out.fontScale, 13.0f);

    const Scaled R{ out.paddingScale };

    layoutHeader (out, width, height, R);

    layoutBand (out, width, height, mode, R);

    if (mode == kHistoryMode)
    {
        layoutHistory (out, width, height, R);
    }
    else if (mode == 2)
    {
        // Fixed pixels: the compare file button keeps its place whatever the scale.
        const int strip = juce::jmin (width, 210);
        out.compareFileButton =
            Box (width - strip + 18, 104, atLeastZero (strip - 36), juce::jmin (atLeastZero (height - 104), 36));
    }
    else
    {
        layoutChatColumn (out, width, height, mode == 1, R);
    }

    if (showOptions)
        layoutOptions (out, width, height);

    return out;
}

} // namespace merlox
