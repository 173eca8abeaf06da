#include "TruePeakInterpolator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// The test ahead of every group runs inline in the loop over the groups.
#if defined(__GNUC__) || defined(__clang__)
    #define MERLOX_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
    #define MERLOX_ALWAYS_INLINE inline
#endif

namespace merlox
{
namespace
{
using namespace lanes;

constexpr double kSincPi = 3.14159265358979323846;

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

// A sinc at t, windowed by a Kaiser window reaching to +-halfLength.
double windowedSinc (double t, double halfLength, double beta) noexcept
{
    const double sinc = t == 0.0 ? 1.0 : std::sin (kSincPi * t) / (kSincPi * t);
    const double r = t / halfLength;
    const double window = std::abs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta) : 0.0;
    return sinc * window;
}

double rawHalfBandTap (int m) noexcept
{
    return windowedSinc (m + 0.5, TruePeakInterpolator::kHalfBandPairs, TruePeakInterpolator::kHalfBandBeta);
}

double rawFineTap (int q, int j) noexcept
{
    constexpr int half = TruePeakInterpolator::kFineTaps / 2;
    return windowedSinc ((j - (half - 1)) - q / 4.0, half, TruePeakInterpolator::kFineBeta);
}

float largestOf (Float4 v) noexcept
{
    return std::max (std::max (v[0], v[1]), std::max (v[2], v[3]));
}

// Groups of four samples per chunk: first the halfway values of the whole chunk, whose largest
// magnitude is the chunk's largest value so far; then the second stage of the groups that can
// exceed it.
constexpr int kChunkGroups = 64;

// A stretch is interpolated in pieces of up to one chunk, each copied after its history.
constexpr int kPiece = 4 * kChunkGroups;
// The last group of a stretch whose length is not a multiple of four is computed over the four
// intervals that end with the stretch, reaching three samples further back.
static_assert (TruePeakInterpolator::kHistory
               >= TruePeakInterpolator::kDelay + TruePeakInterpolator::kHalfBandPairs + 4);
} // namespace

double TruePeakInterpolator::halfBandTap (int m) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < kHalfBandPairs; ++k)
        sum += 2.0 * rawHalfBandTap (k);
    return rawHalfBandTap (m) / sum;
}

double TruePeakInterpolator::fineTap (int q, int j) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < kFineTaps; ++k)
        sum += rawFineTap (q, k);
    return rawFineTap (q, j) / sum;
}

TruePeakInterpolator::TruePeakInterpolator (bool skip) noexcept
    : skipping (skip)
{
    for (int m = 0; m < kHalfBandPairs; ++m)
        splats.halfBand[m] = splat ((float) halfBandTap (m));
    for (int m = 0; m < kFineTaps / 2; ++m)
    {
        // Phase 3 is phase 1 mirrored: with u = v[m] + v[7 - m] and w = v[m] - v[7 - m], phase 1
        // is the sum of the halved sums of mirrored taps times u and of their halved differences
        // times w; phase 3 the first minus the second. Phase 2 is symmetric.
        const double near = fineTap (1, m), far = fineTap (1, kFineTaps - 1 - m);
        splats.sums[m] = splat ((float) (0.5 * (near + far)));
        splats.differences[m] = splat ((float) (0.5 * (near - far)));
        splats.middle[m] = splat ((float) fineTap (2, m));
    }
    // Each phase's taps on the inputs other than the group's centre (the halfway value, v[4] of
    // the first interval and v[3] of the second), as they are applied.
    double distanceGain = 1.0; // the samples x[p] and x[p + 1] themselves, for the parabolas
    for (int q = 1; q <= 3; ++q)
        for (const int centre : { kFineTaps / 2, kFineTaps / 2 - 1 })
        {
            double gain = 0.0;
            for (int j = 0; j < kFineTaps; ++j)
                if (j != centre)
                {
                    const int m = std::min (j, kFineTaps - 1 - j);
                    const float sum = splats.sums[m][0], difference = splats.differences[m][0];
                    const float tap = q == 2                 ? splats.middle[m][0]
                                      : (q == 1) == (j == m) ? sum + difference
                                                             : sum - difference;
                    gain += std::abs ((double) tap);
                }
            distanceGain = std::max (distanceGain, gain);
        }
    // With margins over the rounding of single-precision sums.
    centreBound = (float) (kParabolaLimit * 1.0001);
    distanceBound = (float) (kParabolaLimit * distanceGain * 1.0001);
}

