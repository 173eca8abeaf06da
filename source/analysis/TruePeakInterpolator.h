#pragma once

#include "VectorLanes.h"

namespace merlox
{

// The true peak of one channel: the largest magnitude among its samples and the values a
// band-limited reconstruction takes between them, found by oversampling eight times in two stages
// and refining each peak of the oversampled values with a parabola:
// - a half-band interpolator (a Kaiser-windowed sinc, beta 4, 24 taps) gives the values halfway
//   between samples, its response held close to flat up to 0.45 of the sample rate (20 kHz at
//   44.1 kHz), so that programme with its full energy up to there reads within 0.1 dB;
// - a polyphase interpolator of 8 taps per phase (a Kaiser-windowed sinc, beta 5) on those
//   twice-oversampled values gives the points a quarter, a half and three quarters of the way
//   between them: eight points per sample, k / 8 of a sample after it (k = 0..7);
// - through every three neighbouring points (magnitudes) whose middle one can be a peak, a
//   parabola's vertex, kept within 2 % of the three (the most a signal band-limited to half the
//   rate can rise between points an eighth of a sample apart), which takes the grid's under-read of
//   up to 0.14 dB at 0.45 of the rate below 0.01 dB.
// The expensive second stage and the parabolas run only where they can raise the largest value
// found so far (or the stretch's own sample peak): for each group of four samples, the value at its
// centre and the distances of the other inputs from it bound every value the second stage can give
// (by the sum of the magnitudes of its other taps), and a group whose bound stays below the largest value so far
// is skipped; the maximum is exactly the one computed without skipping.
class TruePeakInterpolator
{
public:
    static constexpr int kOversampling = 8;
    static constexpr int kHalfBandPairs = 12; // the half-band's taps come in 12 mirrored pairs
    static constexpr int kFineTaps = 8;       // per phase of the second stage
    // The point between x[p] and x[p + 1] is computed when x[p + kDelay + 1] arrives; its
    // reconstruction reads back to x[p - kHalfBandPairs - 1].
    static constexpr int kDelay = kHalfBandPairs + 2;
    static constexpr int kHistory = 2 * kHalfBandPairs + 6; // samples kept from one stretch to the next
    static constexpr double kHalfBandBeta = 4.0;
    static constexpr double kFineBeta = 5.0;
    static constexpr float kParabolaLimit = 1.02f;

    struct Peaks
    {
        float sample = 0.0f;
        float interpolated = 0.0f;
    };

    // The half-band's tap on x[i - m] and on x[i + 1 + m] for the value halfway between x[i] and
    // x[i + 1] (m = 0..23); the 48 taps sum to one.
    static double halfBandTap (int m) noexcept;

    // The second stage's tap j (j = 0..7) of phase q (q = 1..3, a quarter q of the way between two
    // twice-oversampled values v[3] and v[4]) on v[j]; each phase sums to one.
    static double fineTap (int q, int j) noexcept;

    // `skipping` false computes every group (to show that skipping changes nothing).
    explicit TruePeakInterpolator (bool skipping = true) noexcept;

    // A stretch of one channel. `history` holds the channel's last kHistory samples from before
    // the stretch (zeros after a reset) and is brought up to date. Values at or below `floor` (the
    // largest the caller already holds) or the stretch's own sample peak may be left out of the
    // interpolated maximum; above both, every value is the same however the channel is cut into
    // stretches.
    Peaks process (const float* samples, int count, float* history, float floor = 0.0f) const noexcept;

    // The peaks of the `count` samples x[kHistory] .. x[kHistory + count - 1] of a contiguous
    // array whose first kHistory samples are their history.
    Peaks peaksOf (const float* x, int count, float floor = 0.0f) const noexcept;

private:
    struct Splats
    {
        lanes::Float4 halfBand[kHalfBandPairs];
        lanes::Float4 sums[kFineTaps / 2], differences[kFineTaps / 2], middle[kFineTaps / 2];
    };

    // The values of the intervals after the four x[p], p = at .. at + 3, from the samples and the
    // halfway values h[k] (the value after x[at - 2 + k]), the parabolas skipped where they cannot exceed `found`.
    lanes::Float4 groupValues (const float* x, const float* h, int at, float found) const noexcept;
    // Whether every value of that group is below `found`.
    bool cannotExceed (const float* x, const float* h, int at, float found) const noexcept;

    Splats splats{};
    // The largest gain of the second stage and the parabola on the centre of a group's inputs and
    // on their distances from it.
    float centreBound = 0.0f, distanceBound = 0.0f;
    bool skipping = true;
};

} // namespace merlox
