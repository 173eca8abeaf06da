#pragma once

#include "HaloState.h"

#include <array>

namespace merlox
{

// Metrics of one audio block, and (smoothed) of the recent blocks.
struct BlockMetrics
{
    float blockLufs = -90.0f;
    float momentaryLufs = -90.0f;
    float shortTermLufs = -90.0f;
    float integratedLufs = -90.0f;
    float lra = 0.0f;
    float samplePeakDbfs = -90.0f;
    float truePeakDbtp = -90.0f;
    float crestDb = 0.0f;
    float stereoWidth = 0.0f;
    float correlation = 1.0f;
    float spectralTilt = 0.0f;
    float punch = 0.0f;
    std::array<float, kBandCount> bandEnergy{};
    std::array<float, kWaveformSlots> waveform{};
    float activity = 0.0f;
    float liveCandleOpen = 0.0f;
    float liveCandleHigh = 0.0f;
    float liveCandleLow = 0.0f;
    float candleLevel = 0.0f;
};

static_assert (sizeof (BlockMetrics) == 121 * sizeof (float), "BlockMetrics is a flat record of 121 floats");

// Open, high, low and close on the 0..1 level scale.
struct SessionCandle
{
    float open = 0.0f;
    float high = 0.0f;
    float low = 0.0f;
    float close = 0.0f;
    bool started = false;

    void update (float level) noexcept
    {
        if (!started)
        {
            open = high = low = level;
            started = true;
        }
        else
        {
            high = std::max (high, level);
            low = std::min (low, level);
        }
        close = level;
    }

    bool operator== (const SessionCandle&) const = default;
};

using CandleRing = std::array<SessionCandle, kCandleSlots>;

} // namespace merlox
