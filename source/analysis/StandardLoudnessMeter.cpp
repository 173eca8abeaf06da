#include "StandardLoudnessMeter.h"

#include "SampleRateRange.h"
#include "VectorLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
#endif

namespace merlox
{
namespace
{
using namespace lanes;

constexpr double kPi = 3.14159265358979323846;
constexpr double kLoudnessOffset = -0.691;
constexpr double kAbsoluteGateLufs = -70.0;
// The relative gates as energy ratios: -10 LU for the integrated loudness, -20 LU for the range.
constexpr double kIntegratedRelativeGate = 0.1;
constexpr double kRangeRelativeGate = 0.01;
constexpr double kRangeLowPercentile = 0.10;
constexpr double kRangeHighPercentile = 0.95;
// Windows in 100 ms steps.
constexpr int kMomentarySteps = 4;
constexpr int kShortTermSteps = 30;

double loudnessOf (double meanSquare) noexcept
{
    return meanSquare > 0.0 ? kLoudnessOffset + 10.0 * std::log10 (meanSquare) : StandardLoudnessReading::unmeasured;
}

double decibelsOf (float amplitude) noexcept
{
    return amplitude > 0.0f ? 20.0 * std::log10 ((double) amplitude) : StandardLoudnessReading::unmeasured;
}

//==================================================================================================
// K-weighting

struct Section
{
    double b0, b1, b2, a1, a2; // a0 = 1
};

// The two stages as the standard gives them for 48 kHz: the pre-filter (a high shelf) and the
// RLB high-pass.
constexpr double kStandardRate = 48000.0;
constexpr Section kStandardShelf{ 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                  0.73248077421585 };
constexpr Section kStandardHighPass{ 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

// Below this rate the shelf's centre (1.68 kHz) comes too close to the Nyquist frequency.
constexpr double kLowestDesignRate = 8000.0;

// An analogue second-order section
//     H(s) = (high s^2 + band (w0 / q) s + low w0^2) / (s^2 + (w0 / q) s + w0^2),  w0 = 2 pi centreHz,
// whose gains are those at 0 Hz (low), at w0 (band, relative to the poles' q) and towards
// infinity (high). Five parameters for the five coefficients of a biquad: the bilinear transform
// prewarped at w0 maps one to the other and back exactly. Both K-weighting stages are of this
// form (the shelf with low = 1; the high-pass with low = band = 0), so the stages at any rate
// are the analogue sections behind the standard's 48 kHz coefficients, transformed again at that
// rate: the same gains, q and centre frequencies (1681.97 Hz and 38.135 Hz), and a magnitude
// response that matches the 48 kHz filter's up to the frequency warping near Nyquist.
struct AnalogueSection
{
    double low, band, high, centreHz, q;
};

// With K = tan(pi centreHz / rate) and a0 = 1 + K / q + K^2, the transform gives
//     b0 = (high + band K / q + low K^2) / a0,  b1 = 2 (low K^2 - high) / a0,
//     b2 = (high - band K / q + low K^2) / a0,  a1 = 2 (K^2 - 1) / a0,  a2 = (1 - K / q + K^2) / a0,
// so that 1 + a1 + a2 = 4 K^2 / a0, 1 - a1 + a2 = 4 / a0 and 1 - a2 = 2 (K / q) / a0, from which
// K, q and a0 follow, and then the three gains from b0 + b1 + b2, b0 - b1 + b2 and b0 - b2.
AnalogueSection analogueSectionOf (const Section& s, double rate) noexcept
{
    const double sum = 1.0 + s.a1 + s.a2;
    const double alternating = 1.0 - s.a1 + s.a2;
    const double k = std::sqrt (sum / alternating);
    const double kOverQ = 2.0 * (1.0 - s.a2) / alternating;
    return { (s.b0 + s.b1 + s.b2) / sum, (s.b0 - s.b2) / (1.0 - s.a2), (s.b0 - s.b1 + s.b2) / alternating,
             rate / kPi * std::atan (k), k / kOverQ };
}

Section bilinear (const AnalogueSection& a, double rate) noexcept
{
    const double k = std::tan (kPi * a.centreHz / rate);
    const double kOverQ = k / a.q;
    const double kk = k * k;
    const double a0 = 1.0 + kOverQ + kk;
    return { (a.high + a.band * kOverQ + a.low * kk) / a0, 2.0 * (a.low * kk - a.high) / a0,
             (a.high - a.band * kOverQ + a.low * kk) / a0, 2.0 * (kk - 1.0) / a0, (1.0 - kOverQ + kk) / a0 };
}

Section designStage (const Section& standard, double rate) noexcept
{
    if (rate == kStandardRate)
        return standard;
    return bilinear (analogueSectionOf (standard, kStandardRate), std::max (rate, kLowestDesignRate));
}

// Both stages of both channels in direct form I, double precision, channel c in lane c. The
// feedback coefficients are kept negated so that each output is one sum of products; its last
// term, the previous output's, is the only one on the recursion's critical path.
struct KWeighting
{
    Double2 b0, b1, b2, na1, na2; // the shelf
    Double2 c0, c1, c2, nd1, nd2; // the high-pass

    static KWeighting design (double rate) noexcept
    {
        const Section s = designStage (kStandardShelf, rate);
        const Section h = designStage (kStandardHighPass, rate);
        const auto both = [] (double v) { return Double2{ v, v }; };
        return { both (s.b0), both (s.b1), both (s.b2), both (-s.a1), both (-s.a2),
                 both (h.b0), both (h.b1), both (h.b2), both (-h.a1), both (-h.a2) };
    }
};

// The filters' memory per channel: inputs, shelf outputs and high-pass outputs, one and two
// samples back.
struct KWeightingMemory
{
    std::array<std::array<double, 2>, 6> lanes{}; // [x1, x2, y1, y2, z1, z2][channel]

    void clearChannel (int channel) noexcept
    {
        for (auto& v : lanes)
            v[(size_t) channel] = 0.0;
    }
};

// Sum over `count` frames of the K-weighted squares of both channels (left + right, weight 1 each).
// A mono bus runs with silence in the second lane, which then adds nothing.
template <bool stereo>
double kWeightedEnergy (const float* left, const float* right, int count, const KWeighting& f,
                        KWeightingMemory& memory) noexcept
{
    const auto load = [&memory] (int which)
    {
        const auto& v = memory.lanes[(size_t) which];
        return Double2{ v[0], v[1] };
    };
    Double2 x1 = load (0), x2 = load (1), y1 = load (2), y2 = load (3), z1 = load (4), z2 = load (5);
    Double2 energy{};
    for (int i = 0; i < count; ++i)
    {
        const Double2 x{ (double) left[i], stereo ? (double) right[i] : 0.0 };
        const Double2 y = f.b0 * x + f.b1 * x1 + f.b2 * x2 + f.na2 * y2 + f.na1 * y1;
        const Double2 z = f.c0 * y + f.c1 * y1 + f.c2 * y2 + f.nd2 * z2 + f.nd1 * z1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
        energy += z * z;
    }
    const std::array<Double2, 6> updated{ x1, x2, y1, y2, z1, z2 };
    for (size_t which = 0; which < updated.size(); ++which)
        memory.lanes[which] = { updated[which][0], updated[which][1] };
    return energy[0] + energy[1];
}

//==================================================================================================
// True peak

// The interpolating filter of the standard for four times oversampling, as its four phases of
// twelve taps: phase p, applied to x[n - 11] .. x[n] (tap k on x[n - k]), gives the signal at
// (p + 1/2) / 4 of a sample after x[n - 6].
constexpr int kTapsPerPhase = 12;
constexpr int kHistory = kTapsPerPhase - 1;
constexpr float kInterpolatorPhases[4][kTapsPerPhase] = {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
      0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
      0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
      0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
      0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f },
};

// Phases 3 and 2 are phases 0 and 1 reversed, so with u_m = x[n - m] + x[n - 11 + m] and
// v_m = x[n - m] - x[n - 11 + m] (m = 0..5) a mirror pair's two values are
//     y0 + y3 = sum of (h0[m] + h0[11 - m]) u_m,   y0 - y3 = sum of (h0[m] - h0[11 - m]) v_m,
// and since max(|a + b|, |a - b|) = |a| + |b|, the larger magnitude of the pair is half the sum
// of those two magnitudes. Four times oversampling then takes 24 multiplications per sample
// instead of 48; the halves are folded into the coefficients.
constexpr int kMirrorTaps = kTapsPerPhase / 2;

struct Interpolator
{
    bool interpolates = true;
    // Per mirror pair (phases 0 and 3, phases 1 and 2): halved sums and differences of mirrored taps.
    float sums[2][kMirrorTaps]{}, differences[2][kMirrorTaps]{};
    Float4 splatSums[2][kMirrorTaps]{}, splatDifferences[2][kMirrorTaps]{};

