#pragma once

namespace merlox
{

// Second-order section in transposed direct form II, single precision, a0 normalised to 1.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    inline float process (float x) noexcept
    {
        const float y = b0 * x + z1;
        // The terms that need no y go first: the next output then waits on one multiply and one
        // subtraction after this one, not on a further addition.
        z1 = (b1 * x + z2) - a1 * y;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clearState() noexcept { z1 = z2 = 0.0f; }
};

// The two K-weighting stages, designed for any rate from the analogue prototypes.
// The rate is taken as max(rate, 1000) in single precision.
Biquad designKWeightingHighPass (double sampleRate) noexcept;
Biquad designKWeightingShelf (double sampleRate) noexcept;

} // namespace merlox
