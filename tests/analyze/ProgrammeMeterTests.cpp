// The corridor meter behind a programme's scores reads its own blocks of 10.7 ms, whatever
// blocks the programme arrives in.
#include "analyze/ProgrammeMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using merlox::analyze::programmeBlockSamples;
using merlox::analyze::ProgrammeMeter;

TEST (ProgrammeMeter, BlocksLastTheSameTimeAtEveryRate)
{
    const struct
    {
        double rate;
        int samples;
    } cases[] = {
        { 8000.0, 85 },
        { 44100.0, 470 },
        { 48000.0, 512 },
        { 88200.0, 941 },
        { 96000.0, 1024 },
        { 192000.0, 2048 },
        { 768000.0, 8192 },
        { 1.0, 1 },
        { 0.0, 1 },
        { -48000.0, 1 },
        { std::numeric_limits<double>::quiet_NaN(), 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (programmeBlockSamples (c.rate), c.samples) << c.rate;
}

// Four seconds of a tone over noise that fades out in its last second, fed in blocks of every
// size from 1 to 8192 samples: the meter reads the same blocks, so the programme's scores, status
// and snapshots are exactly those of blocks of its own size.
TEST (ProgrammeMeter, TheProgrammeIsTheSameInEveryBlockSize)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int length = (int) (4.0 * rate);
        juce::AudioBuffer<float> audio (2, length);
        juce::Random noise (7);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double fade = std::clamp (4.0 - t, 0.0, 1.0);
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i,
                                 (float) (fade
                                          * (0.3 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t + ch)
                                             + 0.05 * (noise.nextFloat() * 2.0f - 1.0f))));
        }

        const auto programmeIn = [&] (int block)
        {
            ProgrammeMeter meter (rate, 2);
            for (int start = 0; start < length; start += block)
            {
                float* channels[2] = { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
                meter.push (channels, std::min (block, length - start));
            }
            meter.finish();
            return std::make_pair (meter.summary().programmeReading (meter.engine().snapshot()),
                                   meter.summary().snapshots());
        };

        const auto [reference, snapshots] = programmeIn (programmeBlockSamples (rate));
        EXPECT_EQ (snapshots, 40) << rate;
        EXPECT_FALSE (reference.isUsingFallbackScore) << rate;
        for (const int block : { 1, 7, 64, 480, 512, 1000, 4096, 8192 })
        {
            const auto [reading, count] = programmeIn (block);
            EXPECT_EQ (count, snapshots) << block << " at " << rate;
            EXPECT_EQ (reading.toneScore01, reference.toneScore01) << block << " at " << rate;
            EXPECT_EQ (reading.widthScore01, reference.widthScore01) << block << " at " << rate;
            EXPECT_EQ (reading.loudnessScore01, reference.loudnessScore01) << block << " at " << rate;
            EXPECT_EQ (reading.punchScore01, reference.punchScore01) << block << " at " << rate;
            EXPECT_EQ (reading.overallScore01, reference.overallScore01) << block << " at " << rate;
            EXPECT_EQ (reading.statusTitle, reference.statusTitle) << block << " at " << rate;
        }
    }
}