MERLOX_ALWAYS_INLINE bool TruePeakInterpolator::cannotExceed (const float* x, const float* h, int at,
                                                              float found) const noexcept
{
    // With the taps of each phase summing to one, a value is the centre h[2] plus the other taps times
    // each input's distance from the centre: at most the centre's magnitude plus the sum of the
    // taps' magnitudes times the largest distance, and a parabola's vertex at most kParabolaLimit
    // times that.
    const Float4 xm1 = load4 (x + at - 1), x0 = load4 (x + at), x1 = load4 (x + at + 1), x2 = load4 (x + at + 2);
    const Float4 hm2 = load4 (h), hm1 = load4 (h + 1), h0 = load4 (h + 2), h1 = load4 (h + 3), h2 = load4 (h + 4);
    const Float4 highest = maxOf (maxOf (maxOf (xm1, x0), maxOf (x1, x2)), maxOf (maxOf (hm2, hm1), maxOf (h1, h2)));
    const Float4 lowest = minOf (minOf (minOf (xm1, x0), minOf (x1, x2)), minOf (minOf (hm2, hm1), minOf (h1, h2)));
    const Float4 distance = maxOf (highest - h0, h0 - lowest);
    return largestOf (absOf (h0) * splat (centreBound) + distance * splat (distanceBound)) < found;
}

Float4 TruePeakInterpolator::groupValues (const float* x, const float* h, int at, float found) const noexcept
{
    const Float4 xm1 = load4 (x + at - 1), x0 = load4 (x + at), x1 = load4 (x + at + 1), x2 = load4 (x + at + 2);
    const Float4 hm2 = load4 (h), hm1 = load4 (h + 1), h0 = load4 (h + 2), h1 = load4 (h + 3), h2 = load4 (h + 4);
    const Float4 centre = absOf (h0);
    // The three points of the interval from v[3] to v[4].
    struct Three
    {
        Float4 quarter, middle, threeQuarters;
    };
    const auto interval = [this] (const Float4 (&v)[8])
    {
        Float4 s{}, d{}, m{};
        for (int k = 0; k < kFineTaps / 2; ++k)
        {
            const Float4 u = v[k] + v[7 - k], w = v[k] - v[7 - k];
            s = s + splats.sums[k] * u;
            d = d + splats.differences[k] * w;
            m = m + splats.middle[k] * u;
        }
        return Three{ absOf (s + d), absOf (m), absOf (s - d) };
    };
    const Float4 first[8] = { hm2, xm1, hm1, x0, h0, x1, h1, x2 };
    const Float4 second[8] = { xm1, hm1, x0, h0, x1, h1, x2, h2 };
    const Three a = interval (first), b = interval (second);
    const Float4 grid[9] = { absOf (x0), a.quarter, a.middle,        a.threeQuarters, centre,
                             b.quarter,  b.middle,  b.threeQuarters, absOf (x1) };
    Float4 result = centre;
    Float4 top = maxOf (grid[0], grid[8]);
    for (int k = 1; k < 8; ++k)
    {
        result = maxOf (result, grid[k]);
        top = maxOf (top, grid[k]);
    }
    if (skipping && largestOf (top) * kParabolaLimit < found)
        return result;

    // The vertex of the parabola through each three neighbouring points whose vertex lies within a
    // step of the middle one; elsewhere a value no larger than the three.
    const Float4 tiny = splat (FLT_MIN), two = splat (2.0f), eighth = splat (0.125f), limit = splat (kParabolaLimit);
    for (int k = 1; k < 8; ++k)
    {
        const Float4 left = grid[k - 1], mid = grid[k], right = grid[k + 1];
        const Float4 curvature = maxOf (two * mid - left - right, tiny);
        const Float4 slope = minOf (absOf (left - right), two * curvature);
        const Float4 vertex = mid + slope * slope * eighth / curvature;
        result = maxOf (result, minOf (vertex, limit * maxOf (maxOf (left, mid), right)));
    }
    return result;
}

