#include "TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace merlox
{
namespace
{
using namespace lanes;

constexpr double kPi = 3.14159265358979323846;

double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        const double r = x / (2.0 * k);
        term *= r * r;
        sum += term;
    }
    return sum;
}

// The windowed sinc at t samples from the point being reconstructed, before the phase's
// normalisation.
double windowedSinc (double t) noexcept
{
    const double sinc = t == 0.0 ? 1.0 : std::sin (kPi * t) / (kPi * t);
    const double r = t / (TruePeakInterpolator::kTaps / 2.0);
    const double window = std::abs (r) < 1.0 ? besselI0 (TruePeakInterpolator::kKaiserBeta * std::sqrt (1.0 - r * r))
                                                   / besselI0 (TruePeakInterpolator::kKaiserBeta)
                                             : 0.0;
    return sinc * window;
}

double rawTap (int phase, int j) noexcept
{
    const double offset = (double) phase / TruePeakInterpolator::kOversampling;
    return windowedSinc (offset + (TruePeakInterpolator::kHalf - 1) - j);
}

// The values for the sample x[kHistory + j] (the newest of the 16 that each phase reads), which
// lie between x[n - 8] and x[n - 7]. Phases k and 8 - k are mirror images (tap j of one is tap
// 15 - j of the other), so with u_m = x[n - m] + x[n - 15 + m] and v_m = x[n - m] - x[n - 15 + m]
// (m = 0..7) a pair's values are y_k + y_8-k = sum of (h_k[15 - m] + h_k[m]) u_m and
// y_k - y_8-k = sum of (h_k[15 - m] - h_k[m]) v_m, and since max(|a + b|, |a - b|) = |a| + |b|,
// the larger magnitude of the pair is half the sum of those two magnitudes (the halves are folded
// into the coefficients). Phase 4 is symmetric: sum of h_4[m] u_m.
//
// The even phases (2, 4 and 6, with the samples themselves a grid of four values per sample)
// cost 24 multiplications per sample and are always computed. The odd phases (1, 3, 5 and 7,
// another 32) lie halfway between two values of that grid, and a band-limited signal cannot rise
// between two points a quarter of a sample apart by more than 1 / cos (pi / 8) = 1.082 (a sine
// at the Nyquist frequency peaking halfway; less at any lower frequency): they are computed only
// for samples whose grid values, raised by kOddPhaseMargin (0.75 dB), reach the largest value found
// so far.
// Where the signal is near its peak that is every sample; elsewhere the odd phases are skipped,
// and the maximum is the same as if all eight phases had been computed.
constexpr float kOddPhaseMargin = 1.09f;
constexpr int kChunkGroups = 64;

template <typename Value, typename Load>
struct Phases
{
    const Value (&sums)[3][8];
    const Value (&differences)[3][8];
    const Value (&middle)[8];
    Load load;

    // The largest magnitude of phases 2, 4 and 6 of the sample at `newest`.
    template <typename Magnitude>
    Value even (const float* newest, Magnitude magnitude) const noexcept
    {
        constexpr int history = TruePeakInterpolator::kHistory;
        Value s1{}, d1{}, s3{};
        for (int m = 0; m < TruePeakInterpolator::kHalf; ++m)
        {
            const Value a = load (newest - m);
            const Value b = load (newest - history + m);
            const Value u = a + b;
            s1 = s1 + sums[1][m] * u;
            d1 = d1 + differences[1][m] * (a - b);
            s3 = s3 + middle[m] * u;
        }
        return maxOfValues (magnitude (s1) + magnitude (d1), magnitude (s3));
    }

    // The largest magnitude of phases 1, 3, 5 and 7.
    template <typename Magnitude>
    Value odd (const float* newest, Magnitude magnitude) const noexcept
    {
        constexpr int history = TruePeakInterpolator::kHistory;
        Value s0{}, d0{}, s2{}, d2{};
        for (int m = 0; m < TruePeakInterpolator::kHalf; ++m)
        {
            const Value a = load (newest - m);
            const Value b = load (newest - history + m);
            const Value u = a + b;
            const Value v = a - b;
            s0 = s0 + sums[0][m] * u;
            d0 = d0 + differences[0][m] * v;
            s2 = s2 + sums[2][m] * u;
            d2 = d2 + differences[2][m] * v;
        }
        return maxOfValues (magnitude (s0) + magnitude (d0), magnitude (s2) + magnitude (d2));
    }

    static float maxOfValues (float a, float b) noexcept { return std::max (a, b); }
    static Float4 maxOfValues (Float4 a, Float4 b) noexcept { return maxOf (a, b); }
};

// The stretch's first samples are interpolated from a short copy that joins them to the history;
// the rest straight from the stretch, whose own earlier samples then serve as the history.
constexpr int kJoined = 16;
static_assert (kJoined >= TruePeakInterpolator::kHistory && kJoined % 4 == 0);
} // namespace