    // Four values per sample below 176.4 kHz; above, the samples themselves (their rate is
    // already four times 44.1 kHz). At 88.2 and 96 kHz this is finer than the two values per
    // sample the standard asks for there, and in the mirror-pair form it costs what two
    // phases computed directly would.
    static Interpolator design (double rate) noexcept
    {
        Interpolator f;
        f.interpolates = rate < 176400.0;
        for (int pair = 0; pair < 2; ++pair)
            for (int m = 0; m < kMirrorTaps; ++m)
            {
                const float* h = kInterpolatorPhases[pair];
                f.sums[pair][m] = 0.5f * (h[m] + h[kHistory - m]);
                f.differences[pair][m] = 0.5f * (h[m] - h[kHistory - m]);
                f.splatSums[pair][m] = splat (f.sums[pair][m]);
                f.splatDifferences[pair][m] = splat (f.differences[pair][m]);
            }
        return f;
    }
};

// The largest magnitude among the interpolated values of `count` input samples. x[kHistory + j]
// is the j-th of them; each phase's value for it is a dot product with it and the eleven samples
// before it. Four consecutive samples are interpolated at once, one in each lane, from unaligned
// loads of the contiguous input; a last partial group goes through the same arithmetic in single
// lanes, in the same order, so every value is the same however the blocks are cut.
template <typename Value, typename Load, typename Magnitude, typename SampleMaximum, typename Maximum>
void fourTimes (const float* x, int j, const Value (&sums)[2][kMirrorTaps], const Value (&differences)[2][kMirrorTaps],
                Load load, Magnitude magnitude, SampleMaximum sampleMaximum, Maximum maximum) noexcept
{
    const float* newest = x + kHistory + j;
    sampleMaximum (magnitude (load (newest)));
    Value s0{}, d0{}, s1{}, d1{};
    for (int m = 0; m < kMirrorTaps; ++m)
    {
        const Value a = load (newest - m);
        const Value b = load (newest - kHistory + m);
        const Value u = a + b;
        const Value v = a - b;
        s0 = s0 + sums[0][m] * u;
        d0 = d0 + differences[0][m] * v;
        s1 = s1 + sums[1][m] * u;
        d1 = d1 + differences[1][m] * v;
    }
    maximum (magnitude (s0) + magnitude (d0));
    maximum (magnitude (s1) + magnitude (d1));
}

// The largest magnitude of a stretch of samples, and whether every sample is finite (x - x is zero
// exactly when x is finite, so the lanes' sums are zero exactly when every sample was).
struct SampleScan
{
    float peak = 0.0f;
    bool finite = true;
};

SampleScan scanSamples (const float* samples, int count) noexcept
{
    PartialMaxima peak;
    Float4 differences{};
    forEachGroupOfFour (count,
                        [&] (int i, int n)
                        {
                            const Float4 v = loadGroup (samples + i, n);
                            peak.add (absOf (v));
                            differences = differences + (v - v);
                        });
    const float sum = (differences[0] + differences[1]) + (differences[2] + differences[3]);
    return { peak.maximum(), sum == 0.0f };
}

// The largest magnitudes of a stretch of samples and of the values interpolated between them.
struct Peaks
{
    float sample = 0.0f;
    float interpolated = 0.0f;
};

Peaks interpolatedPeaks (const float* x, int count, const Interpolator& f) noexcept
{
    PartialMaxima samples, values;
    Peaks tail;
    const auto addSample = [&samples] (Float4 v) { samples.add (v); };
    const auto addValue = [&values] (Float4 v) { values.add (v); };
    const auto addTailSample = [&tail] (float v) { tail.sample = std::max (tail.sample, v); };
    const auto addTailValue = [&tail] (float v) { tail.interpolated = std::max (tail.interpolated, v); };
    const auto loadScalar = [] (const float* p) { return *p; };
    const auto magnitudeScalar = [] (float v) { return std::abs (v); };
    const auto magnitudeVector = [] (Float4 v) { return absOf (v); };

    int j = 0;
    for (; j + 4 <= count; j += 4)
        fourTimes (x, j, f.splatSums, f.splatDifferences, load4, magnitudeVector, addSample, addValue);
    for (; j < count; ++j)
        fourTimes (x, j, f.sums, f.differences, loadScalar, magnitudeScalar, addTailSample, addTailValue);
    return { std::max (samples.maximum(), tail.sample), std::max (values.maximum(), tail.interpolated) };
}

// A stretch of one channel through the interpolator. `history` holds the channel's last kHistory
// samples from before the stretch and is brought up to date. The stretch's first samples (three
// groups of four) are interpolated from a short copy that joins them to the history; the rest
// straight from the stretch, whose own earlier samples then serve as the history.
constexpr int kJoined = 12;

Peaks channelPeaks (const float* samples, int count, float* history, const Interpolator& f) noexcept
{
    if (!f.interpolates)
        return { scanSamples (samples, count).peak, 0.0f };

    float joined[kHistory + kJoined];
    const int head = std::min (count, kJoined);
    std::memcpy (joined, history, sizeof (float) * kHistory);
    std::memcpy (joined + kHistory, samples, sizeof (float) * (size_t) head);
    Peaks peaks = interpolatedPeaks (joined, head, f);
    if (count > kJoined)
    {
        const Peaks rest = interpolatedPeaks (samples + kJoined - kHistory, count - kJoined, f);
        peaks = { std::max (peaks.sample, rest.sample), std::max (peaks.interpolated, rest.interpolated) };
    }

    std::memcpy (history, count >= kHistory ? samples + count - kHistory : joined + count, sizeof (float) * kHistory);
    return peaks;
}

//==================================================================================================
// Gating over the whole programme in fixed memory

// Loudness values (of gating blocks, or of short-term windows) above the absolute gate, counted in
// bins of 1/128 LU from -70 LUFS up to +58 LUFS; anything louder is counted in the top bin (a
// level that float audio reaches only far beyond full scale). Each bin keeps the exact sum of
// its values' energies (mean squares) and their count. Two Fenwick trees over the bins, ordered
// from the loudest, give the energy and the count of every bin from the loudest down to any bin
// in O(log n), for an update as for a query, so the gates can be recomputed at every 100 ms step
// of a programme of any length.
//
// Error bounds:
// - Sums of energies are exact (up to double rounding): a value's bin only decides which side
//   of a gate it falls on. A relative gate is exact for every value outside the bin that holds
//   the gate's threshold; that bin is taken whole, in or out, by comparing the mean energy of its
//   values with the threshold. So the result is exactly that of the gate with its threshold
//   moved by less than one bin (1/128 LU = 0.0078 LU). For the integrated loudness this changes
//   the reading only when that bin holds values on both sides of the threshold: if those are a
//   share x of the blocks gated in, the reading moves by at most 10 log10 ((1 + x) / (1 + x / 10))
//   LU (the blocks in question lie 10 LU below the absolute-gated mean, which the gated-in mean
//   is at or above), which is 0.01 LU or less for x up to 0.26 %: a programme would need a
//   noticeable part of its length within 1/128 LU of that one level. The range's relative gate
//   likewise counts or leaves out the values of that one bin.
// - A percentile is reported as the centre of the bin that holds it: at most half a bin
//   (0.0039 LU) from the value, so the loudness range (the difference of two percentiles) is
//   within one bin width, 0.0078 LU.
class GatedHistogram
{
public:
    static constexpr int kBinsPerLu = 128;
    static constexpr int kBins = 16384; // a power of two, for the tree's search
    static constexpr double kLowestLufs = kAbsoluteGateLufs;

