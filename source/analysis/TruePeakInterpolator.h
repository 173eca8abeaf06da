#pragma once

#include "VectorLanes.h"

namespace merlox
{

// The true peak of one channel: the largest magnitude among its samples and the values a
// band-limited reconstruction takes between them, found by oversampling eight times with a
// polyphase interpolator of 16 taps per phase (a Kaiser-windowed sinc, beta 5, 128 taps at the
// oversampled rate). Its eight phases lie at k / 8 of a sample (k = 0..7; phase 0 is the sample
// itself), so a sine of up to a quarter of the sample rate is read within 0.05 dB of its peak and
// one of up to 0.4 of the rate within 0.1 dB, where the standard's four phases of twelve taps read
// up to 0.5 dB low. The same interpolator serves every sample rate, so that signals written
// relative to the rate read the same at 192 kHz as at 48 kHz.
class TruePeakInterpolator
{
public:
    static constexpr int kOversampling = 8;
    static constexpr int kTaps = 16;           // per phase
    static constexpr int kHistory = kTaps - 1; // samples kept from one stretch to the next
    static constexpr int kHalf = kTaps / 2;    // mirrored tap pairs
    static constexpr int kMirrorPairs = 3;     // phases 1 and 7, 2 and 6, 3 and 5; phase 4 alone
    static constexpr double kKaiserBeta = 5.0;

    struct Peaks
    {
        float sample = 0.0f;
        float interpolated = 0.0f;
    };

    // The interpolator's taps: phase k (k = 0..7) applied to x[n - 15] .. x[n] (tap j on
    // x[n - 15 + j]) gives the signal k / 8 of a sample after x[n - 8]. Each phase sums to one.
    static double tap (int phase, int j) noexcept;

    TruePeakInterpolator() noexcept;

    // A stretch of one channel. `history` holds the channel's last kHistory samples from before
    // the stretch (zeros after a reset) and is brought up to date. Values at or below `floor` (the
    // largest the caller already holds) may be left out of the interpolated maximum; above it,
    // every value is the same however the channel is cut into stretches.
    Peaks process (const float* samples, int count, float* history, float floor = 0.0f) const noexcept;

    // The peaks of the `count` samples x[kHistory] .. x[kHistory + count - 1] of a contiguous
    // array whose first kHistory samples are their history.
    Peaks peaksOf (const float* x, int count, float floor = 0.0f) const noexcept;

private:
    // Per mirror pair: halved sums and differences of mirrored taps; for phase 4 its taps (it is
    // its own mirror image).
    float sums[kMirrorPairs][kHalf]{}, differences[kMirrorPairs][kHalf]{}, middle[kHalf]{};
    lanes::Float4 splatSums[kMirrorPairs][kHalf]{}, splatDifferences[kMirrorPairs][kHalf]{}, splatMiddle[kHalf]{};
};

} // namespace merlox