double TruePeakInterpolator::tap (int phase, int j) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < kTaps; ++k)
        sum += rawTap (phase, k);
    return rawTap (phase, j) / sum;
}

TruePeakInterpolator::TruePeakInterpolator() noexcept
{
    for (int pair = 0; pair < kMirrorPairs; ++pair)
        for (int m = 0; m < kHalf; ++m)
        {
            const int phase = pair + 1;
            // Tap on x[n - m] and tap on x[n - 15 + m].
            const double onNewest = tap (phase, kHistory - m), onOldest = tap (phase, m);
            sums[pair][m] = (float) (0.5 * (onNewest + onOldest));
            differences[pair][m] = (float) (0.5 * (onNewest - onOldest));
            splatSums[pair][m] = splat (sums[pair][m]);
            splatDifferences[pair][m] = splat (differences[pair][m]);
        }
    for (int m = 0; m < kHalf; ++m)
    {
        middle[m] = (float) tap (kOversampling / 2, m);
        splatMiddle[m] = splat (middle[m]);
    }
}

TruePeakInterpolator::Peaks TruePeakInterpolator::peaksOf (const float* x, int count, float floor) const noexcept
{
    constexpr int centre = kHistory - kHalf; // x[n - 8] relative to the newest sample x[n]
    const auto magnitudeScalar = [] (float v) { return std::abs (v); };
    const auto magnitudeVector = [] (Float4 v) { return absOf (v); };
    const auto loadVector = [] (const float* p) { return load4 (p); };
    const Phases<Float4, decltype (loadVector)> vector{ splatSums, splatDifferences, splatMiddle, loadVector };
    const auto loadScalar = [] (const float* p) { return *p; };
    const Phases<float, decltype (loadScalar)> scalar{ sums, differences, middle, loadScalar };

    // In chunks of up to kChunkGroups groups of four samples: first the even phases of the whole
    // chunk, which give the chunk's largest value so far; then the odd phases of the groups whose
    // grid reaches it.
    PartialMaxima samples, values;
    float found = floor; // the largest value so far, below which nothing matters
    Float4 grids[kChunkGroups];
    int j = 0;
    while (j + 4 <= count)
    {
        const int groups = std::min (kChunkGroups, (count - j) / 4);
        for (int g = 0; g < groups; ++g)
        {
            const float* newest = x + kHistory + j + 4 * g;
            samples.add (absOf (load4 (newest)));
            const Float4 even = vector.even (newest, magnitudeVector);
            values.add (even);
            // The grid around the odd phases: the even phases and the two samples they lie between.
            grids[g] = maxOf (maxOf (even, absOf (load4 (newest - centre))), absOf (load4 (newest - centre + 1)));
        }
        found = std::max (found, values.maximum());
        for (int g = 0; g < groups; ++g)
        {
            const Bits4 reaches = (Bits4) (grids[g] * splat (kOddPhaseMargin) >= splat (found));
            if ((reaches[0] | reaches[1] | reaches[2] | reaches[3]) != 0)
            {
                values.add (vector.odd (x + kHistory + j + 4 * g, magnitudeVector));
                found = std::max (found, values.maximum());
            }
        }
        j += 4 * groups;
    }
    Peaks tail{ samples.maximum(), values.maximum() };
    for (; j < count; ++j)
    {
        const float* newest = x + kHistory + j;
        tail.sample = std::max (tail.sample, std::abs (*newest));
        const float even = scalar.even (newest, magnitudeScalar);
        const float grid = std::max ({ even, std::abs (newest[-centre]), std::abs (newest[-centre + 1]) });
        tail.interpolated = std::max (tail.interpolated, even);
        if (grid * kOddPhaseMargin >= std::max (found, tail.interpolated))
            tail.interpolated = std::max (tail.interpolated, scalar.odd (newest, magnitudeScalar));
    }
    return tail;
}

TruePeakInterpolator::Peaks TruePeakInterpolator::process (const float* samples, int count, float* history,
                                                           float floor) const noexcept
{
    float joined[kHistory + kJoined];
    const int head = std::min (count, kJoined);
    std::memcpy (joined, history, sizeof (float) * kHistory);
    std::memcpy (joined + kHistory, samples, sizeof (float) * (size_t) head);
    Peaks peaks = peaksOf (joined, head, floor);
    if (count > kJoined)
    {
        const Peaks rest =
            peaksOf (samples + kJoined - kHistory, count - kJoined, std::max (floor, peaks.interpolated));
        peaks = { std::max (peaks.sample, rest.sample), std::max (peaks.interpolated, rest.interpolated) };
    }
    std::memcpy (history, count >= kHistory ? samples + count - kHistory : joined + count, sizeof (float) * kHistory);
    return peaks;
}

} // namespace merlox