    struct Sums
    {
        double energy = 0.0;
        int64_t count = 0;
    };

    void allocate()
    {
        treeEnergy.assign ((size_t) kBins + 1, 0.0);
        treeCount.assign ((size_t) kBins + 1, 0);
        binEnergy.assign ((size_t) kBins, 0.0);
        binCount.assign ((size_t) kBins, 0);
        total = {};
        touched = false;
    }

    void clear() noexcept
    {
        if (!touched)
            return;
        std::fill (treeEnergy.begin(), treeEnergy.end(), 0.0);
        std::fill (treeCount.begin(), treeCount.end(), 0);
        std::fill (binEnergy.begin(), binEnergy.end(), 0.0);
        std::fill (binCount.begin(), binCount.end(), 0);
        total = {};
        touched = false;
    }

    // A value whose loudness is above the absolute gate.
    void add (double energy, double loudness) noexcept
    {
        const int bin = binOf (loudness);
        binEnergy[(size_t) bin] += energy;
        ++binCount[(size_t) bin];
        for (int node = positionOf (bin); node <= kBins; node += node & -node)
        {
            treeEnergy[(size_t) node] += energy;
            ++treeCount[(size_t) node];
        }
        total.energy += energy;
        ++total.count;
        touched = true;
    }

    const Sums& all() const noexcept { return total; }

