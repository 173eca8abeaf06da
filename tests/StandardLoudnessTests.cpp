// The standard loudness meter against the EBU's conformance cases (Tech 3341 and 3342, the cases as
// generated here), against libebur128 (Debian's independent BS.1770 / R 128 meter) on
// the same programmes, against an exact recomputation of its gates over a twelve-hour programme,
// and on resets, non-finite audio and channel layouts.
#include "analysis/StandardLoudnessMeter.h"
#include "analysis/TruePeakInterpolator.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

// GCC says so with macros, Clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define MERLOX_SANITIZED_BUILD 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define MERLOX_SANITIZED_BUILD 1
    #endif
#endif

// Every allocation through operator new in this program is counted, so that a test can tell
// whether the meter allocated while it measured. The sanitizers bring their own allocator.
namespace
{
std::atomic<long> gAllocations{ 0 };
}

#if !defined(MERLOX_SANITIZED_BUILD)
    #if defined(__GNUC__) && !defined(__clang__)
        // GCC pairs the library's inlined new and delete with malloc and free and warns.
        #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
    #endif
void* operator new (std::size_t size)
{
    gAllocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
#endif

namespace
{
using merlox::StandardLoudnessMeter;
using merlox::StandardLoudnessReading;

constexpr double kPi = 3.14159265358979323846;

double gainOf (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

double energyOf (double lufs)
{
    return std::isfinite (lufs) ? std::pow (10.0, (lufs + 0.691) / 10.0) : 0.0;
}

double lufsOf (double energy)
{
    return -0.691 + 10.0 * std::log10 (energy);
}

// One or two channels of audio; a stereo programme with identical channels shares one array.
struct Programme
{
    double rate = 48000.0;
    std::vector<float> left, right;
    bool sameOnBothChannels = false;

    int frames() const { return (int) left.size(); }
    int channels() const { return sameOnBothChannels || !right.empty() ? 2 : 1; }
    const float* channel (int c) const { return c == 0 || sameOnBothChannels ? left.data() : right.data(); }
};

// Feeds the programme in blocks of blockSize and returns the meter's reading at the end.
StandardLoudnessReading measure (StandardLoudnessMeter& meter, const Programme& p, int blockSize)
{
    for (int start = 0; start < p.frames(); start += blockSize)
    {
        const int n = std::min (blockSize, p.frames() - start);
        const float* channels[2] = { p.channel (0) + start, p.channels() == 2 ? p.channel (1) + start : nullptr };
        meter.process (channels, p.channels(), n);
    }
    return meter.currentReading();
}

StandardLoudnessReading measureFresh (const Programme& p, int blockSize)
{
    StandardLoudnessMeter meter;
    meter.prepare (p.rate);
    return measure (meter, p, blockSize);
}

//==================================================================================================
// Signals

struct Segment
{
    double dbfs;
    double seconds;
};

// A sine (the same on both channels) in segments of constant level, phase continuous. The sine
// turns by a rotation from one sample to the next, set back onto its exact value every 4096
// samples.
Programme sineSegments (double rate, double frequency, const std::vector<Segment>& segments)
{
    Programme p;
    p.rate = rate;
    p.sameOnBothChannels = true;
    const double increment = 2.0 * kPi * frequency / rate;
    const double c = std::cos (increment), s = std::sin (increment);
    double x = 1.0, y = 0.0;
    long index = 0, total = 0;
    for (const auto& segment : segments)
        total += std::lround (segment.seconds * rate);
    p.left.reserve ((size_t) total);
    for (const auto& segment : segments)
    {
        const auto n = std::lround (segment.seconds * rate);
        const double amplitude = std::isfinite (segment.dbfs) ? gainOf (segment.dbfs) : 0.0;
        for (long i = 0; i < n; ++i, ++index)
        {
            if (index % 4096 == 0)
            {
                const double phase = std::fmod (increment * (double) index, 2.0 * kPi);
                x = std::cos (phase);
                y = std::sin (phase);
            }
            p.left.push_back ((float) (amplitude * y));
            const double nextX = x * c - y * s;
            y = x * s + y * c;
            x = nextX;
        }
    }
    return p;
}

// A sine at a quarter of the sample rate, 45 degrees from its zero crossings: every sample is
// +-amplitude / sqrt(2) while the waveform between them peaks at the amplitude. It fades in and out
// over 20 ms (raised cosine): a tone switched on at full level is not band-limited, and its
// reconstruction overshoots the switch (by 0.09 dB here).
Programme quarterRateSine (double rate, double amplitude, double seconds)
{
    Programme p;
    p.rate = rate;
    p.sameOnBothChannels = true;
    const auto n = (int) std::lround (seconds * rate);
    const auto fade = (int) std::lround (0.02 * rate);
    for (int i = 0; i < n; ++i)
    {
        const int edge = std::min (i, n - 1 - i);
        const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (kPi * edge / fade);
        p.left.push_back ((float) (gain * amplitude * std::sin (kPi / 4.0 + kPi / 2.0 * (i % 4))));
    }
    return p;
}

// Pink noise (Paul Kellet's filter on uniform white noise) of unit RMS, reproducible from its seed.
std::vector<float> pinkNoise (int frames, uint32_t seed)
{
    std::vector<double> pink ((size_t) frames);
    double b[7] = {};
    for (auto& v : pink)
    {
        seed = seed * 1664525u + 1013904223u;
        const double white = (double) (seed >> 8) / 8388608.0 - 1.0;
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
    }
    const double rms = std::sqrt (std::inner_product (pink.begin(), pink.end(), pink.begin(), 0.0) / frames);
    std::vector<float> out ((size_t) frames);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) (pink[i] / rms);
    return out;
}

// Noise whose level follows the segments (level in dB relative to unit RMS; -inf for silence).
Programme noiseSegments (double rate, int channels, const std::vector<Segment>& segments, uint32_t seed)
{
    Programme p;
    p.rate = rate;
    double total = 0.0;
    for (const auto& s : segments)
        total += s.seconds;
    const int frames = (int) std::lround (total * rate);
    p.left = pinkNoise (frames, seed);
    if (channels == 2)
        p.right = pinkNoise (frames, seed * 7u + 3u);
    int start = 0;
    for (const auto& s : segments)
    {
        const int end = std::min (frames, start + (int) std::lround (s.seconds * rate));
        const auto gain = (float) (std::isfinite (s.dbfs) ? gainOf (s.dbfs) : 0.0);
        for (int i = start; i < end; ++i)
        {
            p.left[(size_t) i] *= gain;
            if (channels == 2)
                p.right[(size_t) i] = 0.6f * p.right[(size_t) i] * gain + 0.4f * p.left[(size_t) i];
        }
        start = end;
    }
    return p;
}

constexpr double kSilence = -std::numeric_limits<double>::infinity();

//==================================================================================================
// Conformance: EBU Tech 3341 (minimum requirements, cases 1 to 5), Tech 3342 (cases 1 to 4) and a
// true-peak signal, each at three rates and in three block sizes. The signals are the cases as
// generated here (tests/conformance/EbuConformanceTests.cpp has every case at five rates): the
// levels and durations below, under the standard's case numbers, were not checked line by line
// against the published tables.

constexpr double kUnspecified = std::numeric_limits<double>::quiet_NaN();

// Expected at the end of the signal; NaN where the case does not say. The range's two ends are the
// levels of the tones that its percentiles fall on.
struct ConformanceCase
{
    const char* name;
    std::vector<Segment> segments; // of a 1 kHz sine, the same on both channels
    double momentary = kUnspecified, shortTerm = kUnspecified, integrated = kUnspecified;
    double range = kUnspecified, rangeLow = kUnspecified, rangeHigh = kUnspecified;
};

const std::vector<ConformanceCase>& conformanceCases()
{
    static const std::vector<ConformanceCase> cases{
        { .name = "3341-1",
          .segments = { { -23.0, 20.0 } },
          .momentary = -23.0,
          .shortTerm = -23.0,
          .integrated = -23.0 },
        { .name = "3341-2",
          .segments = { { -33.0, 20.0 } },
          .momentary = -33.0,
          .shortTerm = -33.0,
          .integrated = -33.0 },
        { .name = "3341-3", .segments = { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, .integrated = -23.0 },
        { .name = "3341-4",
          .segments = { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
          .integrated = -23.0 },
        { .name = "3341-5", .segments = { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, .integrated = -23.0 },
        { .name = "3342-1",
          .segments = { { -20.0, 20.0 }, { -30.0, 20.0 } },
          .range = 10.0,
          .rangeLow = -30.0,
          .rangeHigh = -20.0 },
        { .name = "3342-2",
          .segments = { { -20.0, 20.0 }, { -15.0, 20.0 } },
          .range = 5.0,
          .rangeLow = -20.0,
          .rangeHigh = -15.0 },
        { .name = "3342-3",
          .segments = { { -40.0, 20.0 }, { -20.0, 20.0 } },
          .range = 20.0,
          .rangeLow = -40.0,
          .rangeHigh = -20.0 },
        { .name = "3342-4",
          .segments = { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } },
          .range = 15.0,
          .rangeLow = -35.0,
          .rangeHigh = -20.0 },
    };
    return cases;
}

constexpr double kConformanceRates[] = { 44100.0, 48000.0, 96000.0 };

// The block sizes to cut a signal at this rate into. The sanitizer builds look for memory and
// threading faults, which the rates share, so they cut the other rates into one size only.
std::vector<int> blockSizesAt (double rate)
{
#if defined(MERLOX_SANITIZED_BUILD)
    if (rate != 48000.0)
        return { 512 };
#else
    (void) rate;
#endif
    return { 64, 512, 4096 };
}

// The rates of the loudness cases, each up to 90 s long. The sanitizer builds, where each sample
// through the eight-times interpolator costs many checked memory accesses, measure them at
// 48 kHz alone (in every block size above); the Release suite measures all three here, and
// tests/conformance every case at five rates.
std::vector<double> loudnessCaseRates()
{
#if defined(MERLOX_SANITIZED_BUILD)
    return { 48000.0 };
#else
    return { std::begin (kConformanceRates), std::end (kConformanceRates) };
#endif
}
// Tech 3341 allows +-0.1 LU and Tech 3342 +-1 LU; the meter is held to +-0.1 LU throughout.
constexpr double kConformanceTolerance = 0.1;
// The same audio cut into other blocks may change only the rounding of the energy sums.
constexpr double kBlockSizeTolerance = 1e-9;

void expectSameFigures (const StandardLoudnessReading& a, const StandardLoudnessReading& b, const std::string& what)
{
    const std::pair<const char*, double StandardLoudnessReading::*> figures[] = {
        { "momentary", &StandardLoudnessReading::momentaryLufs },
        { "short-term", &StandardLoudnessReading::shortTermLufs },
        { "integrated", &StandardLoudnessReading::integratedLufs },
        { "range", &StandardLoudnessReading::loudnessRangeLu },
        { "momentary max", &StandardLoudnessReading::momentaryMaxLufs },
        { "short-term max", &StandardLoudnessReading::shortTermMaxLufs },
        { "true peak", &StandardLoudnessReading::truePeakMaxDbtp },
        { "sample peak", &StandardLoudnessReading::samplePeakMaxDbfs },
        { "step true peak", &StandardLoudnessReading::truePeakDbtp },
        { "range low", &StandardLoudnessReading::loudnessRangeLowLufs },
        { "range high", &StandardLoudnessReading::loudnessRangeHighLufs },
        { "seconds", &StandardLoudnessReading::measuredSeconds },
    };
    for (const auto& [name, field] : figures)
    {
        const double x = a.*field, y = b.*field;
        if (std::isfinite (x) || std::isfinite (y))
            EXPECT_NEAR (x, y, kBlockSizeTolerance) << what << ": " << name;
        else
            EXPECT_EQ (x, y) << what << ": " << name;
    }
}

TEST (StandardLoudnessConformance, EbuCasesAtEveryRateAndBlockSize)
{
    std::printf ("%-7s %-28s %8s %8s %8s %8s   (48 kHz; largest deviation at any rate and block size)\n", "case",
                 "expected", "M", "S", "I", "LRA");
    for (const auto& c : conformanceCases())
    {
        double worst = 0.0;
        StandardLoudnessReading at48k;
        for (const double rate : loudnessCaseRates())
        {
            const auto programme = sineSegments (rate, 1000.0, c.segments);
            StandardLoudnessReading first;
            for (const int blockSize : blockSizesAt (rate))
            {
                const auto what = std::string (c.name) + " at " + std::to_string ((int) rate) + " Hz in blocks of "
                                  + std::to_string (blockSize);
                const auto r = measureFresh (programme, blockSize);
                if (blockSize == blockSizesAt (rate).front())
                    first = r;
                else
                    expectSameFigures (r, first, what);
                if (rate == 48000.0 && blockSize == 512)
                    at48k = r;

                const std::pair<double, double> checks[] = {
                    { c.momentary, r.momentaryLufs },       { c.shortTerm, r.shortTermLufs },
                    { c.integrated, r.integratedLufs },     { c.range, r.loudnessRangeLu },
                    { c.rangeLow, r.loudnessRangeLowLufs }, { c.rangeHigh, r.loudnessRangeHighLufs },
                };
                for (const auto& [expected, measured] : checks)
                    if (!std::isnan (expected))
                    {
                        EXPECT_NEAR (measured, expected, kConformanceTolerance) << what;
                        worst = std::max (worst, std::abs (measured - expected));
                    }
            }
        }
        std::string expected;
        const std::pair<const char*, double> named[] = {
            { "M", c.momentary }, { "S", c.shortTerm }, { "I", c.integrated }, { "LRA", c.range }
        };
        for (const auto& [name, value] : named)
            if (!std::isnan (value))
            {
                char text[32];
                std::snprintf (text, sizeof text, "%s%s %.1f", expected.empty() ? "" : " ", name, value);
                expected += text;
            }
        std::printf ("%-7s %-28s %8.3f %8.3f %8.3f %8.3f   %.4f\n", c.name, expected.c_str(), at48k.momentaryLufs,
                     at48k.shortTermLufs, at48k.integratedLufs, at48k.loudnessRangeLu, worst);
    }
}

// A quarter-rate sine at 45 degrees with a 0 dBTP peak (the signal of Tech 3341 case 20 as generated
// here). Tech 3341 allows +0.2 / -0.4 dB on its true-peak cases; the meter is held to +-0.1 dB. The
// sample peak is the sine's amplitude / sqrt(2), -3.01 dBFS.
TEST (StandardLoudnessConformance, TruePeakOfAQuarterRateSineAtEveryRateAndBlockSize)
{
    for (const double rate : kConformanceRates)
    {
        const auto programme = quarterRateSine (rate, 1.0, 1.0);
        StandardLoudnessReading first;
        for (const int blockSize : blockSizesAt (rate))
        {
            const auto what = std::to_string ((int) rate) + " Hz in blocks of " + std::to_string (blockSize);
            const auto r = measureFresh (programme, blockSize);
            EXPECT_NEAR (r.truePeakMaxDbtp, 0.0, 0.1) << what;
            EXPECT_NEAR (r.samplePeakMaxDbfs, -3.0103, 0.001) << what;
            if (blockSize == blockSizesAt (rate).front())
                first = r;
            else
                expectSameFigures (r, first, what);
            if (rate == 48000.0 && blockSize == 512)
                std::printf ("true peak: quarter-rate sine at 45 degrees, expected 0.0 dBTP: %.3f dBTP, sample peak "
                             "%.3f dBFS\n",
                             r.truePeakMaxDbtp, r.samplePeakMaxDbfs);
        }
    }
}

// The K-weighting at other rates is the 48 kHz filter's analogue prototype transformed again, so
// sines read the same at every rate: within 0.01 dB up to 10 kHz (where the bilinear transform's
// warping begins to differ between the rates). A filter designed for another rate than it runs at
// would be off by decibels at the shelf and at the high-pass.
TEST (StandardLoudnessConformance, KWeightingMatchesTheStandardsResponseAtOtherRates)
{
    for (const double frequency : { 25.0, 60.0, 200.0, 1000.0, 1700.0, 4000.0, 10000.0 })
    {
        const auto reference = measureFresh (sineSegments (48000.0, frequency, { { -20.0, 1.0 } }), 512);
        for (const double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
        {
            const auto r = measureFresh (sineSegments (rate, frequency, { { -20.0, 1.0 } }), 512);
            EXPECT_NEAR (r.momentaryLufs, reference.momentaryLufs, 0.01) << frequency << " Hz at " << rate << " Hz";
        }
    }
}

//==================================================================================================
// The gates computed exactly, on every value kept

struct ExactRange
{
    double low, high; // the 10th and the 95th percentile

    double range() const { return high - low; }
};

struct ExactFigures
{
    double integrated;
    ExactRange range;
    double thresholdBinShare; // of the gated-in blocks, the share within one bin of the relative gate
};

constexpr double kBinWidth = 1.0 / 128.0;

// Tech 3342 straight from its definition, on every short-term value kept.
ExactRange exactRange (const std::vector<double>& shortTerms)
{
    std::vector<double> values;
    for (const double l : shortTerms)
        if (l > -70.0)
            values.push_back (l);
    if (values.empty())
        return { kSilence, kSilence };
    double sum = 0.0;
    for (const double l : values)
        sum += energyOf (l);
    const double threshold = lufsOf (sum / (double) values.size()) - 20.0;
    std::vector<double> kept;
    for (const double l : values)
        if (l > threshold)
            kept.push_back (l);
    std::sort (kept.begin(), kept.end());
    const auto n = (double) (kept.size() - 1);
    return { kept[(size_t) std::llround (n * 0.10)], kept[(size_t) std::llround (n * 0.95)] };
}

// BS.1770-4 and Tech 3342 straight from their definitions, on every value kept.
ExactFigures exactFigures (const std::vector<double>& blocks, const std::vector<double>& shortTerms)
{
    ExactFigures f{ kSilence, { kSilence, kSilence }, 0.0 };
    std::vector<double> gated;
    for (const double l : blocks)
        if (l > -70.0)
            gated.push_back (energyOf (l));
    if (!gated.empty())
    {
        const double threshold = 0.1 * std::accumulate (gated.begin(), gated.end(), 0.0) / (double) gated.size();
        double sum = 0.0;
        long count = 0, nearThreshold = 0;
        for (const double e : gated)
        {
            if (e > threshold)
            {
                sum += e;
                ++count;
            }
            if (std::abs (lufsOf (e) - lufsOf (threshold)) < kBinWidth)
                ++nearThreshold;
        }
        f.integrated = lufsOf (sum / (double) count);
        f.thresholdBinShare = (double) nearThreshold / (double) count;
    }

    f.range = exactRange (shortTerms);
    return f;
}

// The bound the meter states for its integrated loudness: a share x of the gated-in blocks within
// one bin of the relative gate can move the reading by at most 10 log10 ((1 + x) / (1 + x / 10)).
double integratedBound (double share)
{
    return 10.0 * std::log10 ((1.0 + share) / (1.0 + share / 10.0)) + 1e-9;
}

//==================================================================================================
// libebur128 on the same programmes

struct Figures
{
    double integrated, momentaryMax, shortTermMax, range, truePeak;
};

Figures libebur128Figures (const Programme& p)
{
    const unsigned channels = (unsigned) p.channels();
    auto* state = ebur128_init (channels, (unsigned long) p.rate,
                                EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                    | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    // Every 10 ms, the meter's grid for the maxima.
    const int step = (int) std::lround (p.rate / 100.0);
    std::vector<float> interleaved ((size_t) step * channels);
    Figures f{ kSilence, kSilence, kSilence, 0.0, 0.0 };
    for (int start = 0; start + step <= p.frames(); start += step)
    {
        for (int i = 0; i < step; ++i)
            for (unsigned c = 0; c < channels; ++c)
                interleaved[(size_t) i * channels + c] = p.channel ((int) c)[start + i];
        ebur128_add_frames_float (state, interleaved.data(), (size_t) step);
        double m = 0.0, s = 0.0;
        ebur128_loudness_momentary (state, &m);
        ebur128_loudness_shortterm (state, &s);
        f.momentaryMax = std::max (f.momentaryMax, m);
        f.shortTermMax = std::max (f.shortTermMax, s);
    }
    ebur128_loudness_global (state, &f.integrated);
    ebur128_loudness_range (state, &f.range);
    double peak = 0.0;
    for (unsigned c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, c, &channelPeak);
        peak = std::max (peak, channelPeak);
    }
    f.truePeak = 20.0 * std::log10 (peak);
    ebur128_destroy (&state);
    return f;
}

// The signal's own true peak in dBTP: its reconstruction by a sinc of 401 taps (a raised-cosine
// window), 32 points per sample, around every sample above half the sample peak.
double ownTruePeakDbtp (const Programme& p)
{
    constexpr int half = 200, phases = 32;
    constexpr double pi = 3.14159265358979323846;
    double samplePeak = 0.0, peak = 0.0;
    for (int c = 0; c < p.channels(); ++c)
        for (int i = 0; i < p.frames(); ++i)
            samplePeak = std::max (samplePeak, (double) std::abs (p.channel (c)[i]));
    for (int c = 0; c < p.channels(); ++c)
    {
        const float* x = p.channel (c);
        for (int i = 0; i < p.frames(); ++i)
            if (std::abs (x[i]) > 0.5 * samplePeak)
                for (int phase = 0; phase < phases; ++phase)
                {
                    double y = 0.0;
                    for (int j = std::max (-half, -i); j <= half && i + j < p.frames(); ++j)
                    {
                        const double t = (double) phase / phases - j;
                        const double w = std::cos (0.5 * pi * t / (half + 1.0));
                        y += (t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t)) * w * w * x[i + j];
                    }
                    peak = std::max (peak, std::abs (y));
                }
    }
    return 20.0 * std::log10 (peak);
}

struct ReferenceProgramme
{
    const char* name;
    Programme programme;
};

// Differences that remain, and why:
// - integrated, momentary and short-term maxima: both meters filter in double precision with the
//   same K-weighting at 48 kHz (libebur128 derives its filters from the same analogue parameters)
//   and window the same 10 ms steps; what is left is rounding, and at 44.1 kHz the small
//   difference between the two derivations (libebur128 keeps the high-pass numerator at 1, -2, 1).
// - range: libebur128 takes a short-term value once a second (the sampling of the first edition
//   of Tech 3342), the meter every 100 ms as the current edition asks, so the percentiles fall on
//   other values where the level moves. Computed from the meter's own short-term values taken
//   once a second as libebur128 takes them, the range is libebur128's to within the meter's bin
//   width, which this test checks too.
// - true peak: libebur128 oversamples four times with a 49-tap windowed sinc of its own, whose
//   response falls well below half the rate; the meter's longer interpolator follows the noise's
//   full band and reads up to 0.35 dB higher, within the standard's tolerance of the signal's own
//   true peak (a long sinc, 32 points per sample), which this test checks too.
TEST (StandardLoudnessReference, AgreesWithLibebur128OnTheSameProgrammes)
{
    const std::vector<Segment> steps{ { -20.0, 8.0 }, { -32.0, 6.0 },    { kSilence, 4.0 }, { -12.0, 7.0 },
                                      { -45.0, 5.0 }, { kSilence, 3.0 }, { -26.0, 9.0 },    { -17.0, 6.0 },
                                      { -80.0, 4.0 }, { -23.0, 8.0 } };
    // Bursts of 0.2 to 0.8 s at -8 to -22 dB, apart by 0.3 to 1.5 s of silence.
    std::vector<Segment> bursts;
    uint32_t seed = 5u;
    const auto random = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / 16777216.0;
    };
    for (int k = 0; k < 45; ++k)
    {
        bursts.push_back ({ -8.0 - 14.0 * random(), 0.2 + 0.6 * random() });
        bursts.push_back ({ kSilence, 0.3 + 1.2 * random() });
    }
    const std::vector<ReferenceProgramme> programmes{
        { "pink noise with level steps and silences, 48 kHz", noiseSegments (48000.0, 2, steps, 1u) },
        { "the same at 44.1 kHz", noiseSegments (44100.0, 2, steps, 2u) },
        { "noise bursts, 48 kHz", noiseSegments (48000.0, 2, bursts, 3u) },
        { "mono pink noise with level steps, 48 kHz", noiseSegments (48000.0, 1, steps, 4u) },
    };

    std::printf ("%-50s %8s %8s %8s %8s %8s %12s\n", "ours - libebur128", "I", "M max", "S max", "LRA", "TP",
                 "LRA at 1 Hz");
    for (const auto& [name, programme] : programmes)
    {
        const auto theirs = libebur128Figures (programme);

        // In steps of 100 ms, keeping every short-term value from the first full window on.
        StandardLoudnessMeter meter;
        meter.prepare (programme.rate);
        const int step = (int) std::lround (programme.rate / 10.0);
        std::vector<double> onceASecond;
        for (int start = 0, completed = 1; start + step <= programme.frames(); start += step, ++completed)
        {
            const float* channels[2] = { programme.channel (0) + start,
                                         programme.channels() == 2 ? programme.channel (1) + start : nullptr };
            meter.process (channels, programme.channels(), step);
            if (completed >= 30 && (completed - 30) % 10 == 0)
                onceASecond.push_back (meter.currentReading().shortTermLufs);
        }
        const auto ours = meter.currentReading();
        const double rangeOnceASecond = exactRange (onceASecond).range();

        // Required: 0.05 LU for the integrated loudness, 0.1 LU for the maxima. The two meters agree
        // to within 0.004 LU on these, so more than 0.01 LU means a fault.
        EXPECT_NEAR (ours.integratedLufs, theirs.integrated, 0.01) << name;
        EXPECT_NEAR (ours.momentaryMaxLufs, theirs.momentaryMax, 0.01) << name;
        EXPECT_NEAR (ours.shortTermMaxLufs, theirs.shortTermMax, 0.01) << name;
        EXPECT_NEAR (ours.loudnessRangeLu, theirs.range, 0.5) << name;
        EXPECT_NEAR (rangeOnceASecond, theirs.range, 0.01) << name;
        EXPECT_GE (ours.truePeakMaxDbtp, theirs.truePeak - 0.1) << name;
        EXPECT_LE (ours.truePeakMaxDbtp, theirs.truePeak + 0.35) << name;
        // These programmes are full-band noise switched on and off at once, not band-limited: held to
        // the standard's +0.2 / -0.4 dB of their own true peak (they read within 0.13 dB).
        const double own = ownTruePeakDbtp (programme);
        EXPECT_GE (ours.truePeakMaxDbtp, own - 0.4) << name;
        EXPECT_LE (ours.truePeakMaxDbtp, own + 0.2) << name;
        std::printf ("%-50s %8.4f %8.4f %8.4f %8.4f %8.4f %12.4f\n", name, ours.integratedLufs - theirs.integrated,
                     ours.momentaryMaxLufs - theirs.momentaryMax, ours.shortTermMaxLufs - theirs.shortTermMax,
                     ours.loudnessRangeLu - theirs.range, ours.truePeakMaxDbtp - theirs.truePeak,
                     rangeOnceASecond - theirs.range);
    }
}

// The K-weighting at 88.2, 96 and 192 kHz against libebur128 at those rates (which designs its
// filters from the analogue parameters at each rate), on programme: stereo pink noise with level
// steps and silences, noise bursts, and a mix of tones, kick and noise. Both meters see the same
// 10 ms steps. One difference is known and computed here: libebur128 keeps the high-pass
// numerator at 1, -2, 1 at every rate, so its gain above the corner is 1 + K / Q + K^2 with
// K = tan (pi 38.135 Hz / rate), where the meter keeps the published 48 kHz filter's gain at
// every rate (the same response at every rate): the meter reads 20 log10 of their ratio higher,
// 0.020 dB at 88.2 kHz, 0.032 dB at 192 kHz. Around that, the two agree within 0.002 LU.
TEST (StandardLoudnessReference, AgreesWithLibebur128AtHighRates)
{
    const std::vector<Segment> steps{ { -20.0, 4.0 }, { -32.0, 3.0 }, { kSilence, 1.5 }, { -12.0, 3.0 },
                                      { -45.0, 2.0 }, { -26.0, 3.0 }, { -17.0, 3.0 } };
    std::vector<Segment> bursts;
    for (int k = 0; k < 20; ++k)
    {
        bursts.push_back ({ -8.0 - (double) ((k * 7) % 15), 0.2 + 0.03 * (k % 9) });
        bursts.push_back ({ kSilence, 0.3 + 0.05 * (k % 11) });
    }
    const auto mix = [] (double rate)
    {
        // A bass note, a chord, a kick every half second and noise for the highs.
        Programme p;
        p.rate = rate;
        const int frames = (int) std::lround (8.0 * rate);
        uint32_t seed = 77u;
        for (int i = 0; i < frames; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double) (seed >> 8) / 8388608.0 - 1.0;
            const double t = i / rate, kickPhase = std::fmod (t, 0.5);
            const double common = 0.5 * std::exp (-kickPhase * 18.0) * std::sin (2.0 * kPi * 82.5 * kickPhase)
                                  + 0.2 * std::sin (2.0 * kPi * 82.41 * t)
                                  + 0.08 * (std::sin (2.0 * kPi * 329.6 * t) + std::sin (2.0 * kPi * 415.3 * t))
                                  + 0.03 * noise;
            p.left.push_back ((float) (common + 0.06 * std::sin (2.0 * kPi * 493.9 * t)));
            p.right.push_back ((float) (common + 0.06 * std::sin (2.0 * kPi * 659.3 * t + 1.0)));
        }
        return p;
    };
    std::printf ("%-44s %8s %8s %8s %12s\n", "ours - libebur128", "I", "M max", "S max", "LRA at 1 Hz");
    // The sanitizer builds, which look for memory and threading faults the rates share, take one.
#if defined(MERLOX_SANITIZED_BUILD)
    const std::vector<double> rates{ 192000.0 };
#else
    const std::vector<double> rates{ 88200.0, 96000.0, 192000.0 };
#endif
    for (const double rate : rates)
    {
        const std::vector<ReferenceProgramme> programmes{
            { "pink noise with level steps and silences", noiseSegments (rate, 2, steps, 21u) },
            { "noise bursts", noiseSegments (rate, 2, bursts, 22u) },
            { "tones, kick and noise", mix (rate) },
        };
        for (const auto& [name, programme] : programmes)
        {
            const auto theirs = libebur128Figures (programme);
            StandardLoudnessMeter meter;
            meter.prepare (programme.rate);
            const int step = (int) std::lround (programme.rate / 10.0);
            std::vector<double> onceASecond;
            for (int start = 0, completed = 1; start + step <= programme.frames(); start += step, ++completed)
            {
                const float* channels[2] = { programme.channel (0) + start, programme.channel (1) + start };
                meter.process (channels, 2, step);
                if (completed >= 30 && (completed - 30) % 10 == 0)
                    onceASecond.push_back (meter.currentReading().shortTermLufs);
            }
            const auto ours = meter.currentReading();
            const auto what = std::string (name) + " at " + std::to_string ((int) rate) + " Hz";
            const auto highPassGain = [] (double r)
            {
                const double k = std::tan (kPi * 38.13547087602444 / r);
                return 1.0 + k / 0.5003270373238773 + k * k;
            };
            const double offset = 20.0 * std::log10 (highPassGain (48000.0) / highPassGain (rate));
            EXPECT_NEAR (ours.integratedLufs - theirs.integrated, offset, 0.002) << what;
            EXPECT_NEAR (ours.momentaryMaxLufs - theirs.momentaryMax, offset, 0.002) << what;
            EXPECT_NEAR (ours.shortTermMaxLufs - theirs.shortTermMax, offset, 0.002) << what;
            EXPECT_NEAR (exactRange (onceASecond).range(), theirs.range, 0.01) << what;
            std::printf ("%-44s %8.4f %8.4f %8.4f %12.4f  (expected offset %.4f)\n", what.c_str(),
                         ours.integratedLufs - theirs.integrated, ours.momentaryMaxLufs - theirs.momentaryMax,
                         ours.shortTermMaxLufs - theirs.shortTermMax, exactRange (onceASecond).range() - theirs.range,
                         offset);
        }
    }
}

//==================================================================================================
// A long programme: fixed memory, and the histograms' gates against an exact recomputation

TEST (StandardLoudnessLongProgramme, TwelveHoursInFixedMemoryAgreeWithTheExactGates)
{
    // The histograms see one gating block and one short-term value per 100 ms whatever the sample
    // rate, so twelve hours at 8 kHz give them the same 432000 values as at 48 kHz, in a sixth of
    // the time. The sanitizer builds measure half an hour.
#if defined(MERLOX_SANITIZED_BUILD)
    constexpr double hours = 0.5;
#else
    constexpr double hours = 12.0;
#endif
    constexpr double rate = 8000.0;
    constexpr int step = 800; // 100 ms: one block per step, so that every step's values are seen
    const auto pool = noiseSegments (rate, 2, { { 0.0, 61.3 } }, 11u);

    StandardLoudnessMeter meter;
    meter.prepare (rate);
    const auto totalSteps = (int64_t) std::llround (hours * 36000.0);
    std::vector<double> blocks, shortTerms;
    blocks.reserve ((size_t) totalSteps);
    shortTerms.reserve ((size_t) totalSteps);
    std::vector<float> left (step), right (step);

    uint32_t seed = 99u;
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / 16777216.0;
    };
    int scene = 0;
    float gain = 1.0f;
    int position = 0;
    long allocatedWhileMeasuring = 0;
    for (int64_t s = 1; s <= totalSteps; ++s)
    {
        // Scenes of 1 to 40 s at levels from -50 to 0 dB, one in ten of them silent.
        if (--scene <= 0)
        {
            scene = 10 + (int) (next() * 390.0);
            gain = next() < 0.1 ? 0.0f : (float) gainOf (-50.0 * next());
        }
        for (int i = 0; i < step; ++i)
        {
            left[(size_t) i] = gain * pool.left[(size_t) position];
            right[(size_t) i] = gain * pool.right[(size_t) position];
            position = position + 1 == pool.frames() ? 0 : position + 1;
        }
        const float* channels[2] = { left.data(), right.data() };
        const long allocationsBefore = gAllocations.load();
        meter.process (channels, 2, step);
        allocatedWhileMeasuring += gAllocations.load() - allocationsBefore;

        const auto& r = meter.currentReading();
        if (s >= 4)
            blocks.push_back (r.momentaryLufs);
        if (s >= 30)
            shortTerms.push_back (r.shortTermLufs);

        if (s % 36000 == 0 || s == totalSteps)
        {
            const auto exact = exactFigures (blocks, shortTerms);
            const auto what = std::to_string (s / 36000.0) + " h";
            EXPECT_NEAR (r.integratedLufs, exact.integrated, integratedBound (exact.thresholdBinShare)) << what;
            EXPECT_NEAR (r.integratedLufs, exact.integrated, 0.01) << what;
            // Each end is the centre of the bin that holds it.
            EXPECT_NEAR (r.loudnessRangeLowLufs, exact.range.low, kBinWidth / 2 + 1e-9) << what;
            EXPECT_NEAR (r.loudnessRangeHighLufs, exact.range.high, kBinWidth / 2 + 1e-9) << what;
            EXPECT_NEAR (r.loudnessRangeLu, exact.range.range(), kBinWidth + 1e-9) << what;
            EXPECT_NEAR (r.measuredSeconds, (double) s / 10.0, 1e-6) << what;
            if (s == totalSteps)
                std::printf ("%.1f h: integrated %.4f LUFS (exact %.4f), range %.4f LU (exact %.4f), %.4f %% of the "
                             "gated blocks within a bin of the relative gate\n",
                             hours, r.integratedLufs, exact.integrated, r.loudnessRangeLu, exact.range.range(),
                             100.0 * exact.thresholdBinShare);
        }
    }
#if !defined(MERLOX_SANITIZED_BUILD)
    EXPECT_EQ (allocatedWhileMeasuring, 0) << "process() allocated";
#else
    (void) allocatedWhileMeasuring;
#endif
}

// An album: each file measured from silence by a meter of its own, the second meter's programme
// then added to the first. The integrated loudness and the range gate the blocks and short-term
// values of both files together, exactly as if they were all kept.
TEST (StandardLoudnessLongProgramme, AnAlbumGatesTheBlocksOfAllItsFilesTogether)
{
    struct Track
    {
        Programme programme;
        std::unique_ptr<StandardLoudnessMeter> meter = std::make_unique<StandardLoudnessMeter>();
    };
    Track tracks[] = {
        { noiseSegments (48000.0, 2, { { -14.0, 20.0 }, { -30.0, 10.0 }, { -9.0, 15.0 } }, 21u) },
        { noiseSegments (44100.0, 2, { { -40.0, 15.0 }, { -22.0, 25.0 } }, 22u) },
    };
    std::vector<double> allBlocks, allShortTerms;
    for (auto& t : tracks)
    {
        t.meter->prepare (t.programme.rate);
        const int step = (int) std::lround (t.programme.rate / 10.0);
        for (int start = 0, completed = 1; start + step <= t.programme.frames(); start += step, ++completed)
        {
            const float* channels[2] = { t.programme.channel (0) + start,
                                         t.programme.channels() == 2 ? t.programme.channel (1) + start : nullptr };
            t.meter->process (channels, 2, step);
            if (completed >= 4)
                allBlocks.push_back (t.meter->currentReading().momentaryLufs);
            if (completed >= 30)
                allShortTerms.push_back (t.meter->currentReading().shortTermLufs);
        }
    }
    const auto first = tracks[0].meter->currentReading();
    const auto second = tracks[1].meter->currentReading();

    auto& album = *tracks[0].meter;
    album.addProgramme (*tracks[1].meter);
    const auto r = album.currentReading();
    const auto exact = exactFigures (allBlocks, allShortTerms);
    EXPECT_NEAR (r.integratedLufs, exact.integrated, integratedBound (exact.thresholdBinShare));
    EXPECT_NEAR (r.loudnessRangeLowLufs, exact.range.low, kBinWidth / 2 + 1e-9);
    EXPECT_NEAR (r.loudnessRangeHighLufs, exact.range.high, kBinWidth / 2 + 1e-9);
    EXPECT_EQ (r.momentaryMaxLufs, std::max (first.momentaryMaxLufs, second.momentaryMaxLufs));
    EXPECT_EQ (r.shortTermMaxLufs, std::max (first.shortTermMaxLufs, second.shortTermMaxLufs));
    EXPECT_EQ (r.truePeakMaxDbtp, std::max (first.truePeakMaxDbtp, second.truePeakMaxDbtp));
    EXPECT_NEAR (r.measuredSeconds, first.measuredSeconds + second.measuredSeconds, 1e-4);
    EXPECT_EQ (album.latestReading().integratedLufs, r.integratedLufs);
}

//==================================================================================================
// Readings, resets, non-finite audio, channel layouts

TEST (StandardLoudnessReadings, FiguresAppearAsTheirWindowsFill)
{
    constexpr double rate = 48000.0;
    StandardLoudnessMeter meter;
    meter.prepare (rate);
    const auto sine = sineSegments (rate, 1000.0, { { -23.0, 3.2 } });
    auto readingAfter = [&, fed = 0] (double seconds) mutable
    {
        Programme part = sine;
        part.left.assign (sine.left.begin() + fed, sine.left.begin() + (long) std::lround (seconds * rate));
        fed = (int) std::lround (seconds * rate);
        return measure (meter, part, 480);
    };

    const auto r0 = meter.currentReading();
    EXPECT_FALSE (std::isfinite (r0.momentaryLufs));
    EXPECT_FALSE (std::isfinite (r0.truePeakMaxDbtp));
    EXPECT_EQ (r0.measuredSeconds, 0.0);

    // Before the first 10 ms only the peaks and the time are known.
    const auto r1 = readingAfter (0.009);
    EXPECT_FALSE (std::isfinite (r1.momentaryLufs));
    EXPECT_FALSE (std::isfinite (r1.integratedLufs));
    EXPECT_NEAR (r1.samplePeakMaxDbfs, -23.0, 0.05);
    EXPECT_NEAR (r1.measuredSeconds, 0.009, 1e-9);

    // From then on the momentary and short-term loudness are refreshed every 10 ms: a fortieth of
    // the momentary window reads 16.02 dB low. The integrated loudness waits for its first gating
    // block.
    const auto r1b = readingAfter (0.01);
    EXPECT_NEAR (r1b.momentaryLufs, -23.0 - 16.02, 0.1);
    EXPECT_FALSE (std::isfinite (r1b.integratedLufs));

    // Windows that are not full count the missing audio as silence: a quarter of the momentary
    // window reads 6.02 dB low, half of the short-term window 3.01 dB low. The gating blocks start
    // at 400 ms, the range at 3 s.
    const auto r2 = readingAfter (0.1);
    EXPECT_NEAR (r2.momentaryLufs, -23.0 - 6.02, 0.05);
    EXPECT_FALSE (std::isfinite (r2.integratedLufs));
    const auto r3 = readingAfter (0.4);
    EXPECT_NEAR (r3.momentaryLufs, -23.0, 0.05);
    EXPECT_NEAR (r3.integratedLufs, -23.0, 0.05);
    EXPECT_FALSE (std::isfinite (r3.loudnessRangeLu));
    const auto r4 = readingAfter (1.5);
    EXPECT_NEAR (r4.shortTermLufs, -23.0 - 3.01, 0.05);
    EXPECT_FALSE (std::isfinite (r4.loudnessRangeLu));
    const auto r5 = readingAfter (3.0);
    EXPECT_NEAR (r5.shortTermLufs, -23.0, 0.05);
    EXPECT_EQ (r5.loudnessRangeLu, 0.0);
    EXPECT_NEAR (r5.momentaryMaxLufs, -23.0, 0.05);

    // The newest reading reaches the reader as it was published.
    const auto published = meter.latestReading();
    EXPECT_EQ (published.measuredSeconds, r5.measuredSeconds);
    EXPECT_EQ (published.integratedLufs, r5.integratedLufs);
}

// PLR and PSR: the highest true peak minus the integrated loudness, and the true peak of the last
// 3 s minus the short-term loudness, as the programme goes from a loud passage to a quieter one:
// once the loud passage has left the 3 s window its peak no longer counts for PSR, while PLR keeps
// the programme's highest. The lowest PSR is that of the densest window.
TEST (StandardLoudnessReadings, PeakToLoudnessRatiosFollowTheirWindows)
{
    constexpr double rate = 48000.0;
    // 4 s at -10 dBFS, then 5 s at -30 dBFS: a steady sine's peak lies 0 LU from its loudness.
    const auto p = sineSegments (rate, 1000.0, { { -10.0, 4.0 }, { -30.0, 5.0 } });
    StandardLoudnessMeter meter;
    meter.prepare (rate);
    std::vector<StandardLoudnessReading> at (9); // after each second
    long allocated = 0;
    for (int start = 0, k = 0; start < p.frames(); start += 441)
    {
        const int n = std::min (441, p.frames() - start);
        const float* channels[2] = { p.left.data() + start, p.left.data() + start };
        const long before = gAllocations.load();
        meter.process (channels, 2, n);
        allocated += gAllocations.load() - before;
        if ((start + n) % (int) rate < n && k < 9)
            at[(size_t) k++] = meter.currentReading();
    }
#if !defined(MERLOX_SANITIZED_BUILD)
    EXPECT_EQ (allocated, 0) << "process() allocated";
#else
    (void) allocated;
#endif
    for (size_t k = 0; k < at.size(); ++k)
    {
        const auto& r = at[k];
        EXPECT_DOUBLE_EQ (r.plrLu, r.truePeakMaxDbtp - r.integratedLufs) << k;
        EXPECT_DOUBLE_EQ (r.psrLu, r.truePeakLast3sDbtp - r.shortTermLufs) << k;
    }
    // At 4 s the window holds the loud tone alone: PSR 0. At 9 s it holds only the quiet tone,
    // whose peak is 20 dB lower: the 3 s true peak is -30 dBTP and PSR 0 again.
    EXPECT_NEAR (at[3].psrLu, 0.0, 0.1);
    EXPECT_NEAR (at[3].truePeakLast3sDbtp, -10.0, 0.05);
    EXPECT_NEAR (at[8].truePeakLast3sDbtp, -30.0, 0.05);
    EXPECT_NEAR (at[8].psrLu, 0.0, 0.1);
    // Between them the window holds the loud peak over mostly quiet audio: at 6 s one loud second
    // and two quiet ones, PSR 10 log10 (3 / (1 + 2 / 100)) = 4.7 LU.
    EXPECT_NEAR (at[5].psrLu, 4.68, 0.1);
    // The lowest PSR is the steady tone's; PLR the loud peak over the integrated loudness, which
    // gates the quiet tone out (20 LU down) and so lies near the loud tone's.
    EXPECT_NEAR (at[8].psrMinLu, 0.0, 0.1);
    EXPECT_NEAR (at[8].truePeakMaxDbtp, -10.0, 0.05);
    EXPECT_GT (at[8].plrLu, 0.0);
    EXPECT_LT (at[8].plrLu, 0.5);

    // Reset forgets them; silence leaves them unmeasured.
    meter.reset();
    const auto silent = measure (meter, sineSegments (rate, 1000.0, { { kSilence, 4.0 } }), 512);
    EXPECT_FALSE (std::isfinite (silent.plrLu));
    EXPECT_FALSE (std::isfinite (silent.psrLu));
    EXPECT_FALSE (std::isfinite (silent.psrMinLu));
}

TEST (StandardLoudnessReadings, SilenceAndAudioBelowTheGateLeaveTheGatedFiguresUnmeasured)
{
    const std::pair<const char*, Programme> programmes[] = {
        { "digital silence", sineSegments (48000.0, 1000.0, { { kSilence, 5.0 } }) },
        { "a sine at -75 dBFS", sineSegments (48000.0, 1000.0, { { -75.0, 5.0 } }) },
    };
    for (const auto& [name, programme] : programmes)
    {
        const auto r = measureFresh (programme, 512);
        EXPECT_FALSE (std::isfinite (r.integratedLufs)) << name;
        EXPECT_FALSE (std::isfinite (r.loudnessRangeLu)) << name;
        EXPECT_NEAR (r.measuredSeconds, 5.0, 1e-9) << name;
    }
    const auto silent = measureFresh (programmes[0].second, 512);
    EXPECT_FALSE (std::isfinite (silent.momentaryLufs));
    EXPECT_FALSE (std::isfinite (silent.momentaryMaxLufs));
    EXPECT_FALSE (std::isfinite (silent.truePeakMaxDbtp));
    EXPECT_FALSE (std::isfinite (silent.samplePeakMaxDbfs));
    EXPECT_NEAR (measureFresh (programmes[1].second, 512).momentaryLufs, -75.0, 0.05);
}

TEST (StandardLoudnessReadings, ResetForgetsEverythingAndRequestedResetsComeWithTheNextBlock)
{
    const auto loud = noiseSegments (48000.0, 2, { { -10.0, 4.0 } }, 5u);
    const auto quiet = noiseSegments (48000.0, 2, { { -30.0, 4.0 } }, 6u);
    const auto quietAlone = measureFresh (quiet, 512);

    StandardLoudnessMeter meter;
    meter.prepare (48000.0);
    measure (meter, loud, 512);
    meter.reset();
    const auto cleared = meter.currentReading();
    EXPECT_FALSE (std::isfinite (cleared.integratedLufs));
    EXPECT_FALSE (std::isfinite (cleared.truePeakMaxDbtp));
    EXPECT_EQ (cleared.measuredSeconds, 0.0);
    EXPECT_EQ (meter.latestReading().measuredSeconds, 0.0) << "a reset is published at once";
    expectSameFigures (measure (meter, quiet, 512), quietAlone, "after reset()");

    // A request from another thread is honoured at the start of the next block.
    measure (meter, loud, 512);
    std::thread ([&meter] { meter.requestReset(); }).join();
    EXPECT_GT (meter.currentReading().measuredSeconds, 0.0) << "nothing happens before the next block";
    expectSameFigures (measure (meter, quiet, 512), quietAlone, "after requestReset()");

    // Preparing again starts afresh too.
    measure (meter, loud, 512);
    meter.prepare (48000.0);
    expectSameFigures (measure (meter, quiet, 512), quietAlone, "after prepare()");
}

// The message thread reads while the audio thread measures: every reading it gets is one whole
// reading (its figures agree with each other), and they come in order.
TEST (StandardLoudnessReadings, AReaderOnAnotherThreadSeesWholeReadingsInOrder)
{
    const auto programme = noiseSegments (48000.0, 2, { { -20.0, 3.0 }, { -40.0, 3.0 }, { -10.0, 4.0 } }, 12u);
    StandardLoudnessMeter meter;
    meter.prepare (48000.0);
    std::atomic<bool> done{ false }, reading{ false };
    long torn = 0, backwards = 0, seen = 0;
    std::thread reader (
        [&]
        {
            double last = 0.0;
            while (!done.load())
            {
                const auto r = meter.latestReading();
                ++seen;
                reading = true;
                backwards += r.measuredSeconds < last ? 1 : 0;
                last = r.measuredSeconds;
                if (std::isfinite (r.loudnessRangeLu))
                    torn += r.loudnessRangeLu != r.loudnessRangeHighLufs - r.loudnessRangeLowLufs ? 1 : 0;
                if (std::isfinite (r.momentaryLufs))
                    torn += r.momentaryMaxLufs < r.momentaryLufs ? 1 : 0;
            }
        });
    // On a busy machine the reader may start late: the measuring waits for its first reading,
    // so that the two overlap.
    while (!reading.load())
        std::this_thread::yield();
    measure (meter, programme, 64);
    done = true;
    reader.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_GT (seen, 0);
    EXPECT_EQ (meter.latestReading().measuredSeconds, meter.currentReading().measuredSeconds);
}

#if !defined(MERLOX_SANITIZED_BUILD)
// The processor resets the sidechain's meter on every block while that bus is off: with nothing
// measured since the last reset, a reset must not clear the histograms again (about a megabyte).
TEST (StandardLoudnessReadings, ResetIsCheapWhenNothingWasMeasured)
{
    StandardLoudnessMeter meter;
    meter.prepare (48000.0);
    measure (meter, noiseSegments (48000.0, 2, { { -20.0, 5.0 } }, 8u), 512);
    meter.reset();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i)
        meter.reset();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (seconds, 0.05) << "100000 resets of an idle meter";
}
#endif

