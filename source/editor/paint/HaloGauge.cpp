#include "HaloGauge.h"

#include "PaintCommon.h"
#include "editor/Colours.h"

#include <cmath>

namespace merlox::paint
{
namespace
{
constexpr float kArcSweep = 72.0f;
constexpr float kStroke = 7.0f;

// Bar 6 shows the side energy and bar 7 the mid motion: the labels follow the bar positions.
const char* const kBandLabels[kBandCount] = { "40", "90", "180", "400", "1k", "3k", "8k", "S" };

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float fromDegrees, float toDegrees,
                const juce::PathStrokeType& stroke)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::degreesToRadians (fromDegrees),
                       juce::degreesToRadians (toDegrees), true);
    g.strokePath (arc, stroke);
}

juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}

// A fixed part of the gauge can be kept with the backdrop only inside the gauge's panel: a part
// reaching past it can lie over the live parts of sections drawn before the gauge, which would
// then be drawn over it. Outside the panel it is drawn with the live layer, in its place.
bool fixedPartDrawn (Layer layer, juce::Rectangle<int> area, juce::Rectangle<float> bounds)
{
    return area.toFloat().contains (bounds) ? drawsBackdrop (layer) : drawsLive (layer);
}

void drawDomainArcs (juce::Graphics& g, const HaloState& state, const HaloGeometry& geo, juce::Rectangle<int> area,
                     Layer layer)
{
    const juce::PathStrokeType track (kStroke, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const juce::PathStrokeType value (kStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setFont (font (scaledFontHeight (13.0f, 13.0f), true));

    for (const auto& arc : domainArcs (state, geo.r))
    {
        if (fixedPartDrawn (layer, area, circle (geo.centre, arc.radius + kStroke)))
        {
            g.setColour (Colours::line.withAlpha ((juce::uint8) 0x73));
            strokeArc (g, geo.centre, arc.radius, arc.startDegrees, arc.startDegrees + kArcSweep, track);
        }
        if (!drawsLive (layer))
            continue;
        // The names can reach the ends of the value arcs, which are drawn first.
        g.setColour (arc.colour.withAlpha ((juce::uint8) 0xf2));
        strokeArc (g, geo.centre, arc.radius, arc.startDegrees, arc.startDegrees + kArcSweep * arc.value, value);

        g.setColour (Colours::ink);
        drawText (g, arc.name, arcNameBox (geo, arc.startDegrees), juce::Justification::centred);
    }
}

void drawTicks (juce::Graphics& g, const HaloGeometry& geo)
{
    for (int k = 0; k < 40; ++k)
    {
        const auto a = (float) (9 * k - 180);
        const bool major = k % 5 == 0;
        g.setColour (major ? Colours::ink.withAlpha ((juce::uint8) 0x9e)
                           : Colours::muted.withAlpha ((juce::uint8) 0x57));
        const auto inner = pointAt (geo.centre, a, geo.r + (major ? 78.0f : 84.0f));
        const auto outer = pointAt (geo.centre, a, geo.r + kTickOuterRadius);
        g.drawLine (juce::Line<float> (inner, outer), major ? 1.5f : 1.0f);
    }
}

void drawScaleLabels (juce::Graphics& g, const HaloState& state, const HaloGeometry& geo, juce::Rectangle<int> area,
                      Layer layer)
{
    g.setFont (font (scaledFontHeight (9.2f, 11.0f), true));
    const auto labels = scaleLabels (state);
    for (size_t i = 0; i < labels.size(); ++i)
    {
        // The even labels name the fixed ends of the scales; the odd ones carry a reading.
        const auto& label = labels[i];
        const auto box = scaleLabelBox (geo, label.angle);
        const bool fixed = i % 2 == 0;
        if (!(fixed ? fixedPartDrawn (layer, area, box.toFloat()) : drawsLive (layer)))
            continue;
        g.setColour (label.colour.withAlpha ((juce::uint8) 0xe0));
        drawFittedText (g, label.text, box, juce::Justification::centred, 1);
    }
}

void drawReferenceDecoration (juce::Graphics& g, const HaloGeometry& geo, int genreId)
{
    struct Ring
    {
        float f;
        juce::uint32 argb;
        float thickness;
    };
    static constexpr Ring rings[] = { { 0.68f, 0x478cff45, 2.3f }, { 0.755f, 0x2e22e5ff, 1.4f },
                                      { 0.83f, 0x2ea85cff, 1.4f }, { 0.905f, 0x2effd84a, 1.4f },
                                      { 0.98f, 0x2eff4f66, 1.4f }, { 1.055f, 0x2ef7f2e7, 1.4f } };
    for (const auto& ring : rings)
    {
        g.setColour (juce::Colour (ring.argb));
        g.drawEllipse (circle (geo.centre, ring.f * geo.r), ring.thickness);
    }

    // The genre line keeps the colour of the outermost ring.
    g.setFont (font (12.0f, true));
    drawText (g, juce::String (genreName (genreId)) + " / pool + refs 1-5",
              wholeRect (geo.centre.x - 150.0f, geo.centre.y + 0.72f * geo.r, 300.0f, 22.0f),
              juce::Justification::centred);
}

void drawCentreWindow (juce::Graphics& g, const HaloState& state, const CentreWindow& window, int centerMode)
{
    g.setColour (juce::Colour (0xd102060b));
    g.fillRoundedRectangle (window.frame, 8.0f);
    g.setColour (Colours::line.withAlpha ((juce::uint8) 0xb8));
    g.drawRoundedRectangle (window.frame, 8.0f, 1.0f);

    if (centerMode == 0 || centerMode == 2)
    {
        const auto alpha = (juce::uint8) (centerMode == 2 ? 0x80 : 0xdb);
        for (int i = 0; i < kBandCount; ++i)
        {
            const auto bar = centreBandBar (window, i, state.bandEnergy[(size_t) i]);
            g.setColour (bandColour (i).withAlpha (alpha));
            g.fillRoundedRectangle (bar, 3.0f);
        }
        g.setFont (font (8.0f, true));
        g.setColour (Colours::muted);
        for (int i = 0; i < kBandCount; ++i)
        {
            const auto bar = centreBandBar (window, i, 0.0f);
            drawText (g, kBandLabels[i],
                      juce::Rectangle<float> ((float) juce::roundToInt (bar.getX()),
                                              (float) juce::roundToInt (window.bottom() - 12.0f),
                                              (float) juce::roundToInt (bar.getWidth()), 10.0f),
                      juce::Justification::centred);
        }
    }

    if (centerMode == 1 || centerMode == 2)
    {
        const float mid = window.top + window.height / 2.0f;
        juce::Path wave;
        for (int k = 0; k < kWaveformSlots; ++k)
        {
            const float x = window.left + window.width * (float) k / (float) (kWaveformSlots - 1);
            const auto sample = state.waveform[(size_t) k];
            const float v = std::isnan (sample) ? 0.0f : juce::jlimit (-1.0f, 1.0f, sample);
            const float y = mid - 0.42f * window.height * v;
            if (k == 0)
                wave.startNewSubPath (x, y);
            else
                wave.lineTo (x, y);
        }
        g.setColour (Colours::ink.withAlpha ((juce::uint8) 0xe0));
        g.strokePath (wave, juce::PathStrokeType (centerMode == 1 ? 2.3f : 1.6f, juce::PathStrokeType::mitered,
                                                  juce::PathStrokeType::butt));
    }

    g.setFont (font (9.0f, true));
    g.setColour (Colours::muted);
    const auto& f = window.frame;
    drawText (g, centreCaption (centerMode),
              juce::Rectangle<float> ((float) juce::roundToInt (f.getX()), (float) juce::roundToInt (f.getY()),
                                      (float) juce::roundToInt (f.getWidth()),
                                      (float) juce::jmin (juce::roundToInt (f.getHeight()), 14)),
              juce::Justification::centred);
}
} // namespace

HaloGeometry haloGeometry (juce::Rectangle<int> area)
{
    const int iw = juce::jmax (area.getWidth() - 56, 0);
    const int ih = juce::jmax (area.getHeight() - 56, 0);
    return { { (float) area.getX() + 28.0f + (float) iw / 2.0f, (float) area.getY() + 28.0f + (float) ih / 2.0f },
             0.36f * (float) juce::jmin (iw, ih) };
}

HaloTint haloTint (bool referenceHalo, const HaloView& view)
{
    if (referenceHalo)
        return { genreTint (view.genreId), 0x2e };
    const auto colour = view.mode == 1 ? Colours::violet : view.mode == 2 ? Colours::green : Colours::cyan;
    return { colour, 0x1a };
}

float scoreRingScale (const HaloState& s)
{
    const float w = 0.18f * s.toneScore01 + 0.26f * s.widthScore01 + 0.20f * s.punchScore01 + 0.28f * s.loudnessScore01;
    return 0.82f + 0.14f * clamp01 (w);
}

std::array<DomainArc, 4> domainArcs (const HaloState& s, float r)
{
    const auto arc = [r] (int i, float value, juce::Colour colour, const char* name) {
        return DomainArc{ (float) (90 * i - 150), r + 18.0f + 8.0f * (float) i, clamp01 (value), colour, name };
    };
    return { arc (0, s.punchScore01, Colours::cyan, "Punch"), arc (1, s.toneScore01, Colours::green, "Tone"),
             arc (2, s.loudnessScore01, Colours::yellow, "Loudness"),
             arc (3, s.widthScore01, Colours::violet, "Width") };
}

juce::Rectangle<int> scaleLabelBox (const HaloGeometry& geo, float angleDegrees)
{
    const auto p = pointAt (geo.centre, angleDegrees, geo.r + 111.0f);
    return { juce::roundToInt (p.x - 58.0f), juce::roundToInt (p.y - 8.0f), 116, 17 };
}

juce::Rectangle<float> arcNameBox (const HaloGeometry& geo, float arcStartDegrees)
{
    const auto p = pointAt (geo.centre, arcStartDegrees + kArcSweep / 2.0f, geo.r + 58.0f);
    return wholeRect (p.x - 42.0f, p.y - 11.0f, 84.0f, 22.0f);
}

std::array<ScaleLabel, 8> scaleLabels (const HaloState& s)
{
    const auto& a = kScaleLabelAngles;
    return { ScaleLabel{ a[0], "DRY", Colours::cyan },
             ScaleLabel{ a[1], "PUNCH " + juce::String ((double) s.crestDb, 1) + " dB", Colours::cyan },
             ScaleLabel{ a[2], "DARK", Colours::green },
             ScaleLabel{ a[3], "TONE " + scoreText (s.toneScore01, s), Colours::green },
             ScaleLabel{ a[4], "-24", Colours::yellow },
             ScaleLabel{ a[5],
                         "ST " + juce::String ((double) s.shortTermLufs, 1) + " / TP "
                             + juce::String ((double) s.truePeakDbtp, 1),
                         Colours::yellow },
             ScaleLabel{ a[6], "-1", Colours::violet },
             ScaleLabel{ a[7], "CORR " + juce::String ((double) s.correlation, 2), Colours::violet } };
}

CentreWindow centreWindow (const HaloGeometry& geo)
{
    const float r = geo.r;
    const juce::Rectangle<float> frame (geo.centre.x - 0.74f * r, geo.centre.y - 0.26f * r, 1.48f * r, 0.52f * r);
    return { frame, frame.getX() + 10.0f, frame.getY() + 8.0f, juce::jmax (frame.getWidth() - 20.0f, 0.0f),
             juce::jmax (frame.getHeight() - 16.0f, 0.0f) };
}

juce::Rectangle<float> centreBandBar (const CentreWindow& w, int index, float energy)
{
    const float d = w.width / 8.0f;
    const float barWidth = juce::jmax (d - 2.0f, 2.0f);
    const float v = clamp01 (energy);
    // A bar lower than 3 keeps its top and reaches below the bottom.
    return { w.left + (float) index * d + 1.0f, w.bottom() - w.height * v, barWidth, juce::jmax (w.height * v, 3.0f) };
}

juce::String centreCaption (int centerMode)
{
    if (centerMode == 0)
        return "MULTIBAND";
    if (centerMode == 1)
        return "WAVEFORM";
    return "BANDS + WAVE";
}

void drawHalo (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state, const char* title,
               bool referenceHalo, const HaloView& view, Layer layer)
{
    const auto geo = haloGeometry (area);
    const auto tint = haloTint (referenceHalo, view);

    if (drawsBackdrop (layer))
    {
        panel (g, area);
        g.setColour (tint.colour.withAlpha (tint.discAlpha));
        g.fillEllipse (circle (geo.centre, geo.r));
    }

    if (drawsLive (layer))
    {
        g.setColour (tint.colour.withAlpha ((juce::uint8) 0x1a));
        g.drawEllipse (circle (geo.centre, scoreRingScale (state) * geo.r),
                       juce::jmax (0.0f, 3.0f + 3.0f * state.stereoWidth));
    }

    drawDomainArcs (g, state, geo, area, layer);
    if (fixedPartDrawn (layer, area, circle (geo.centre, geo.r + kTickOuterRadius + 2.0f)))
        drawTicks (g, geo);
    drawScaleLabels (g, state, geo, area, layer);

    // The rings, the centre window and the title lie over the score ring, whose radius moves.
    if (!drawsLive (layer))
        return;

    if (referenceHalo)
        drawReferenceDecoration (g, geo, view.genreId);

    drawCentreWindow (g, state, centreWindow (geo), view.centerMode);

    g.setFont (font (scaledFontHeight (14.0f, 13.0f), true));
    g.setColour (scoreColour (state.overallScore01));
    drawText (g, title, wholeRect (geo.centre.x - 130.0f, geo.centre.y - 0.58f * geo.r, 260.0f, 22.0f),
              juce::Justification::centred);
}

} // namespace merlox::paint
