#pragma once

#include "ProgrammeSummary.h"
#include "analysis/AnalysisEngine.h"

namespace merlox::analyze
{

// The samples of each block the programme's corridor meter reads at this rate: 512 at 48 kHz,
// the same 10.7 ms at every rate (to the nearest whole sample, at least one).
int programmeBlockSamples (double sampleRate) noexcept;

// The corridor meter that the scores and status of a whole programme come from. The corridor
// meter smooths once per block and measures crest and tilt within each block, so what it reads
// depends on how long its blocks are. This one reads the programme in blocks of a fixed duration
// (programmeBlockSamples) whatever blocks it is given, and takes its snapshot every 100 ms of
// programme and one at the end (ProgrammeSummary): the programme's scores are the same in every
// block size the file is played in.
class ProgrammeMeter
{
public:
    // Reads the first two of `channels` (one: mono).
    ProgrammeMeter (double sampleRate, int channels);

    // The next samples of the programme, in any number, one pointer for each channel read.
    void push (float* const* channels, int numSamples);

    // The programme is over: what is left of a block is read as a last, shorter one and the
    // reading at the end is counted (unless a snapshot was taken right there).
    void finish();

    int blockSamples() const noexcept { return gridSamples; }
    // The meter itself: a host that plays the programme in blocks of blockSamples() feeds its own
    // meter exactly what this one was fed.
    const AnalysisEngine& engine() const noexcept { return meter; }
    const ProgrammeSummary& summary() const noexcept { return programme; }

private:
    void readBlock (float* const* channels, int numSamples);

    AnalysisEngine meter;
    ProgrammeSummary programme;
    juce::AudioBuffer<float> pending; // the part of a block gathered so far
    int gridSamples = 1, pendingSamples = 0;
    double rate = 0.0;
    long long samplesRead = 0, samplesAtLastSnapshot = 0;
    long long nextSnapshot = 1; // in tenths of a second
    bool finished = false;
};

} // namespace merlox::analyze