// A block with a NaN or an infinity anywhere is dropped whole: no energy, no peak, no time; the
// filters restart from silence. The meter reads afterwards as if that block had never come, up to
// the filters' restart.
TEST (StandardLoudnessReadings, BlocksWithNonFiniteSamplesAreDroppedWithoutPoisoningTheMeter)
{
    const auto programme = noiseSegments (48000.0, 2, { { -20.0, 6.0 } }, 9u);
    const auto clean = measureFresh (programme, 480);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<const char*, std::vector<std::pair<int, float>>> spoilers[] = {
        { "a NaN on the left", { { 0, nan } } },
        { "an infinity on the right", { { 1, inf } } },
        { "a negative infinity and a loud sample", { { 0, -inf }, { 1, 100.0f } } },
    };
    for (const auto& [name, samples] : spoilers)
    {
        StandardLoudnessMeter meter;
        meter.prepare (48000.0);
        const int half = programme.frames() / 2;
        for (int start = 0; start < programme.frames(); start += 480)
        {
            if (start == half)
            {
                std::vector<float> bad[2] = { std::vector<float> (480, 0.5f), std::vector<float> (480, 0.5f) };
                for (size_t k = 0; k < samples.size(); ++k)
                    bad[samples[k].first][100 + 37 * k] = samples[k].second;
                const float* channels[2] = { bad[0].data(), bad[1].data() };
                meter.process (channels, 2, 480);
            }
            const float* channels[2] = { programme.channel (0) + start,
                                         programme.channels() == 2 ? programme.channel (1) + start : nullptr };
            meter.process (channels, 2, 480);
        }
        const auto r = meter.currentReading();
        EXPECT_NEAR (r.measuredSeconds, clean.measuredSeconds, 1e-9) << name;
        EXPECT_EQ (r.samplePeakMaxDbfs, clean.samplePeakMaxDbfs) << name;
        EXPECT_EQ (r.truePeakMaxDbtp, clean.truePeakMaxDbtp) << name;
        EXPECT_NEAR (r.integratedLufs, clean.integratedLufs, 0.01) << name;
        EXPECT_NEAR (r.momentaryMaxLufs, clean.momentaryMaxLufs, 0.01) << name;
        EXPECT_NEAR (r.shortTermLufs, clean.shortTermLufs, 0.01) << name;
        EXPECT_NEAR (r.loudnessRangeLu, clean.loudnessRangeLu, 0.05) << name;
    }
}

