#include "RepaintRegions.h"

#include "CandleStrip.h"
#include "CompareView.h"
#include "DomainCard.h"
#include "HaloGauge.h"
#include "SignalPanels.h"
#include "StandardReadout.h"
#include "editor/EditorScale.h"

#include <cstring>
#include <type_traits>

namespace merlox::paint
{
namespace
{
template <typename T>
bool same (const T& a, const T& b)
{
    static_assert (std::is_trivially_copyable_v<T>);
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

bool sameScoreTexts (const DrawnMix& a, const DrawnMix& b)
{
    return a.hasSignal == b.hasSignal && a.valuesValid == b.valuesValid && a.hasReference == b.hasReference;
}

bool sameGauge (const DrawnMix& a, const DrawnMix& b)
{
    return sameScoreTexts (a, b) && same (a.scores, b.scores) && same (a.overallScore, b.overallScore)
           && same (a.stereoWidth, b.stereoWidth) && same (a.crestDb, b.crestDb)
           && same (a.shortTermLufs, b.shortTermLufs) && same (a.truePeakDbtp, b.truePeakDbtp)
           && same (a.correlation, b.correlation) && same (a.bands, b.bands) && same (a.waveform, b.waveform);
}

bool sameCandles (const DrawnMix& a, const DrawnMix& b)
{
    return same (a.candles, b.candles) && a.savedSessionCount == b.savedSessionCount
           && a.minuteCandleCount == b.minuteCandleCount && same (a.liveCandle, b.liveCandle);
}

bool sameMatch (const DrawnMix& a, const DrawnMix& b)
{
    return sameScoreTexts (a, b) && same (a.scores, b.scores) && same (a.samplePeakDbfs, b.samplePeakDbfs);
}

// The figures the standard readout shows of a reading.
std::array<double, 5> shownFigures (const StandardLoudnessReading& r)
{
    return { r.integratedLufs, r.shortTermLufs, r.momentaryLufs, r.loudnessRangeLu, r.truePeakMaxDbtp };
}

// A snapshot that carries the drawn numbers of a DrawnMix, for the reach functions that take one.
HaloState stateOf (const DrawnMix& m)
{
    HaloState s;
    s.toneScore01 = m.scores[0];
    s.widthScore01 = m.scores[1];
    s.punchScore01 = m.scores[2];
    s.loudnessScore01 = m.scores[3];
    s.targetTone = m.targets[0];
    s.targetWidth = m.targets[1];
    s.targetPunch = m.targets[2];
    s.targetLoudnessLufs = m.targets[3];
    s.liveCandleOpen = m.liveCandle[0];
    s.liveCandleHigh = m.liveCandle[1];
    s.liveCandleLow = m.liveCandle[2];
    s.liveCandleClose = m.liveCandle[3];
    return s;
}

DomainAlignment cardOf (const DrawnMix& m, int index)
{
    DomainAlignment d;
    d.alignment = m.cards[(size_t) (3 * index)];
    d.primaryMetric = m.cards[(size_t) (3 * index + 1)];
    d.secondaryMetric = m.cards[(size_t) (3 * index + 2)];
    return d;
}

// The index into DrawnMix::cards of a card's domain.
int cardIndexOf (DomainAlignment HaloState::*domain)
{
    if (domain == &HaloState::toneAlignment)
        return 0;
    if (domain == &HaloState::widthAlignment)
        return 1;
    if (domain == &HaloState::punchAlignment)
        return 2;
    return 3;
}

void addHalo (juce::Rectangle<int> area, juce::RectangleList<int>& region)
{
    for (const auto& box : haloReaches (area))
        region.add (box);
}

void addColumnsRegions (const Frame& frame, const DrawnView& before, const DrawnView& after,
                        juce::RectangleList<int>& region)
{
    const auto& a = before.mixA;
    const auto& b = after.mixA;
    const bool reference = after.key.mode == 1;
    const auto body = columnsLayout (frame, reference);

    if (!same (a.scores, b.scores) || !same (a.targets, b.targets))
    {
        region.add (signatureReach (body.signature, stateOf (a)));
        region.add (signatureReach (body.signature, stateOf (b)));
    }
    if (!same (a.bands, b.bands))
        region.add (panelReach (body.spectrometer));
    if (!same (a.correlation, b.correlation))
        region.add (panelReach (body.correlation));
    if (!sameCandles (a, b))
    {
        const auto candles = candlePanelLayout (frame.mx, body.candleTop, body.leftW, body.candleHeight);
        region.add (panelReach (candles.background));
        region.add (liveCandleReach (candles.liveSection, stateOf (a)));
        region.add (liveCandleReach (candles.liveSection, stateOf (b)));
    }
    if (!sameGauge (a, b))
        addHalo (body.centreGauge, region);
    for (int i = 0; i < body.cardCount; ++i)
    {
        const auto& card = body.cards[(size_t) i];
        const auto index = (size_t) (3 * cardIndexOf (card.domain));
        if (sameScoreTexts (a, b) && std::memcmp (&a.cards[index], &b.cards[index], 3 * sizeof (float)) == 0)
            continue;
        region.add (cardReach (card.bounds, cardOf (a, cardIndexOf (card.domain))));
        region.add (cardReach (card.bounds, cardOf (b, cardIndexOf (card.domain))));
    }
}

void addCompareRegions (const Frame& frame, const DrawnView& before, const DrawnView& after,
                        juce::RectangleList<int>& region)
{
    const auto body = compareLayout (frame);
    if (!sameGauge (before.mixA, after.mixA))
        addHalo (body.mixA, region);
    if (!sameGauge (before.mixB, after.mixB))
        addHalo (body.mixB, region);
    if (!sameMatch (before.mixA, after.mixA) || !sameMatch (before.mixB, after.mixB))
        region.add (panelReach (body.match));
    if (!same (before.mixA.scores, after.mixA.scores) || !same (before.mixB.scores, after.mixB.scores))
    {
        region.add (comparisonReach (body.comparison, stateOf (before.mixA), stateOf (before.mixB)));
        region.add (comparisonReach (body.comparison, stateOf (after.mixA), stateOf (after.mixB)));
    }
}
} // namespace

bool ViewKey::operator== (const ViewKey& o) const
{
    return width == o.width && height == o.height && same (paddingScale, o.paddingScale)
           && same (fontScale, o.fontScale) && mode == o.mode && genreId == o.genreId && centerMode == o.centerMode
           && mascot == o.mascot && referenceStatus == o.referenceStatus && apiRouteStatus == o.apiRouteStatus
           && engineStatus == o.engineStatus && engineAddress == o.engineAddress && engineNotice == o.engineNotice
           && referenceFileNames == o.referenceFileNames && same (mixerValues, o.mixerValues)
           && showOptions == o.showOptions && showTutorial == o.showTutorial && tutorialDismissed == o.tutorialDismissed
           && standardReadout == o.standardReadout;
}

DrawnMix drawnMixOf (const HaloState& s)
{
    DrawnMix m;
    m.scores = { s.toneScore01, s.widthScore01, s.punchScore01, s.loudnessScore01 };
    m.overallScore = s.overallScore01;
    m.stereoWidth = s.stereoWidth;
    m.crestDb = s.crestDb;
    m.shortTermLufs = s.shortTermLufs;
    m.truePeakDbtp = s.truePeakDbtp;
    m.correlation = s.correlation;
    m.samplePeakDbfs = s.samplePeakDbfs;
    m.bands = s.bandEnergy;
    m.waveform = s.waveform;
    size_t k = 0;
    for (const auto* d : { &s.toneAlignment, &s.widthAlignment, &s.punchAlignment, &s.loudnessAlignment })
    {
        m.cards[k++] = d->alignment;
        m.cards[k++] = d->primaryMetric;
        m.cards[k++] = d->secondaryMetric;
    }
    m.targets = { s.targetTone, s.targetWidth, s.targetPunch, s.targetLoudnessLufs };
    m.liveCandle = { s.liveCandleOpen, s.liveCandleHigh, s.liveCandleLow, s.liveCandleClose };
    m.candles = { s.sessionOpen, s.sessionHigh, s.sessionLow, s.sessionClose,
                  s.minuteOpen,  s.minuteHigh,  s.minuteLow,  s.minuteClose };
    m.savedSessionCount = s.savedSessionCount;
    m.minuteCandleCount = s.minuteCandleCount;
    m.hasSignal = s.hasSignal;
    m.valuesValid = s.valuesValid;
    m.hasReference = s.hasReference;
    return m;
}

ViewKey viewKeyOf (const MainView& view)
{
    ViewKey k;
    k.width = view.width;
    k.height = view.height;
    k.paddingScale = gPaddingScale;
    k.fontScale = gFontScale;
    k.mode = view.mode;
    k.genreId = view.genreId;
    k.centerMode = view.centerMode;
    k.mascot = view.mascot.isValid();
    k.referenceStatus = view.referenceStatus;
    k.apiRouteStatus = view.apiRouteStatus;
    k.engineStatus = view.engineStatus;
    k.engineAddress = view.engineAddress;
    k.engineNotice = view.engineNotice;
    k.referenceFileNames = view.referenceFileNames;
    k.mixerValues = view.mixerValues;
    k.showOptions = view.showOptions;
    k.showTutorial = view.showTutorial;
    k.tutorialDismissed = view.tutorialDismissed;
    k.standardReadout = view.standardReadout;
    return k;
}

DrawnView drawnViewOf (const MainView& view)
{
    DrawnView d;
    d.key = viewKeyOf (view);
    d.mixA = drawnMixOf (view.mixA);
    // Only Compare shows Mix B; elsewhere its changes repaint nothing.
    if (view.mode == 2)
        d.mixB = drawnMixOf (view.mixB);
    d.standardA = view.standardA;
    if (view.mode == 2)
        d.standardB = view.standardB;
    return d;
}

void addRepaintRegions (const DrawnView& before, const DrawnView& after, juce::RectangleList<int>& region)
{
    const auto& key = after.key;
    if (!(before.key == key))
    {
        region.add ({ 0, 0, key.width, key.height });
        return;
    }

    const auto frame = mainFrame (key.width, key.height, key.paddingScale);
    if (key.mode == 2)
        addCompareRegions (frame, before, after, region);
    else
        addColumnsRegions (frame, before, after, region);

    if (key.standardReadout
        && (!same (shownFigures (before.standardA), shownFigures (after.standardA))
            || !same (shownFigures (before.standardB), shownFigures (after.standardB))))
    {
        region.add (standardReadoutReach (placeStandardReadout (frame, key.mode, before.standardA, before.standardB)));
        region.add (standardReadoutReach (placeStandardReadout (frame, key.mode, after.standardA, after.standardB)));
    }
    region.clipTo (juce::Rectangle<int> (0, 0, key.width, key.height));
}

} // namespace merlox::paint