    // Takes every value of `other` as well. Bins, counts and tree nodes add up one by one: a
    // node's sums are linear in the values below it.
    void addAll (const GatedHistogram& other) noexcept
    {
        if (!other.touched || treeEnergy.size() != other.treeEnergy.size())
            return;
        for (size_t k = 0; k < treeEnergy.size(); ++k)
        {
            treeEnergy[k] += other.treeEnergy[k];
            treeCount[k] += other.treeCount[k];
        }
        for (size_t k = 0; k < binEnergy.size(); ++k)
        {
            binEnergy[k] += other.binEnergy[k];
            binCount[k] += other.binCount[k];
        }
        total.energy += other.total.energy;
        total.count += other.total.count;
        touched = true;
    }

    // The values above the threshold (an energy and its loudness), the bin that holds the
    // threshold counted whole when the mean of its values is above it.
    Sums above (double thresholdEnergy, double thresholdLoudness) const noexcept
    {
        if (!(thresholdLoudness >= kLowestLufs))
            return total;
        const int bin = binOf (thresholdLoudness);
        Sums sums = loudestBins (kBins - 1 - bin);
        const auto count = binCount[(size_t) bin];
        if (count > 0 && binEnergy[(size_t) bin] > thresholdEnergy * (double) count)
        {
            sums.energy += binEnergy[(size_t) bin];
            sums.count += count;
        }
        return sums;
    }