// Left and right weigh 1.0 each, so the same sine on both channels of a stereo bus reads
// 10 log10 2 = 3.01 dB above a mono bus; channels beyond the second are not measured.
TEST (StandardLoudnessReadings, ChannelLayouts)
{
    const auto sine = sineSegments (48000.0, 1000.0, { { -23.0, 5.0 } });
    Programme mono = sine;
    mono.sameOnBothChannels = false;

    const auto stereo = measureFresh (sine, 512);
    const auto single = measureFresh (mono, 512);
    EXPECT_NEAR (single.integratedLufs, stereo.integratedLufs - 3.0103, 0.001);
    EXPECT_NEAR (single.momentaryLufs, stereo.momentaryLufs - 3.0103, 0.001);
    EXPECT_EQ (single.truePeakMaxDbtp, stereo.truePeakMaxDbtp);

    StandardLoudnessMeter meter;
    meter.prepare (48000.0);
    const auto loudNoise = noiseSegments (48000.0, 1, { { 0.0, 5.0 } }, 10u);
    for (int start = 0; start < sine.frames(); start += 512)
    {
        const int n = std::min (512, sine.frames() - start);
        const float* channels[4] = { sine.channel (0) + start, sine.channel (1) + start, loudNoise.channel (0) + start,
                                     loudNoise.channel (0) + start };
        meter.process (channels, 4, n);
    }
    expectSameFigures (meter.currentReading(), stereo, "four channels");
}