TruePeakInterpolator::Peaks TruePeakInterpolator::peaksOf (const float* x, int count, float floor) const noexcept
{
    Peaks peaks;
    if (count <= 0)
        return peaks;
    {
        PartialMaxima samples;
        int j = 0;
        for (; j + 4 <= count; j += 4)
            samples.add (absOf (load4 (x + kHistory + j)));
        peaks.sample = samples.maximum();
        for (; j < count; ++j)
            peaks.sample = std::max (peaks.sample, std::abs (x[kHistory + j]));
    }

    const int first = kHistory - kDelay; // the interval after x[first] ends with the first new sample
    // The halfway values h[k] = the value between x[from + k] and x[from + k + 1], four at a time.
    float halfway[4 * (kChunkGroups + 2)];
    const auto halfwayValues = [this, x, &halfway] (int from, int groups)
    {
        // Two groups side by side, so that each addition need not wait for the one before, and
        // the samples the two share are loaded once.
        int t = 0;
        for (; t + 2 <= groups; t += 2)
        {
            const int i = from + 4 * t;
            Float4 a[2]{}, b[2]{};
            for (int m = 0; m < kHalfBandPairs; m += 2)
                for (int k = 0; k < 2; ++k)
                {
                    const int n = m + k;
                    a[k] = a[k] + splats.halfBand[n] * (load4 (x + i - n) + load4 (x + i + 1 + n));
                    b[k] = b[k] + splats.halfBand[n] * (load4 (x + i + 4 - n) + load4 (x + i + 5 + n));
                }
            store4 (halfway + 4 * t, a[0] + a[1]);
            store4 (halfway + 4 * t + 4, b[0] + b[1]);
        }
        for (; t < groups; ++t)
        {
            const int i = from + 4 * t;
            Float4 a[2]{};
            for (int m = 0; m < kHalfBandPairs; m += 2)
                for (int k = 0; k < 2; ++k)
                    a[k] = a[k] + splats.halfBand[m + k] * (load4 (x + i - m - k) + load4 (x + i + 1 + m + k));
            store4 (halfway + 4 * t, a[0] + a[1]);
        }
    };

    // The largest value so far, below which nothing matters: the caller's, or this stretch's own
    // samples, which count with the values.
    float found = std::max (floor, peaks.sample);
    PartialMaxima values;
    const int whole = count / 4;
    for (int g0 = 0; g0 < whole; g0 += kChunkGroups)
    {
        const int groups = std::min (kChunkGroups, whole - g0);
        const int at = first + 4 * g0;
        halfwayValues (at - 2, groups + 1);
        for (int g = 0; g < groups; ++g)
            values.add (absOf (load4 (halfway + 4 * g + 2)));
        found = std::max (found, values.maximum());
        for (int g = 0; g < groups; ++g)
            if (!skipping || !cannotExceed (x, halfway + 4 * g, at + 4 * g, found))
            {
                values.add (groupValues (x, halfway + 4 * g, at + 4 * g, found));
                found = std::max (found, values.maximum());
            }
    }
    peaks.interpolated = values.maximum();

    // The last one to three intervals: the group of the four that end with the stretch, of whose
    // lanes only the last ones are new.
    if (const int rest = count % 4; rest > 0)
    {
        const int at = first + count - 4;
        halfwayValues (at - 2, 2);
        for (int lane = 4 - rest; lane < 4; ++lane)
            found = std::max (found, std::abs (halfway[2 + lane]));
        const Float4 last = !skipping || !cannotExceed (x, halfway, at, found) ? groupValues (x, halfway, at, found)
                                                                               : absOf (load4 (halfway + 2));
        for (int lane = 4 - rest; lane < 4; ++lane)
            peaks.interpolated = std::max ({ peaks.interpolated, last[lane], std::abs (halfway[2 + lane]) });
    }
    return peaks;
}

TruePeakInterpolator::Peaks TruePeakInterpolator::process (const float* samples, int count, float* history,
                                                           float floor) const noexcept
{
    // In pieces copied after the history, so that each is one contiguous array.
    float joined[kHistory + kPiece];
    std::memcpy (joined, history, sizeof (float) * kHistory);
    Peaks peaks;
    for (int start = 0; start < count; start += kPiece)
    {
        const int n = std::min (kPiece, count - start);
        std::memcpy (joined + kHistory, samples + start, sizeof (float) * (size_t) n);
        const Peaks piece = peaksOf (joined, n, std::max (floor, peaks.interpolated));
        peaks = { std::max (peaks.sample, piece.sample), std::max (peaks.interpolated, piece.interpolated) };
        std::memmove (joined, joined + n, sizeof (float) * kHistory);
    }
    std::memcpy (history, joined, sizeof (float) * kHistory);
    return peaks;
}

} // namespace merlox