    // The centre of the bin that holds the value of the given rank, counted from the loudest (0).
    double loudnessFromTop (int64_t rank) const noexcept
    {
        int node = 0;
        for (int step = kBins; step > 0; step /= 2)
        {
            if (node + step <= kBins && treeCount[(size_t) (node + step)] <= rank)
            {
                node += step;
                rank -= treeCount[(size_t) node];
            }
        }
        const int bin = kBins - 1 - node; // the value is at tree position node + 1
        return kLowestLufs + (bin + 0.5) / kBinsPerLu;
    }

private:
    static int binOf (double loudness) noexcept
    {
        const double bin = std::floor ((loudness - kLowestLufs) * kBinsPerLu);
        return (int) std::clamp (bin, 0.0, (double) (kBins - 1));
    }

    // Tree positions run from 1 (the loudest bin) to kBins (the quietest).
    static int positionOf (int bin) noexcept { return kBins - bin; }

    // The sums of the `bins` loudest bins.
    Sums loudestBins (int bins) const noexcept
    {
        Sums sums;
        for (int node = bins; node > 0; node -= node & -node)
        {
            sums.energy += treeEnergy[(size_t) node];
            sums.count += treeCount[(size_t) node];
        }
        return sums;
    }

    std::vector<double> treeEnergy;
    std::vector<int64_t> treeCount;
    std::vector<double> binEnergy;
    std::vector<int64_t> binCount;
    Sums total;
    bool touched = false;
};

// Subnormal numbers are flushed to zero while the meter runs: the recursive filters' memory
// decays through the subnormal range after the music stops, where arithmetic is many times
// slower on many processors. Setting the control register is an ordinary instruction, not a
// call into the system; the caller's setting comes back at the end.
class SubnormalsFlushed
{
public:
#if defined(__SSE__) || defined(_M_X64)
    SubnormalsFlushed() noexcept
        : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040u); // flush to zero, denormals are zero
    }
    ~SubnormalsFlushed()
    {
        _mm_setcsr (saved);
    }

private:
    unsigned int saved;
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
    SubnormalsFlushed() noexcept
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved | (uint64_t{ 1 } << 24)));
    }
    ~SubnormalsFlushed()
    {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
    }