// The true peak of each 100 ms step: a quarter-rate sine whose samples are at 0.25 / sqrt(2) reads
// -12 dBTP, except in the one step where its amplitude is 1. The step after that one may still see
// the louder samples through the interpolator's memory. Blocks that do not line up with the steps
// give the same figures.
TEST (StandardLoudnessReadings, TruePeakOfEachStep)
{
    constexpr double rate = 48000.0;
    constexpr int step = 4800;
    Programme p = quarterRateSine (rate, 0.25, 2.0);
    for (int i = 9 * step; i < 10 * step; ++i)
        p.left[(size_t) i] *= 4.0f;

    for (const int blockSize : { 480, 333, 4096 })
    {
        StandardLoudnessMeter meter;
        meter.prepare (rate);
        std::vector<double> steps;
        for (int start = 0; start < p.frames(); start += blockSize)
        {
            const int n = std::min (blockSize, p.frames() - start);
            const float* channels[2] = { p.channel (0) + start, p.channels() == 2 ? p.channel (1) + start : nullptr };
            meter.process (channels, 2, n);
            if ((start + n) / step > (int) steps.size())
                steps.push_back (meter.currentReading().truePeakDbtp);
        }
        ASSERT_EQ (steps.size(), 20u) << blockSize;
        for (size_t k = 0; k < steps.size(); ++k)
        {
            if (k == 9)
            {
                EXPECT_NEAR (steps[k], 0.0, 0.1) << "step " << k << " in blocks of " << blockSize;
            }
            else if (k != 10)
            {
                EXPECT_NEAR (steps[k], -12.04, 0.1) << "step " << k << " in blocks of " << blockSize;
            }
        }
        EXPECT_NEAR (meter.currentReading().truePeakMaxDbtp, 0.0, 0.1) << blockSize;
    }
}

