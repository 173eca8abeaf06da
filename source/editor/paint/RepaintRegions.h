#pragma once

#include "MainView.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace merlox::paint
{

// Everything of a view that changes only when the user or the host changes something: the
// size and scales, the mode, the genre, the centre windows, the texts and the overlays. A
// different key repaints the whole window.
struct ViewKey
{
    int width = 0, height = 0;
    float paddingScale = 0.0f, fontScale = 0.0f;
    int mode = -1, genreId = 0, centerMode = 0;
    bool mascot = false;
    juce::String referenceStatus, apiRouteStatus, engineStatus, engineAddress;
    bool engineNotice = false;
    std::array<juce::String, 5> referenceFileNames;
    std::array<double, 5> mixerValues{};
    bool showOptions = false, showTutorial = false, tutorialDismissed = false, standardReadout = true;

    bool operator== (const ViewKey& other) const;
};

ViewKey viewKeyOf (const MainView& view);

// What the window draws of one snapshot, as plain numbers compared bit for bit: a value that
// is not a number equals itself, and 0 and -0 differ, as they may print differently.
struct DrawnMix
{
    std::array<float, 4> scores{}; // tone, width, punch, loudness
    float overallScore = 0.0f, stereoWidth = 0.0f, crestDb = 0.0f, shortTermLufs = 0.0f, truePeakDbtp = 0.0f,
          correlation = 0.0f, samplePeakDbfs = 0.0f;
    std::array<float, kBandCount> bands{};
    std::array<float, kWaveformSlots> waveform{};
    std::array<float, 12> cards{};  // alignment, primary and secondary metric of tone, width, punch, loudness
    std::array<float, 4> targets{}; // tone, width, punch, loudness (LUFS)
    std::array<float, 4> liveCandle{};
    std::array<CandleRow, 8> candles{}; // session, then minute: open, high, low, close
    int32_t savedSessionCount = 0, minuteCandleCount = 0;
    bool hasSignal = false, valuesValid = false, hasReference = false;
};
DrawnMix drawnMixOf (const HaloState& state);

// A view as the window last asked to have it painted.
struct DrawnView
{
    ViewKey key;
    DrawnMix mixA, mixB;
    StandardLoudnessReading standardA{}, standardB{};
};
DrawnView drawnViewOf (const MainView& view);

// Adds to `region` every place whose pixels may differ between a paint of `before` and one of
// `after`: the reaches of the sections whose figures changed, as both views place them, or the
// whole window when the keys differ. Nothing when the two would paint alike. Reads the
// window's font scale for the standard readout, as its paint does.
void addRepaintRegions (const DrawnView& before, const DrawnView& after, juce::RectangleList<int>& region);

} // namespace merlox::paint