private:
    uint64_t saved;
#endif
};
} // namespace

//==================================================================================================

struct StandardLoudnessMeter::State
{
    double sampleRate = 0.0; // 0 until prepared
    int samplesPerStep = 1;
    KWeighting kWeighting{};
    Interpolator interpolator{};

    // Filter and interpolator memory.
    KWeightingMemory filterMemory;
    std::array<std::array<float, kHistory>, 2> interpolatorHistory{};
    int channelsInUse = 0;

    // The energies of the last 30 steps of 100 ms, oldest overwritten first, and of the step
    // under way.
    std::array<double, kShortTermSteps> stepEnergies{};
    int nextStep = 0;
    int64_t completedSteps = 0;
    double runningEnergy = 0.0;
    int runningSamples = 0;

    int64_t measuredSamples = 0;
    float samplePeak = 0.0f;
    float truePeak = 0.0f;
    float stepTruePeak = 0.0f; // of the step under way
    GatedHistogram gatingBlocks, shortTermValues;
    StandardLoudnessReading reading;
    bool measuredSinceReset = true;

    void restartFilters() noexcept
    {
        filterMemory = {};
        interpolatorHistory = {};
    }

    void clear() noexcept
    {
        restartFilters();
        stepEnergies.fill (0.0);
        nextStep = 0;
        completedSteps = 0;
        runningEnergy = 0.0;
        runningSamples = 0;
        measuredSamples = 0;
        samplePeak = truePeak = stepTruePeak = 0.0f;
        gatingBlocks.clear();
        shortTermValues.clear();
        reading = {};
        measuredSinceReset = false;
    }

    double stepsEnergy (int steps) const noexcept
    {
        double sum = 0.0;
        for (int k = 1; k <= steps; ++k)
            sum += stepEnergies[(size_t) ((nextStep - k + kShortTermSteps) % kShortTermSteps)];
        return sum / ((double) steps * samplesPerStep);
    }

    void completeStep() noexcept
    {
        stepEnergies[(size_t) nextStep] = runningEnergy;
        nextStep = (nextStep + 1) % kShortTermSteps;
        ++completedSteps;
        runningEnergy = 0.0;
        runningSamples = 0;
        reading.truePeakDbtp = decibelsOf (stepTruePeak);
        stepTruePeak = 0.0f;

        // Windows not yet full count the missing audio as silence.
        const double momentary = stepsEnergy (kMomentarySteps);
        const double shortTerm = stepsEnergy (kShortTermSteps);
        reading.momentaryLufs = loudnessOf (momentary);
        reading.shortTermLufs = loudnessOf (shortTerm);
        reading.momentaryMaxLufs = std::max (reading.momentaryMaxLufs, reading.momentaryLufs);
        reading.shortTermMaxLufs = std::max (reading.shortTermMaxLufs, reading.shortTermLufs);

        // Gating blocks of 400 ms every 100 ms, and short-term values every 100 ms, from the first
        // full window on.
        if (completedSteps >= kMomentarySteps && reading.momentaryLufs > kAbsoluteGateLufs)
            gatingBlocks.add (momentary, reading.momentaryLufs);
        if (completedSteps >= kShortTermSteps && reading.shortTermLufs > kAbsoluteGateLufs)
            shortTermValues.add (shortTerm, reading.shortTermLufs);

        reading.integratedLufs = integratedLoudness();
        updateLoudnessRange();
    }