// The meter's interpolator computed directly in double precision, every group and every
// parabola: the halfway values of the half-band, the second stage's three points in each half of
// every sample interval, and the vertex through each three neighbouring points of that grid.
double directTruePeak (const std::vector<float>& signal)
{
    using merlox::TruePeakInterpolator;
    constexpr int pairs = TruePeakInterpolator::kHalfBandPairs;
    double halfBand[pairs], fine[4][TruePeakInterpolator::kFineTaps];
    for (int m = 0; m < pairs; ++m)
        halfBand[m] = TruePeakInterpolator::halfBandTap (m);
    for (int q = 1; q <= 3; ++q)
        for (int j = 0; j < TruePeakInterpolator::kFineTaps; ++j)
            fine[q][j] = TruePeakInterpolator::fineTap (q, j);
    const int n = (int) signal.size();
    const auto x = [&signal, n] (int i) { return i >= 0 && i < n ? (double) signal[(size_t) i] : 0.0; };
    std::vector<double> halfway ((size_t) n + 4); // halfway[i + 2]: between x[i] and x[i + 1]
    for (int i = -2; i < n + 2; ++i)
    {
        double y = 0.0;
        for (int m = 0; m < pairs; ++m)
            y += halfBand[m] * (x (i - m) + x (i + 1 + m));
        halfway[(size_t) (i + 2)] = y;
    }
    const auto h = [&halfway] (int i) { return halfway[(size_t) (i + 2)]; };
    double peak = 0.0;
    // The intervals whose points the meter has reached by the last sample.
    for (int p = 0; p + TruePeakInterpolator::kDelay + 1 <= n; ++p)
    {
        const double v[9] = {
            h (p - 2), x (p - 1), h (p - 1), x (p), h (p), x (p + 1), h (p + 1), x (p + 2), h (p + 2)
        };
        double grid[9];
        grid[0] = std::abs (v[3]);
        grid[4] = std::abs (v[4]);
        grid[8] = std::abs (v[5]);
        for (int half = 0; half < 2; ++half)
            for (int q = 1; q <= 3; ++q)
            {
                double y = 0.0;
                for (int j = 0; j < TruePeakInterpolator::kFineTaps; ++j)
                    y += fine[q][j] * v[half + j];
                grid[4 * half + q] = std::abs (y);
            }
        for (int k = 1; k < 8; ++k)
        {
            peak = std::max (peak, grid[k]);
            const double a = grid[k - 1], b = grid[k], c = grid[k + 1];
            const double curvature = 2.0 * b - a - c;
            if (curvature > 0.0 && std::abs (a - c) <= 2.0 * curvature)
                peak = std::max (peak, std::min (b + (a - c) * (a - c) / (8.0 * curvature),
                                                 TruePeakInterpolator::kParabolaLimit * std::max ({ a, b, c })));
        }
    }
    return peak;
}

