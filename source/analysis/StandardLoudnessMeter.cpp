#include "StandardLoudnessMeter.h"

#include "LoudnessGrid.h"
#include "PeakToLoudness.h"
#include "SampleRateRange.h"
#include "TruePeakInterpolator.h"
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
// Sample scan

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

// One channel's samples for the true-peak interpolator in one contiguous array: the last
// kHistory samples before the stretch under way, then the stretch. Stretches are appended after
// the ones before, and only when the array is full do the last kHistory samples move back to its
// start, so the interpolator reads its history where the samples already are instead of having it
// copied in front of every stretch and back out after it.
class InterpolatorInput
{
public:
    static constexpr int kHistory = TruePeakInterpolator::kHistory;
    static constexpr int kCapacity = 1024; // samples after the history; a 10 ms step at 96 kHz fits

    // Forgets the channel's past: the history reads as silence.
    void clear() noexcept
    {
        std::fill (samples.begin(), samples.begin() + kHistory, 0.0f);
        end = kHistory;
    }

    // The true peak of the next `count` samples of the channel (as TruePeakInterpolator::process
    // gives it), with the caller's largest value so far as the floor.
    TruePeakInterpolator::Peaks peaksOf (const TruePeakInterpolator& interpolator, const float* x, int count,
                                         float floor) noexcept
    {
        TruePeakInterpolator::Peaks peaks;
        for (int start = 0; start < count;)
        {
            if (end == (int) samples.size())
            {
                std::memmove (samples.data(), samples.data() + end - kHistory, sizeof (float) * kHistory);
                end = kHistory;
            }
            const int n = std::min (count - start, (int) samples.size() - end);
            std::memcpy (samples.data() + end, x + start, sizeof (float) * (size_t) n);
            const auto piece =
                interpolator.peaksOf (samples.data() + end - kHistory, n, std::max (floor, peaks.interpolated));
            peaks = { std::max (peaks.sample, piece.sample), std::max (peaks.interpolated, piece.interpolated) };
            end += n;
            start += n;
        }
        return peaks;
    }

private:
    std::array<float, kHistory + kCapacity> samples{};
    int end = kHistory; // one past the newest sample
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
    KWeighting kWeighting{};
    TruePeakInterpolator interpolator;

    // Filter and interpolator memory.
    KWeightingMemory filterMemory;
    std::array<InterpolatorInput, 2> interpolatorInput{};
    int channelsInUse = 0;

    // The last 3 s of 10 ms steps, and the step under way.
    LoudnessGrid grid;
    double runningEnergy = 0.0;
    int runningSamples = 0;
    int samplesInStep = 1;
    float runningTruePeak = 0.0f;

    int64_t measuredSamples = 0;
    float samplePeak = 0.0f;
    float truePeak = 0.0f;
    // The peaks whose decibels the reading holds: the maxima change on few blocks, so their
    // logarithms are taken only when they do.
    float samplePeakInReading = 0.0f;
    float truePeakInReading = 0.0f;
    float gatingStepTruePeak = 0.0f; // of the 100 ms step under way
    GatedHistogram gatingBlocks, shortTermValues;
    StandardLoudnessReading reading;
    bool measuredSinceReset = true;

    void restartFilters() noexcept
    {
        filterMemory = {};
        for (auto& input : interpolatorInput)
            input.clear();
    }

    void clear() noexcept
    {
        restartFilters();
        grid.clear();
        runningEnergy = 0.0;
        runningSamples = 0;
        samplesInStep = grid.samplesInNextStep();
        runningTruePeak = 0.0f;
        measuredSamples = 0;
        samplePeak = truePeak = gatingStepTruePeak = 0.0f;
        gatingBlocks.clear();
        shortTermValues.clear();
        reading = {};
        samplePeakInReading = truePeakInReading = 0.0f; // whose decibels read unmeasured
        measuredSinceReset = false;
    }