    double integratedLoudness() const noexcept
    {
        const auto& all = gatingBlocks.all();
        if (all.count == 0)
            return StandardLoudnessReading::unmeasured;
        const double threshold = kIntegratedRelativeGate * all.energy / (double) all.count;
        const auto gated = gatingBlocks.above (threshold, loudnessOf (threshold));
        return loudnessOf (gated.energy / (double) gated.count);
    }

    // Tech 3342: the 10th to the 95th percentile of the short-term values that pass both gates,
    // the percentiles taken as the values at the rounded ranks (n - 1) p of the n sorted values.
    void updateLoudnessRange() noexcept
    {
        const auto& all = shortTermValues.all();
        if (all.count == 0)
            return;
        const double threshold = kRangeRelativeGate * all.energy / (double) all.count;
        const int64_t n = shortTermValues.above (threshold, loudnessOf (threshold)).count;
        const auto percentile = [this, n] (double p)
        { return shortTermValues.loudnessFromTop (n - 1 - (int64_t) std::llround ((double) (n - 1) * p)); };
        reading.loudnessRangeLowLufs = percentile (kRangeLowPercentile);
        reading.loudnessRangeHighLufs = percentile (kRangeHighPercentile);
        reading.loudnessRangeLu = reading.loudnessRangeHighLufs - reading.loudnessRangeLowLufs;
    }
};

StandardLoudnessMeter::StandardLoudnessMeter()
    : state (std::make_unique<State>())
{
}

StandardLoudnessMeter::~StandardLoudnessMeter() = default;

void StandardLoudnessMeter::prepare (double sampleRate)
{
    auto& s = *state;
    s.sampleRate = sampleRate >= 1000.0 && sampleRate <= kHighestSampleRate ? sampleRate : kStandardRate;
    s.samplesPerStep = std::max (1, (int) std::lround (s.sampleRate / 10.0));
    s.kWeighting = KWeighting::design (s.sampleRate);
    s.interpolator = Interpolator::design (s.sampleRate);
    s.gatingBlocks.allocate();
    s.shortTermValues.allocate();
    s.channelsInUse = 0;
    s.measuredSinceReset = true;
    resetRequested.store (false);
    reset();
}

void StandardLoudnessMeter::reset() noexcept
{
    auto& s = *state;
    if (!s.measuredSinceReset)
        return;
    s.clear();
    published.writeSlot() = s.reading;
    published.publish();
    if (stepListener != nullptr)
        stepListener->meterReset();
}

void StandardLoudnessMeter::setStepListener (StepListener* listener) noexcept
{
    stepListener = listener;
}

void StandardLoudnessMeter::requestReset() noexcept
{
    resetRequested.store (true, std::memory_order_release);
}

// A block that holds a sample that is not finite (NaN or infinity) is dropped whole: it adds no
// energy, no peak and no time, and the filters and the interpolator restart from silence, since
// their memory would otherwise carry the non-finite value into every later block.
void StandardLoudnessMeter::applyRequestedReset() noexcept
{
    if (resetRequested.load (std::memory_order_relaxed) && resetRequested.exchange (false, std::memory_order_acquire))
        reset();
}

