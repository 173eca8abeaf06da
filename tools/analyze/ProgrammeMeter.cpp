#include "ProgrammeMeter.h"

#include <algorithm>
#include <cmath>

namespace merlox::analyze
{

int programmeBlockSamples (double sampleRate) noexcept
{
    constexpr double kBlockSeconds = 512.0 / 48000.0;
    if (!(sampleRate > 0.0) || !std::isfinite (sampleRate))
        return 1;
    return (int) std::clamp (std::lround (sampleRate * kBlockSeconds), 1L, 1L << 20);
}

ProgrammeMeter::ProgrammeMeter (double sampleRate, int channels)
    : pending (std::clamp (channels, 0, 2), programmeBlockSamples (sampleRate))
    , gridSamples (programmeBlockSamples (sampleRate))
    , rate (sampleRate)
{
    meter.prepare (sampleRate);
    pending.clear();
}

void ProgrammeMeter::push (float* const* channels, int numSamples)
{
    const int count = pending.getNumChannels();
    if (count == 0)
        return;
    int done = 0;
    while (done < numSamples)
    {
        // Whole blocks of the input are read in place; the rest is gathered.
        if (pendingSamples == 0 && numSamples - done >= gridSamples)
        {
            float* starts[2] = { channels[0] + done, channels[count > 1 ? 1 : 0] + done };
            readBlock (starts, gridSamples);
            done += gridSamples;
            continue;
        }
        const int take = std::min (gridSamples - pendingSamples, numSamples - done);
        for (int ch = 0; ch < count; ++ch)
            std::copy_n (channels[ch] + done, take, pending.getWritePointer (ch) + pendingSamples);
        pendingSamples += take;
        done += take;
        if (pendingSamples == gridSamples)
        {
            readBlock (pending.getArrayOfWritePointers(), gridSamples);
            pendingSamples = 0;
        }
    }
}

void ProgrammeMeter::readBlock (float* const* channels, int numSamples)
{
    const juce::AudioBuffer<float> block (channels, pending.getNumChannels(), numSamples);
    meter.pushAudioBlock (block);

    // One snapshot for each tenth of a second the block reached (a block longer than that counts
    // its reading once for each tenth it covers); every tenth snapshot ends a second.
    samplesRead += numSamples;
    if ((double) nextSnapshot * rate > 10.0 * (double) samplesRead)
        return;
    const auto snapshot = meter.snapshot();
    for (; (double) nextSnapshot * rate <= 10.0 * (double) samplesRead; ++nextSnapshot)
    {
        programme.add (snapshot);
        if (nextSnapshot % 10 == 0)
            programme.endSecond();
    }
    samplesAtLastSnapshot = samplesRead;
}

void ProgrammeMeter::finish()
{
    if (finished)
        return;
    finished = true;
    if (pendingSamples > 0)
        readBlock (pending.getArrayOfWritePointers(), pendingSamples);
    pendingSamples = 0;
    // The end counts too, unless a snapshot was taken there.
    if (samplesAtLastSnapshot != samplesRead || samplesRead == 0)
        programme.add (meter.snapshot());
}

} // namespace merlox::analyze