    // Every 10 ms: the momentary and short-term loudness, their maxima, the true peak of the last
    // 3 s and PSR; every tenth step (100 ms) also a gating block of 400 ms, a short-term value for
    // the range, the integrated loudness and the range.
    void completeStep() noexcept
    {
        grid.complete (runningEnergy, runningTruePeak);
        gatingStepTruePeak = std::max (gatingStepTruePeak, runningTruePeak);
        runningEnergy = 0.0;
        runningSamples = 0;
        runningTruePeak = 0.0f;
        samplesInStep = grid.samplesInNextStep();

        // Windows not yet full count the missing audio as silence.
        const double momentary = grid.meanSquare (LoudnessGrid::kMomentarySteps);
        const double shortTerm = grid.meanSquare (LoudnessGrid::kShortTermSteps);
        reading.momentaryLufs = loudnessOf (momentary);
        reading.shortTermLufs = loudnessOf (shortTerm);
        reading.momentaryMaxLufs = std::max (reading.momentaryMaxLufs, reading.momentaryLufs);
        reading.shortTermMaxLufs = std::max (reading.shortTermMaxLufs, reading.shortTermLufs);
        reading.truePeakLast3sDbtp = decibelsOf (grid.truePeak (LoudnessGrid::kShortTermSteps));
        reading.psrLu = peakToLoudnessRatio (reading.truePeakLast3sDbtp, reading.shortTermLufs);
        if (grid.completedSteps() >= LoudnessGrid::kShortTermSteps && reading.shortTermLufs > kAbsoluteGateLufs)
            reading.psrMinLu = lowestRatio (reading.psrMinLu, reading.psrLu);

        const int64_t completed = grid.completedSteps();
        if (completed % LoudnessGrid::kStepsPerGatingStep != 0)
            return;
        reading.truePeakDbtp = decibelsOf (gatingStepTruePeak);
        gatingStepTruePeak = 0.0f;
        // Gating blocks of 400 ms every 100 ms, and short-term values every 100 ms, from the first
        // full window on.
        if (completed >= LoudnessGrid::kMomentarySteps && reading.momentaryLufs > kAbsoluteGateLufs)
            gatingBlocks.add (momentary, reading.momentaryLufs);
        if (completed >= LoudnessGrid::kShortTermSteps && reading.shortTermLufs > kAbsoluteGateLufs)
            shortTermValues.add (shortTerm, reading.shortTermLufs);

        reading.integratedLufs = integratedLoudness();
        updateLoudnessRange();
    }

    // The maxima of the sample and the true peak in decibels, and PLR with them.
    void updatePeakMaxima() noexcept
    {
        if (samplePeak != samplePeakInReading)
        {
            reading.samplePeakMaxDbfs = decibelsOf (samplePeak);
            samplePeakInReading = samplePeak;
        }
        if (truePeak != truePeakInReading)
        {
            reading.truePeakMaxDbtp = decibelsOf (truePeak);
            truePeakInReading = truePeak;
        }
        reading.plrLu = peakToLoudnessRatio (reading.truePeakMaxDbtp, reading.integratedLufs);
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
    s.kWeighting = KWeighting::design (s.sampleRate);
    s.grid.prepare (s.sampleRate);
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
        s.interpolatorInput[1].clear();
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

    // The block in stretches that end where a 10 ms step ends.
    const float* left = channels[0];
    const float* right = used == 2 ? channels[1] : nullptr;
    for (int i = 0; i < numSamples;)
    {
        const int count = std::min (numSamples - i, s.samplesInStep - s.runningSamples);
        for (int c = 0; c < used; ++c)
        {
            const auto peaks =
                s.interpolatorInput[(size_t) c].peaksOf (s.interpolator, channels[c] + i, count, s.runningTruePeak);
            s.samplePeak = std::max (s.samplePeak, peaks.sample);
            // The true peak is never below the sample peak. Far beyond full scale the interpolation
            // may overflow single precision; the reading stays finite.
            const float truePeak =
                std::min (std::max (peaks.sample, peaks.interpolated), std::numeric_limits<float>::max());
            s.runningTruePeak = std::max (s.runningTruePeak, truePeak);
            s.truePeak = std::max (s.truePeak, truePeak);
        }
        s.runningEnergy += right != nullptr
                               ? kWeightedEnergy<true> (left + i, right + i, count, s.kWeighting, s.filterMemory)
                               : kWeightedEnergy<false> (left + i, nullptr, count, s.kWeighting, s.filterMemory);
        s.runningSamples += count;
        i += count;
        if (s.runningSamples == s.samplesInStep)
        {
            s.completeStep();
            // The listener hears of every 100 ms step (every tenth of the 10 ms grid).
            if (stepListener != nullptr && s.grid.completedSteps() % LoudnessGrid::kStepsPerGatingStep == 0)
                stepListener->stepCompleted (s.reading);
        }
    }

    s.measuredSamples += numSamples;
    s.measuredSinceReset = true;
    s.updatePeakMaxima();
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
    s.updatePeakMaxima();
    r.psrMinLu = lowestRatio (r.psrMinLu, o.reading.psrMinLu);
    r.measuredSeconds = (double) s.measuredSamples / s.sampleRate;

    published.writeSlot() = r;
    published.publish();
}

double StandardLoudnessMeter::getSampleRate() const noexcept
{
    return state->sampleRate;
}

} // namespace merlox
