#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace merlox::bench
{

// A second of a stereo programme at 48 kHz that keeps every measurement busy: a bass note, a
// mid-range chord, noise for the highs and a kick every half second, partly different on the
// two channels, around -14 LUFS. 49152 frames, so that every benchmarked block size divides it.
struct Programme
{
    static constexpr int kFrames = 49152;
    static constexpr double kRate = 48000.0;

    Programme()
        : planar (2, kFrames)
        , interleaved ((size_t) kFrames * 2)
    {
        uint32_t seed = 12345u;
        auto noise = [&seed]
        {
            seed = seed * 1664525u + 1013904223u;
            return (float) (seed >> 8) / 8388608.0f - 1.0f;
        };
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        for (int i = 0; i < kFrames; ++i)
        {
            const double t = i / kRate;
            const double kickPhase = std::fmod (t, 0.5);
            const double kick = 0.5 * std::exp (-kickPhase * 18.0) * std::sin (twoPi * 55.0 * kickPhase * 1.5);
            const double bass = 0.2 * std::sin (twoPi * 82.41 * t);
            const double chord = 0.08 * (std::sin (twoPi * 329.6 * t) + std::sin (twoPi * 415.3 * t));
            const double common = kick + bass + chord + 0.03 * noise();
            const double left = common + 0.06 * std::sin (twoPi * 493.9 * t) + 0.02 * noise();
            const double right = common + 0.06 * std::sin (twoPi * 659.3 * t + 1.0) + 0.02 * noise();
            planar.setSample (0, i, (float) left);
            planar.setSample (1, i, (float) right);
            interleaved[(size_t) i * 2] = (float) left;
            interleaved[(size_t) i * 2 + 1] = (float) right;
        }
    }

    // Views of consecutive blocks of the programme, as a host hands them over: no copies.
    std::vector<juce::AudioBuffer<float>> blocks (int blockSize)
    {
        std::vector<juce::AudioBuffer<float>> views;
        for (int start = 0; start + blockSize <= kFrames; start += blockSize)
            views.emplace_back (planar.getArrayOfWritePointers(), 2, start, blockSize);
        return views;
    }

    juce::AudioBuffer<float> planar;
    std::vector<float> interleaved;
};

} // namespace merlox::bench
