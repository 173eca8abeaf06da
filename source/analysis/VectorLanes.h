#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

// Small vectors for the analysis engine's per-sample passes, and the per-block sums built on
// them.
namespace merlox::lanes
{

// Four single-precision lanes and two double-precision lanes, element-wise IEEE arithmetic.
// GCC and Clang lower their generic vectors to the target's SIMD registers (SSE2 on x86-64,
// NEON on ARM) without any target-specific code; other compilers, and builds that define
// MERLOX_PLAIN_LANES (to check that path), get plain arrays with the same results.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(MERLOX_PLAIN_LANES)
using Float4 = float __attribute__ ((vector_size (16)));
using Double2 = double __attribute__ ((vector_size (16)));
using Bits4 = uint32_t __attribute__ ((vector_size (16)));

inline Float4 maxOf (Float4 a, Float4 b) noexcept
{
    return a < b ? b : a; // std::max in every lane
}

inline Float4 minOf (Float4 a, Float4 b) noexcept
{
    return b < a ? b : a; // std::min in every lane
}

inline Float4 absOf (Float4 v) noexcept
{
    return (Float4) ((Bits4) v & 0x7fffffffu);
}

// {a0, a1, b0, b1}
inline Float4 lowPairs (Float4 a, Float4 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 1, 4, 5);
}

// {a0, a1, b2, b3}
inline Float4 blendPairs (Float4 a, Float4 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 1, 6, 7);
}

// {a2, a3, b2, b3}
inline Float4 highPairs (Float4 a, Float4 b) noexcept
{
    return __builtin_shufflevector (a, b, 2, 3, 6, 7);
}

// {a0, b0, a1, b1}
inline Float4 interleaveLow (Float4 a, Float4 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 4, 1, 5);
}

// {a2, b2, a3, b3}
inline Float4 interleaveHigh (Float4 a, Float4 b) noexcept
{
    return __builtin_shufflevector (a, b, 2, 6, 3, 7);
}

// {a0, a2, b0, b2} and {a1, a3, b1, b3}: the left and the right samples of two vectors of pairs.
inline Float4 evenLanes (Float4 a, Float4 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 2, 4, 6);
}

inline Float4 oddLanes (Float4 a, Float4 b) noexcept
{
    return __builtin_shufflevector (a, b, 1, 3, 5, 7);
}

struct Widened
{
    Double2 low, high;
};

// (1 - keep) x latest + keep x smoothed in each lane, or latest where smoothed is not finite
// (x - x is zero exactly when x is finite).
inline Float4 smoothTowards (Float4 smoothed, Float4 latest, float keep) noexcept
{
    const Float4 blended = (1.0f - keep) * latest + keep * smoothed;
    return (smoothed - smoothed) == 0.0f ? blended : latest;
}

    #if defined(__GNUC__) && !defined(__clang__)
        #pragma GCC diagnostic push
        #pragma GCC diagnostic ignored "-Wpsabi" // the four doubles never cross a call
    #endif
inline Widened widen (Float4 v) noexcept
{
    // Converting all four at once gives two plain conversions on SSE2; GCC turns a pair of
    // half-vector conversions into four scalar ones.
    using Double4 = double __attribute__ ((vector_size (32)));
    const Double4 wide = __builtin_convertvector(v, Double4);
    Widened w;
    std::memcpy (&w, &wide, sizeof w);
    return w;
}
    #if defined(__GNUC__) && !defined(__clang__)
        #pragma GCC diagnostic pop
    #endif
#else
struct Float4
{
    float lane[4];
    float operator[] (int k) const noexcept { return lane[k]; }
};

struct Double2
{
    double lane[2];
    double operator[] (int k) const noexcept { return lane[k]; }
};

template <typename Vector, typename Op>
inline Vector lanewise (Vector a, const Vector& b, Op op) noexcept
{
    for (std::size_t k = 0; k < std::size (a.lane); ++k)
        a.lane[k] = op (a.lane[k], b.lane[k]);
    return a;
}