// The true peak against the meter's interpolator computed directly on noise whose inter-sample
// peaks exceed its samples, cut into blocks shorter and longer than the interpolator's memory.
TEST (StandardLoudnessReadings, TruePeakIsTheInterpolationComputedDirectlyAcrossBlocks)
{
    using merlox::TruePeakInterpolator;
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        // White noise: its inter-sample peaks lie well above its samples.
        Programme p;
        p.rate = rate;
        uint32_t seed = 17u;
        for (int i = 0; i < 20000; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            p.left.push_back ((float) ((double) (seed >> 8) / 16777216.0 - 0.5));
        }
        const double expected = directTruePeak (p.left);
        double samplePeak = 0.0;
        for (const float v : p.left)
            samplePeak = std::max (samplePeak, (double) std::abs (v));
        ASSERT_GT (expected, samplePeak * 1.05);

        StandardLoudnessMeter meter;
        meter.prepare (rate);
        constexpr int blockSizes[] = { 1, 3, 7, 11, 15, 16, 17, 5, 64, 333, 55, 56, 57 };
        int start = 0;
        for (size_t k = 0; start < p.frames(); ++k)
        {
            const int n = std::min (blockSizes[k % std::size (blockSizes)], p.frames() - start);
            // Each block in a buffer of its own, as a host hands them over: nothing before or after
            // it belongs to the audio.
            const std::vector<float> block (p.left.begin() + start, p.left.begin() + start + n);
            const float* channels[1] = { block.data() };
            meter.process (channels, 1, n);
            start += n;
        }
        EXPECT_NEAR (meter.currentReading().truePeakMaxDbtp, 20.0 * std::log10 (expected), 1e-4) << rate;
    }

    // Two neighbouring full-scale samples, at every position relative to the blocks: the largest
    // interpolated value between them is the same whichever block computes it.
    std::vector<float> pair (128, 0.0f);
    pair[40] = pair[41] = 1.0f;
    const double pairPeak = 20.0 * std::log10 (directTruePeak (pair));
    EXPECT_GT (pairPeak, 1.5);
    for (int position = 0; position < 40; ++position)
    {
        std::vector<float> audio (128, 0.0f);
        audio[(size_t) position] = audio[(size_t) position + 1] = 1.0f;
        StandardLoudnessMeter meter;
        meter.prepare (48000.0);
        for (int start = 0; start < 128; start += 16)
        {
            const std::vector<float> block (audio.begin() + start, audio.begin() + start + 16);
            const float* channels[1] = { block.data() };
            meter.process (channels, 1, 16);
        }
        EXPECT_NEAR (meter.currentReading().truePeakMaxDbtp, pairPeak, 1e-4) << "pair at " << position;
    }
}