void StandardLoudnessMeter::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    applyRequestedReset();

    auto& s = *state;
    const int used = std::min (numChannels, 2);
    if (s.sampleRate <= 0.0 || channels == nullptr || used <= 0 || numSamples <= 0)
        return;
    for (int c = 0; c < used; ++c)
        if (channels[c] == nullptr)
            return;

    const SubnormalsFlushed flushed;
    // The second channel's memory belongs to audio from before a change of layout.
    if (used != s.channelsInUse)
    {
        s.filterMemory.clearChannel (1);
        s.interpolatorHistory[1] = {};
        s.channelsInUse = used;
    }

    bool finite = true;
    for (int c = 0; c < used; ++c)
        finite = finite && scanSamples (channels[c], numSamples).finite;
    if (!finite)
    {
        s.restartFilters();
        s.measuredSinceReset = true;
        return;
    }

    // The block in stretches that end where a 100 ms step ends.
    const float* left = channels[0];
    const float* right = used == 2 ? channels[1] : nullptr;
    for (int i = 0; i < numSamples;)
    {
        const int count = std::min (numSamples - i, s.samplesPerStep - s.runningSamples);
        for (int c = 0; c < used; ++c)
        {
            const auto peaks =
                channelPeaks (channels[c] + i, count, s.interpolatorHistory[(size_t) c].data(), s.interpolator);
            s.samplePeak = std::max (s.samplePeak, peaks.sample);
            // The true peak is never below the sample peak (the interpolator's phases do not pass
            // through the samples themselves). Far beyond full scale the interpolation may overflow
            // single precision; the reading stays finite.
            const float truePeak =
                std::min (std::max (peaks.sample, peaks.interpolated), std::numeric_limits<float>::max());
            s.stepTruePeak = std::max (s.stepTruePeak, truePeak);
            s.truePeak = std::max (s.truePeak, truePeak);
        }
        s.runningEnergy += right != nullptr
                               ? kWeightedEnergy<true> (left + i, right + i, count, s.kWeighting, s.filterMemory)
                               : kWeightedEnergy<false> (left + i, nullptr, count, s.kWeighting, s.filterMemory);
        s.runningSamples += count;
        i += count;
        if (s.runningSamples == s.samplesPerStep)
        {
            s.completeStep();
            if (stepListener != nullptr)
                stepListener->stepCompleted (s.reading);
        }
    }

    s.measuredSamples += numSamples;
    s.measuredSinceReset = true;
    s.reading.samplePeakMaxDbfs = decibelsOf (s.samplePeak);
    s.reading.truePeakMaxDbtp = decibelsOf (s.truePeak);
    s.reading.measuredSeconds = (double) s.measuredSamples / s.sampleRate;

    published.writeSlot() = s.reading;
    published.publish();
}

const StandardLoudnessReading& StandardLoudnessMeter::currentReading() const noexcept
{
    return state->reading;
}

StandardLoudnessReading StandardLoudnessMeter::latestReading() noexcept
{
    return published.read();
}

void StandardLoudnessMeter::addProgramme (const StandardLoudnessMeter& other)
{
    auto& s = *state;
    const auto& o = *other.state;
    if (s.sampleRate <= 0.0 || o.sampleRate <= 0.0)
        return;

    // The two programmes meet without a gating block across the join: each keeps the blocks it
    // measured, which is what measuring the files one after the other from silence gives.
    s.gatingBlocks.addAll (o.gatingBlocks);
    s.shortTermValues.addAll (o.shortTermValues);
    s.samplePeak = std::max (s.samplePeak, o.samplePeak);
    s.truePeak = std::max (s.truePeak, o.truePeak);
    s.measuredSamples += (int64_t) std::llround (o.reading.measuredSeconds * s.sampleRate);
    s.measuredSinceReset = true;

    auto& r = s.reading;
    r.momentaryMaxLufs = std::max (r.momentaryMaxLufs, o.reading.momentaryMaxLufs);
    r.shortTermMaxLufs = std::max (r.shortTermMaxLufs, o.reading.shortTermMaxLufs);
    r.integratedLufs = s.integratedLoudness();
    s.updateLoudnessRange();
    r.samplePeakMaxDbfs = decibelsOf (s.samplePeak);
    r.truePeakMaxDbtp = decibelsOf (s.truePeak);
    r.measuredSeconds = (double) s.measuredSamples / s.sampleRate;

    published.writeSlot() = r;
    published.publish();
}

double StandardLoudnessMeter::getSampleRate() const noexcept
{
    return state->sampleRate;
}

} // namespace merlox