// clang-format off
inline Float4 operator+ (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return x + y; }); }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return x - y; }); }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return x * y; }); }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return x / y; }); }
inline Double2 operator+ (Double2 a, Double2 b) noexcept { return lanewise (a, b, [] (double x, double y) { return x + y; }); }
inline Double2& operator+= (Double2& a, Double2 b) noexcept { return a = a + b; }
inline Float4& operator+= (Float4& a, Float4 b) noexcept { return a = a + b; }
inline Float4 maxOf (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return std::max (x, y); }); }
inline Float4 minOf (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return std::min (x, y); }); }
inline Float4 absOf (Float4 v) noexcept { return lanewise (v, v, [] (float x, float) { return std::abs (x); }); }
inline Float4 lowPairs (Float4 a, Float4 b) noexcept { return { a[0], a[1], b[0], b[1] }; }
inline Float4 blendPairs (Float4 a, Float4 b) noexcept { return { a[0], a[1], b[2], b[3] }; }
inline Float4 highPairs (Float4 a, Float4 b) noexcept { return { a[2], a[3], b[2], b[3] }; }
inline Float4 interleaveLow (Float4 a, Float4 b) noexcept { return { a[0], b[0], a[1], b[1] }; }
inline Float4 interleaveHigh (Float4 a, Float4 b) noexcept { return { a[2], b[2], a[3], b[3] }; }
inline Float4 evenLanes (Float4 a, Float4 b) noexcept { return { a[0], a[2], b[0], b[2] }; }
inline Float4 oddLanes (Float4 a, Float4 b) noexcept { return { a[1], a[3], b[1], b[3] }; }
// clang-format on

struct Widened
{
    Double2 low, high;
};

inline Widened widen (Float4 v) noexcept
{
    return { { v[0], v[1] }, { v[2], v[3] } };
}

inline Float4 smoothTowards (Float4 smoothed, Float4 latest, float keep) noexcept
{
    for (int k = 0; k < 4; ++k)
        smoothed.lane[k] = std::isfinite (smoothed.lane[k]) ? (1.0f - keep) * latest.lane[k] + keep * smoothed.lane[k]
                                                            : latest.lane[k];
    return smoothed;
}
#endif

inline Float4 splat (float v) noexcept
{
    return Float4{ v, v, v, v };
}

inline Float4 load4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store4 (float* p, Float4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Calls group(i, count) for every group of four consecutive samples in [0, length), first i
// and size count: 4, except for a last, partial group. The loaders below give the group's
// values and zeros in a partial group's missing lanes: every quantity summed here is zero for
// samples that are zero throughout, so the missing lanes add nothing.
template <typename Group>
inline void forEachGroupOfFour (int length, Group&& group) noexcept
{
    int i = 0;
    for (; i + 4 <= length; i += 4)
        group (i, 4);
    if (i < length)
        group (i, length - i);
}

// The group's values from p, which points at the group's first sample.
inline Float4 loadGroup (const float* p, int count) noexcept
{
    if (count >= 4)
        return load4 (p);
    return Float4{ p[0], count > 1 ? p[1] : 0.0f, count > 2 ? p[2] : 0.0f, 0.0f };
}

// Two samples of an array of (left, right) pairs; p points at the first pair, `samples` says
// how many of the two exist.
inline Float4 loadPairs (const float* p, int samples) noexcept
{
    if (samples >= 2)
        return load4 (p);
    return samples == 1 ? Float4{ p[0], p[1], 0.0f, 0.0f } : Float4{};
}

// One per-block sum kept as four partial sums, one per lane, in two double-precision pairs.
// The per-sample passes sum a chunk of the block four samples at a time in single-precision
// lanes (each lane a short dependency chain of its own, at most 64 values long, so its rounding
// stays within a few parts in a million) and add each chunk's lanes here; the lanes are added
// at the end of the block.
struct PartialSums
{
    Double2 low{}, high{};

    // Adds a chunk's four lanes.
    void add (Float4 chunk) noexcept
    {
        const Widened v = widen (chunk);
        low += v.low;
        high += v.high;
    }

    double total() const noexcept { return (low[0] + low[1]) + (high[0] + high[1]); }
};

// A running maximum per lane. The lanes never hold NaN (like std::max, maxOf keeps the running
// value when the new one is NaN), so the largest lane is the block's maximum in any order.
struct PartialMaxima
{
    Float4 running{};

    void add (Float4 v) noexcept { running = maxOf (running, v); }

    float maximum() const noexcept
    {
        return std::max (std::max (running[0], running[1]), std::max (running[2], running[3]));
    }
};

} // namespace merlox::lanes