// The groups the interpolator skips (those whose inputs bound every value they could give below
// the largest value so far) never change a reading: on noise of several spectra and levels,
// tones, bursts and clicks, cut into blocks of many sizes with the caller's maximum restarting
// every so often (as the meter's 10 ms steps do), every maximum is the same bit for bit as with
// every group and every parabola computed.
TEST (StandardLoudnessReadings, TruePeakSkipsOnlyWhatCannotRaiseTheMaximum)
{
    using merlox::TruePeakInterpolator;
    const TruePeakInterpolator skipping (true), computingAll (false);
    uint32_t seed = 99u;
    const auto random = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / 16777216.0;
    };
    int signals = 0, restarts = 0;
    for (int kind = 0; kind < 6; ++kind)
        for (const double level : { 1e-3, 0.3, 1.0, 4.0 })
        {
            std::vector<float> x (30000);
            double lowPassed = 0.0, phase = random();
            const double frequency = 0.02 + 0.47 * random(); // of the rate
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double white = 2.0 * random() - 1.0;
                lowPassed += 0.3 * (white - lowPassed);
                double v = 0.0;
                switch (kind)
                {
                case 0:
                    v = white;
                    break;
                case 1:
                    v = lowPassed;
                    break;
                case 2:
                    v = std::sin (2.0 * 3.14159265358979 * (frequency * (double) i + phase));
                    break;
                case 3:
                    v = (i / 2000) % 2 == 0 ? white : 0.01 * white;
                    break; // bursts
                case 4:
                    v = i % 997 == 0 ? 1.0 : 0.001 * white;
                    break; // clicks
                default:
                    v = std::sin (0.001 * (double) i) * white;
                    break; // swelling
                }
                x[i] = (float) (level * v);
            }
            float historyA[TruePeakInterpolator::kHistory]{}, historyB[TruePeakInterpolator::kHistory]{};
            float maxA = 0.0f, maxB = 0.0f;
            int sinceRestart = 0;
            for (size_t start = 0; start < x.size();)
            {
                const int n = std::min ((int) (1 + random() * 700.0), (int) (x.size() - start));
                const auto a = skipping.process (x.data() + start, n, historyA, maxA);
                const auto b = computingAll.process (x.data() + start, n, historyB, maxB);
                maxA = std::max ({ maxA, a.sample, a.interpolated });
                maxB = std::max ({ maxB, b.sample, b.interpolated });
                start += (size_t) n;
                if ((sinceRestart += n) >= 480)
                {
                    ASSERT_EQ (maxA, maxB) << "signal kind " << kind << ", level " << level << ", at " << start;
                    maxA = maxB = 0.0f;
                    sinceRestart = 0;
                    ++restarts;
                }
            }
            ASSERT_EQ (maxA, maxB) << "signal kind " << kind << ", level " << level;
            ++signals;
        }
    EXPECT_EQ (signals, 24);
    EXPECT_GT (restarts, 1000);
}

} // namespace
