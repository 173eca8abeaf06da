#pragma once

#include "analysis/AnalysisEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

namespace merlox::test
{

// An engine prepared for a rate, as the processor prepares its engines.
struct PreparedEngine : merlox::AnalysisEngine
{
    explicit PreparedEngine (double sampleRate = 48000.0) { prepare (sampleRate); }
};

// A block of `numChannels` x `numSamples` filled by sample(channel, index).
inline juce::AudioBuffer<float> makeBlock (int numChannels, int numSamples,
                                           const std::function<float (int, int)>& sample)
{
    juce::AudioBuffer<float> block (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (ch, i, sample (ch, i));
    return block;
}

inline juce::AudioBuffer<float> silence (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> block (numChannels, numSamples);
    block.clear();
    return block;
}

// A continuous sine split into blocks: next() returns the following block of it.
class SineSource
{
public:
    SineSource (double frequencyHz, double sampleRate, float amplitude, int numChannels = 2)
        : increment (2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate)
        , amplitude (amplitude)
        , channels (numChannels)
    {
    }

    juce::AudioBuffer<float> next (int numSamples)
    {
        juce::AudioBuffer<float> block (channels, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = (float) (amplitude * std::sin (phase));
            phase += increment;
            for (int ch = 0; ch < channels; ++ch)
                block.setSample (ch, i, v);
        }
        return block;
    }

private:
    double phase = 0.0;
    double increment;
    float amplitude;
    int channels;
};

} // namespace merlox::test
