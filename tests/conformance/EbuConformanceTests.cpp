// The standard loudness meter on every case of EBU Tech 3341 that a stereo meter can take (1 to 5
// and 9 to 23; case 6 needs five channels, 7 and 8 are EBU's own programme files) and on Tech 3342
// cases 1 to 4, at 44.1, 48, 88.2, 96 and 192 kHz, in blocks of 64, 512 and 1000 samples; the
// 10 ms loudness grid against an exact offline computation at every rate and block size; the
// true peak against the signal's own, found by oversampling it 32 times offline. Levels are in dBFS
// of a 1 kHz sine on both channels unless stated (a stereo sine at -23 dBFS reads -23 LUFS).
// Each signal is the case as generated here: the levels, durations, figures and tolerances given
// with it under the standard's case number were not checked line by line against the published
// tables of Tech 3341 (V3 of 2016; V4 of 2023 changed only its editing) and Tech 3342, and the
// burst offsets and gaps of cases 10, 11, 13 and 14, the periods of 9 and 12, the phases and
// levels of 20 to 23 and the fades of 15 to 23 are this generator's own choices. The table
// printed at the end is the README's conformance table. A sweep of this size runs in the Release
// suite only (label "long").
#include "analysis/StandardLoudnessMeter.h"
#include "analysis/TruePeakInterpolator.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using merlox::StandardLoudnessMeter;
using merlox::StandardLoudnessReading;

constexpr double kPi = 3.14159265358979323846;
constexpr double kSilence = -std::numeric_limits<double>::infinity();
constexpr double kRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int kBlockSizes[] = { 64, 512, 1000 };

double gainOf (double decibels)
{
    return std::isfinite (decibels) ? std::pow (10.0, decibels / 20.0) : 0.0;
}

// A stereo programme with the same audio on both channels.
struct Programme
{
    double rate = 48000.0;
    std::vector<float> audio;
    int frames() const { return (int) audio.size(); }
};

struct Segment
{
    double dbfs;
    double seconds;
};

// A 1 kHz sine in segments of constant level, phase continuous.
Programme sineSegments (double rate, const std::vector<Segment>& segments, double frequency = 1000.0)
{
    Programme p;
    p.rate = rate;
    int64_t index = 0;
    for (const auto& s : segments)
    {
        const auto n = std::llround (s.seconds * rate);
        const double amplitude = gainOf (s.dbfs);
        for (int64_t i = 0; i < n; ++i, ++index)
            p.audio.push_back (
                (float) (amplitude * std::sin (2.0 * kPi * frequency * (double) (index % (int64_t) rate) / rate)));
    }
    return p;
}

// Feeds the programme in blocks and calls `after` with the reading after every block.
template <typename After>
StandardLoudnessReading measure (const Programme& p, int blockSize, After after)
{
    StandardLoudnessMeter meter;
    meter.prepare (p.rate);
    for (int start = 0; start < p.frames(); start += blockSize)
    {
        const int n = std::min (blockSize, p.frames() - start);
        const float* channels[2] = { p.audio.data() + start, p.audio.data() + start };
        meter.process (channels, 2, n);
        after (start + n, meter.currentReading());
    }
    return meter.currentReading();
}

StandardLoudnessReading measure (const Programme& p, int blockSize)
{
    return measure (p, blockSize, [] (int, const StandardLoudnessReading&) {});
}

//==================================================================================================
// The table of cases

struct Row
{
    std::string name, what;
    double expected;
    double measured = 0.0; // at 48 kHz in blocks of 512
    double worst = 0.0;    // the largest deviation at any rate and block size
    double tolerance;
};

std::vector<Row>& table()
{
    static std::vector<Row> rows;
    return rows;
}

void record (const std::string& name, const std::string& what, double expected, double tolerance, double rate,
             int blockSize, double measured)
{
    auto& rows = table();
    auto row = std::find_if (rows.begin(), rows.end(), [&] (const Row& r) { return r.name == name && r.what == what; });
    if (row == rows.end())
    {
        rows.push_back ({ name, what, expected, measured, 0.0, tolerance });
        row = rows.end() - 1;
    }
    if (rate == 48000.0 && blockSize == 512)
        row->measured = measured;
    row->worst = std::max (row->worst, std::abs (measured - expected));
    EXPECT_NEAR (measured, expected, tolerance)
        << name << " " << what << " at " << rate << " Hz in blocks of " << blockSize;
}

// Every case at every rate and block size.
void forEveryRateAndBlockSize (const std::function<void (double, int)>& run)
{
    for (const double rate : kRates)
        for (const int blockSize : kBlockSizes)
            run (rate, blockSize);
}

//==================================================================================================
// Tech 3341 cases 1 to 5 and Tech 3342 cases 1 to 4: figures at the end of the signal

struct Figure
{
    const char* name;
    double StandardLoudnessReading::*field;
    double expected;
};

struct EndCase
{
    const char* name;
    std::vector<Segment> segments;
    std::vector<Figure> figures;
};

// Tech 3341 allows +-0.1 LU; Tech 3342 allows +-1 LU, and the meter is held to +-0.1 LU there too.
TEST (EbuConformance, FiguresAtTheEnd)
{
    using R = StandardLoudnessReading;
    const std::vector<EndCase> cases{
        // Tech 3341 case 1: -23 dBFS for 20 s: M, S and I -23.0.
        { "3341-1",
          { { -23.0, 20.0 } },
          { { "M", &R::momentaryLufs, -23.0 },
            { "S", &R::shortTermLufs, -23.0 },
            { "I", &R::integratedLufs, -23.0 } } },
        // Tech 3341 case 2: -33 dBFS for 20 s: M, S and I -33.0.
        { "3341-2",
          { { -33.0, 20.0 } },
          { { "M", &R::momentaryLufs, -33.0 },
            { "S", &R::shortTermLufs, -33.0 },
            { "I", &R::integratedLufs, -33.0 } } },
        // Tech 3341 case 3: -36 dBFS 10 s, -23 dBFS 60 s, -36 dBFS 10 s: I -23.0 (the relative gate).
        { "3341-3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, { { "I", &R::integratedLufs, -23.0 } } },
        // Tech 3341 case 4: -72, -36, -23, -36, -72 dBFS for 10, 10, 60, 10, 10 s: I -23.0 (both gates).
        { "3341-4",
          { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
          { { "I", &R::integratedLufs, -23.0 } } },
        // Tech 3341 case 5: -26 dBFS 20 s, -20 dBFS 20.1 s, -26 dBFS 20 s: I -23.0.
        { "3341-5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, { { "I", &R::integratedLufs, -23.0 } } },
        // Tech 3342 case 1: -20 dBFS 20 s, -30 dBFS 20 s: LRA 10 LU.
        { "3342-1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, { { "LRA", &R::loudnessRangeLu, 10.0 } } },
        // Tech 3342 case 2: -20 dBFS 20 s, -15 dBFS 20 s: LRA 5 LU.
        { "3342-2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, { { "LRA", &R::loudnessRangeLu, 5.0 } } },
        // Tech 3342 case 3: -40 dBFS 20 s, -20 dBFS 20 s: LRA 20 LU.
        { "3342-3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, { { "LRA", &R::loudnessRangeLu, 20.0 } } },
        // Tech 3342 case 4: -50, -35, -20, -35, -50 dBFS, 20 s each: LRA 15 LU.
        { "3342-4",
          { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } },
          { { "LRA", &R::loudnessRangeLu, 15.0 } } },
    };
    for (const auto& c : cases)
        for (const double rate : kRates)
        {
            const auto programme = sineSegments (rate, c.segments);
            for (const int blockSize : kBlockSizes)
            {
                const auto reading = measure (programme, blockSize);
                for (const auto& f : c.figures)
                    record (c.name, f.name, f.expected, 0.1, rate, blockSize, reading.*(f.field));
            }
        }
}

//==================================================================================================
// Tech 3341 cases 9 and 12: a loudness that must read the same at every refresh once its window
// is full

// Tech 3341 case 9: 1.34 s at -20 dBFS then 1.66 s at -30 dBFS, repeated: every 3 s window holds
// one period, whose mean square reads -23.0 LUFS; S must read -23.0 +-0.1 once its window is full.
// Tech 3341 case 12: 0.18 s at -20 dBFS then 0.22 s at -30 dBFS, repeated: M -23.0 +-0.1 once its
// window is full. The numbers of periods (five and twenty) are the cases as generated here; the
// check holds from the first reading after the first whole period.
TEST (EbuConformance, SteadyLoudnessOfAlternatingLevels)
{
    struct Case
    {
        const char* name;
        const char* figure;
        double loudSeconds, quietSeconds;
        int periods;
        double StandardLoudnessReading::*field;
    };
    const Case cases[] = {
        { "3341-9", "S throughout", 1.34, 1.66, 5, &StandardLoudnessReading::shortTermLufs },
        { "3341-12", "M throughout", 0.18, 0.22, 20, &StandardLoudnessReading::momentaryLufs },
    };
    for (const auto& c : cases)
        forEveryRateAndBlockSize (
            [&] (double rate, int blockSize)
            {
                std::vector<Segment> segments;
                for (int k = 0; k < c.periods; ++k)
                {
                    segments.push_back ({ -20.0, c.loudSeconds });
                    segments.push_back ({ -30.0, c.quietSeconds });
                }
                const auto programme = sineSegments (rate, segments);
                const auto full = (int) std::lround ((c.loudSeconds + c.quietSeconds) * rate);
                double worst = 0.0, reported = -23.0;
                measure (programme, blockSize,
                         [&] (int end, const StandardLoudnessReading& r)
                         {
                             // From the first block that ends a whole 10 ms step past the first period.
                             if (end < full + (int) (rate / 100.0) + blockSize)
                                 return;
                             const double d = r.*(c.field) + 23.0;
                             if (std::abs (d) > std::abs (worst))
                             {
                                 worst = d;
                                 reported = r.*(c.field);
                             }
                         });
                record (c.name, c.figure, -23.0, 0.1, rate, blockSize, reported);
            });
}

//==================================================================================================
// Tech 3341 cases 10, 11, 13 and 14: maxima of tone bursts that begin anywhere on the grid

// Tech 3341 case 10: twenty signals, each a 3 s burst at -23 dBFS that starts at another offset
// after the meter starts: the maximum short-term loudness of each reads -23.0 +-0.1.
// Tech 3341 case 13: the same with 0.4 s bursts and the maximum momentary loudness.
// Tech 3341 case 11: twenty 3 s bursts at -38 to -19 dBFS (1 dB apart) in one signal, each preceded
// by silence long enough to empty the window: the largest short-term loudness during each burst
// reads the burst's level +-0.1. Tech 3341 case 14: the same with 0.4 s bursts and the momentary
// loudness. The offsets and gaps are the cases as generated here: the offsets step by 23.3 ms
// (cases 10 and 13) and the silences by 17 ms (11, 14), so that the bursts begin at every position
// between two 10 ms refreshes and between two 100 ms steps.
TEST (EbuConformance, MaximaOfBurstsAtAnyOffset)
{
    struct Case
    {
        const char* name;
        double burstSeconds, gapSeconds;
        double StandardLoudnessReading::*maximum;
    };
    const Case separate[] = {
        { "3341-10", 3.0, 4.0, &StandardLoudnessReading::shortTermMaxLufs },
        { "3341-13", 0.4, 0.8, &StandardLoudnessReading::momentaryMaxLufs },
    };
    for (const auto& c : separate)
        forEveryRateAndBlockSize (
            [&] (double rate, int blockSize)
            {
                double worst = 0.0, reported = -23.0;
                for (int k = 0; k < 20; ++k)
                {
                    const auto programme =
                        sineSegments (rate, { { kSilence, 0.0233 * k }, { -23.0, c.burstSeconds }, { kSilence, 0.5 } });
                    const double m = measure (programme, blockSize).*(c.maximum);
                    if (std::abs (m + 23.0) > std::abs (worst))
                    {
                        worst = m + 23.0;
                        reported = m;
                    }
                }
                record (c.name, "max of each of 20", -23.0, 0.1, rate, blockSize, reported);
            });

    // The levels rise from burst to burst, so the running maximum read after each burst is that
    // burst's own maximum.
    const Case joined[] = {
        { "3341-11", 3.0, 3.5, &StandardLoudnessReading::shortTermMaxLufs },
        { "3341-14", 0.4, 0.6, &StandardLoudnessReading::momentaryMaxLufs },
    };
    for (const auto& c : joined)
        forEveryRateAndBlockSize (
            [&] (double rate, int blockSize)
            {
                std::vector<Segment> segments;
                std::vector<int> nextStarts; // where each burst's successor (or the end) begins
                int64_t at = 0;
                for (int k = 0; k < 20; ++k)
                {
                    const double gap = c.gapSeconds + 0.017 * k;
                    segments.push_back ({ kSilence, gap });
                    at += std::llround (gap * rate);
                    if (k > 0)
                        nextStarts.push_back ((int) at);
                    segments.push_back ({ -38.0 + k, c.burstSeconds });
                    at += std::llround (c.burstSeconds * rate);
                }
                segments.push_back ({ kSilence, c.gapSeconds });
                at += std::llround (c.gapSeconds * rate);
                nextStarts.push_back ((int) at);
                const auto programme = sineSegments (rate, segments);
                std::vector<double> afterEach (20, kSilence);
                measure (programme, blockSize,
                         [&] (int end, const StandardLoudnessReading& r)
                         {
                             for (size_t k = 0; k < nextStarts.size(); ++k)
                                 if (end <= nextStarts[k] && end + blockSize > nextStarts[k])
                                     afterEach[k] = r.*(c.maximum);
                         });
                double worst = 0.0, reported = -23.0;
                for (int k = 0; k < 20; ++k)
                {
                    const double d = afterEach[(size_t) k] - (-38.0 + k);
                    if (std::abs (d) > std::abs (worst))
                    {
                        worst = d;
                        reported = -23.0 + d;
                    }
                }
                // Reported as the deviation from each burst's own level, shown against -23.
                record (c.name, "max after each of 20 (dev.)", -23.0, 0.1, rate, blockSize, reported);
            });
}

//==================================================================================================
// True peak: Tech 3341 cases 15 to 23 and band-limited programme against the signal's own

// The signal's own true peak: the largest magnitude of its band-limited reconstruction (silence
// before and after it), sampled 32 times per sample by a Kaiser-windowed sinc of 257 taps per
// phase (beta 10), at the samples listed.
double oversampledPeak (const std::vector<float>& x, const std::vector<int>& at)
{
    constexpr int phases = 32, half = 128;
    constexpr double beta = 10.0;
    const auto i0 = [] (double v)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    static std::vector<std::vector<double>> taps;
    if (taps.empty())
        for (int p = 0; p < phases; ++p)
        {
            std::vector<double> h (2 * half + 1);
            for (int j = -half; j <= half; ++j)
            {
                const double t = (double) p / phases - j; // from sample n + j to the point n + p / 32
                const double sinc = t == 0.0 ? 1.0 : std::sin (kPi * t) / (kPi * t);
                const double r = t / (half + 1.0);
                h[(size_t) (j + half)] = sinc * i0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0 (beta);
            }
            taps.push_back (h);
        }
    double peak = 0.0;
    const int n = (int) x.size();
    for (const int at0 : at)
        for (int p = 0; p < phases; ++p)
        {
            double y = 0.0;
            for (int j = -half; j <= half; ++j)
                if (at0 + j >= 0 && at0 + j < n)
                    y += taps[(size_t) p][(size_t) (j + half)] * x[(size_t) (at0 + j)];
            peak = std::max (peak, std::abs (y));
        }
    return 20.0 * std::log10 (peak);
}

// Tech 3341 cases 15 to 23, each a sine written relative to the sample rate, on both channels, for
// 0.2 s (then 50 ms of silence, so that the meter sees the signal's end): its frequency as a
// fraction of the rate, its phase at the first sample, its peak, and the true peak the case
// expects (+0.2 / -0.4 dB allowed). The tone fades in and out over 20 ms (raised cosine): the
// case's figure is that of the steady tone, and a tone switched on at full level is no longer
// band-limited; its reconstruction overshoots at the switch by up to 0.44 dB (the rate / 6 case).
// 15: rate / 4, 0 degrees, -6 dBFS peak on the samples themselves: -6.0 dBTP.
// 16: rate / 4, 45 degrees, -6 dB peak between samples at -9.0 dBFS: -6.0 dBTP.
// 17: rate / 6, 60 degrees, -6 dB peak: -6.0 dBTP.
// 18: rate / 8, 67.5 degrees, -6 dB peak: -6.0 dBTP.
// 19: rate / 4, 45 degrees, samples at 0 dBFS: +3.0 dBTP.
// 20 to 23: 0.0 dBTP. Their signals are the cases as generated here: the sines of 16, 17, 18 and
// 15 at a 0 dBTP peak (rate / 4 at 45 degrees, rate / 6 at 60, rate / 8 at 67.5, rate / 4 at 0).
// The 0.2 s length and the fades of 15 to 23 are this generator's own as well.
struct TruePeakCase
{
    const char* name;
    double cyclesPerSample, phaseDegrees, peakDb, expected;
};

constexpr TruePeakCase kTruePeakCases[] = {
    { "3341-15", 1.0 / 4.0, 0.0, -6.0, -6.0 },   { "3341-16", 1.0 / 4.0, 45.0, -6.0, -6.0 },
    { "3341-17", 1.0 / 6.0, 60.0, -6.0, -6.0 },  { "3341-18", 1.0 / 8.0, 67.5, -6.0, -6.0 },
    { "3341-19", 1.0 / 4.0, 45.0, 3.0103, 3.0 }, { "3341-20", 1.0 / 4.0, 45.0, 0.0, 0.0 },
    { "3341-21", 1.0 / 6.0, 60.0, 0.0, 0.0 },    { "3341-22", 1.0 / 8.0, 67.5, 0.0, 0.0 },
    { "3341-23", 1.0 / 4.0, 0.0, 0.0, 0.0 },
};

// Rises from 0 to 1 over the first `fade` of `n` samples and falls back over the last.
double fadeGain (int64_t i, int64_t n, int64_t fade)
{
    const int64_t edge = std::min (i, n - 1 - i);
    return edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (kPi * (double) edge / (double) fade);
}

Programme rateRelativeSine (double rate, const TruePeakCase& c)
{
    Programme p;
    p.rate = rate;
    const auto n = std::llround (0.2 * rate);
    const double amplitude = gainOf (c.peakDb);
    const auto fade = std::llround (0.02 * rate);
    for (int64_t i = 0; i < n; ++i)
        p.audio.push_back ((float) (amplitude * fadeGain (i, n, fade)
                                    * std::sin (2.0 * kPi * std::fmod (c.cyclesPerSample * (double) i, 1.0)
                                                + c.phaseDegrees * kPi / 180.0)));
    p.audio.resize (p.audio.size() + (size_t) std::llround (0.05 * rate), 0.0f);
    return p;
}

// A periodic signal's peak lies in its first, middle or last periods: its onset and its end
// overshoot, its middle is the steady sine.
std::vector<int> periodicCandidates (int frames, int signalFrames)
{
    std::vector<int> at;
    for (int i = 0; i < 600; ++i)
        at.push_back (i);
    for (int i = signalFrames / 2; i < signalFrames / 2 + 48; ++i)
        at.push_back (i);
    for (int i = std::max (0, signalFrames - 600); i < std::min (frames, signalFrames + 300); ++i)
        at.push_back (i);
    return at;
}

TEST (EbuConformance, TruePeakCasesReadTheSignalsOwnTruePeak)
{
    std::printf ("%-8s %8s %8s %8s %8s %8s\n", "case", "rate", "expected", "own", "meter", "meter-own");
    for (const auto& c : kTruePeakCases)
        for (const double rate : kRates)
        {
            const auto programme = rateRelativeSine (rate, c);
            const int signalFrames = (int) std::llround (0.2 * rate);
            const double own = oversampledPeak (programme.audio, periodicCandidates (programme.frames(), signalFrames));
            for (const int blockSize : kBlockSizes)
            {
                const double tp = measure (programme, blockSize).truePeakMaxDbtp;
                // Within the standard's tolerance of the case's figure, and within 0.1 dB of the
                // signal's own true peak.
                record (c.name, "true peak (dBTP)", c.expected, 0.4, rate, blockSize, tp);
                EXPECT_LE (tp, c.expected + 0.2) << c.name << " at " << rate;
                EXPECT_NEAR (tp, own, 0.1) << c.name << " at " << rate << " in blocks of " << blockSize;
                if (blockSize == 512)
                    std::printf ("%-8s %8.0f %8.2f %8.3f %8.3f %8.3f\n", c.name, rate, c.expected, own, tp, tp - own);
            }
        }
}

// Noise through a windowed-sinc low-pass (255 taps, Blackman window) at `cutoff` times the rate,
// then a slow level change, so that its inter-sample peaks lie well above its samples. White, or
// pink like the long-term spectrum of music (3 dB less energy per octave, Paul Kellet's filter).
std::vector<float> bandLimitedNoise (int frames, double cutoff, uint32_t seed, bool pink = false)
{
    std::vector<double> white ((size_t) frames + 256);
    double b[7] = {};
    for (auto& v : white)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (double) (seed >> 8) / 8388608.0 - 1.0;
        if (pink)
        {
            b[0] = 0.99886 * b[0] + v * 0.0555179;
            b[1] = 0.99332 * b[1] + v * 0.0750759;
            b[2] = 0.96900 * b[2] + v * 0.1538520;
            b[3] = 0.86650 * b[3] + v * 0.3104856;
            b[4] = 0.55000 * b[4] + v * 0.5329522;
            b[5] = -0.7616 * b[5] - v * 0.0168980;
            const double w = v;
            v = 0.2 * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362);
            b[6] = w * 0.115926;
        }
    }
    constexpr int half = 127;
    std::vector<double> h (2 * half + 1);
    for (int j = -half; j <= half; ++j)
    {
        const double t = 2.0 * cutoff * j;
        const double sinc = j == 0 ? 1.0 : std::sin (kPi * t) / (kPi * t);
        const double window =
            0.42 + 0.5 * std::cos (kPi * j / (half + 1.0)) + 0.08 * std::cos (2.0 * kPi * j / (half + 1.0));
        h[(size_t) (j + half)] = 2.0 * cutoff * sinc * window;
    }
    std::vector<float> out ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        double y = 0.0;
        for (int j = 0; j < 2 * half + 1; ++j)
            y += h[(size_t) j] * white[(size_t) (i + j)];
        out[(size_t) i] = (float) (0.5 * y * (0.6 + 0.4 * std::sin (2.0 * kPi * i / (double) frames)));
    }
    return out;
}

// Band-limited programme against its own true peak: white noise band-limited to 0.4 and to 0.45
// of the rate (0.45: 19.8 kHz at 44.1 kHz), white noise band-limited to 20 kHz at 44.1 and 48 kHz
// (as music is) and pink noise band-limited to 20 kHz (or 0.45 of the rate, whichever is lower),
// at four seeds and three levels, never read more than 0.1 dB below it, nor more than the
// standard's 0.2 dB above it. The worst figures are printed for the README.
TEST (EbuConformance, TruePeakOfBandLimitedProgrammeNeverReadsLow)
{
    struct Kind
    {
        const char* name;
        bool pink;
        double cutoff; // of the rate; 0 for 20 kHz (at most 0.45 of the rate)
        bool musicRatesOnly;
    };
    const Kind kinds[] = {
        { "white noise to 0.4 of the rate", false, 0.4, false },
        { "white noise to 0.45 of the rate", false, 0.45, false },
        { "white noise to 20 kHz at 44.1 and 48 kHz", false, 0.0, true },
        { "pink noise to 20 kHz", true, 0.0, false },
    };
    for (const auto& kind : kinds)
    {
        double worstUnder = 0.0, worstOver = 0.0;
        for (const double rate : kRates)
            for (uint32_t seed = 1; seed <= 4; ++seed)
            {
                if (kind.musicRatesOnly && rate > 48000.0)
                    continue;
                const double twentyKilohertz = kind.musicRatesOnly ? 20000.0 / rate : std::min (0.45, 20000.0 / rate);
                const double cutoff = kind.cutoff > 0.0 ? kind.cutoff : twentyKilohertz;
                const auto noise = bandLimitedNoise (20000, cutoff, seed * 31u + (uint32_t) rate, kind.pink);
                // Levels from -40 dB to +6 dB relative to the noise (whose peaks lie near -6 dBFS).
                for (const float gain : { 0.01f, 1.0f, 2.0f })
                {
                    Programme p;
                    p.rate = rate;
                    p.audio = noise;
                    for (auto& v : p.audio)
                        v *= gain;
                    p.audio.resize (p.audio.size() + 64, 0.0f);
                    float samplePeak = 0.0f;
                    for (const float v : p.audio)
                        samplePeak = std::max (samplePeak, std::abs (v));
                    // Around every sample within 10 dB of the sample peak (an inter-sample peak lies
                    // between two samples, and its neighbours are never far below it).
                    std::vector<int> at;
                    for (int i = 0; i < p.frames(); ++i)
                        if (std::abs (p.audio[(size_t) i]) >= 0.3f * samplePeak)
                        {
                            if (at.empty() || at.back() != i - 1)
                                at.push_back (i - 1);
                            at.push_back (i);
                        }
                    const double own = oversampledPeak (p.audio, at);
                    for (const int blockSize : kBlockSizes)
                    {
                        const double tp = measure (p, blockSize).truePeakMaxDbtp;
                        EXPECT_GE (tp, own - 0.1)
                            << kind.name << ", " << rate << " Hz, seed " << seed << ", gain " << gain;
                        EXPECT_LE (tp, own + 0.2)
                            << kind.name << ", " << rate << " Hz, seed " << seed << ", gain " << gain;
                        worstUnder = std::min (worstUnder, tp - own);
                        worstOver = std::max (worstOver, tp - own);
                    }
                }
            }
        std::printf ("true peak of %s: meter - own from %+.3f to %+.3f dB\n", kind.name, worstUnder, worstOver);
    }
}

//==================================================================================================
// The 10 ms grid against an exact computation

// The K-weighting straight from its published analogue parameters (the pre-filter's shelf at
// 1681.97 Hz, +4.0 dB, Q 0.7072; the RLB high-pass at 38.135 Hz, Q 0.5003, with the published
// 48 kHz filter's gain of 1.005 above its corner), transformed to the rate with the bilinear
// transform prewarped at each corner, run in double precision.
struct ReferenceKWeighting
{
    double b[2][3], a[2][3];
    double state[2][4]{};

    explicit ReferenceKWeighting (double rate)
    {
        {
            const double k = std::tan (kPi * 1681.974450955533 / rate), q = 0.7071752369554196;
            const double vh = std::pow (10.0, 3.999843853973347 / 20.0), vb = std::pow (vh, 0.4996667741545416);
            const double a0 = 1.0 + k / q + k * k;
            b[0][0] = (vh + vb * k / q + k * k) / a0;
            b[0][1] = 2.0 * (k * k - vh) / a0;
            b[0][2] = (vh - vb * k / q + k * k) / a0;
            a[0][1] = 2.0 * (k * k - 1.0) / a0;
            a[0][2] = (1.0 - k / q + k * k) / a0;
        }
        {
            const double k = std::tan (kPi * 38.13547087602444 / rate), q = 0.5003270373238773;
            const double a0 = 1.0 + k / q + k * k;
            // The published 48 kHz filter's gain towards high frequencies, 4 / (1 - a1 + a2).
            const double high = 4.0 / (1.0 + 1.99004745483398 + 0.99007225036621);
            b[1][0] = high / a0;
            b[1][1] = -2.0 * high / a0;
            b[1][2] = high / a0;
            a[1][1] = 2.0 * (k * k - 1.0) / a0;
            a[1][2] = (1.0 - k / q + k * k) / a0;
        }
    }

    double operator() (double x)
    {
        for (int s = 0; s < 2; ++s)
        {
            auto& m = state[s]; // x1, x2, y1, y2
            const double y = b[s][0] * x + b[s][1] * m[0] + b[s][2] * m[1] - a[s][1] * m[2] - a[s][2] * m[3];
            m[1] = m[0];
            m[0] = x;
            m[3] = m[2];
            m[2] = y;
            x = y;
        }
        return x;
    }
};

// Every momentary and short-term reading, after every block, and their maxima, against the
// exact mean squares of the 400 ms and 3 s windows that end at the last 10 ms step boundary
// (step k ends at sample round(k rate / 100)), at rates from 8 kHz to 768 kHz, in blocks of
// 1 to 8192 samples. The programme changes level every 137 ms, so that windows 10 ms apart
// differ.
TEST (EbuConformance, LoudnessOnTheTenMillisecondGridIsExact)
{
    const double rates[] = {
        8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 768000.0
    };
    double worst = 0.0;
    for (const double rate : rates)
    {
        const int frames = (int) std::lround (3.6 * rate);
        Programme p;
        p.rate = rate;
        p.audio = bandLimitedNoise (frames, std::min (0.4, 15000.0 / rate), 7u);
        for (int i = 0; i < frames; ++i)
        {
            const int scene = (int) (i / (0.137 * rate));
            p.audio[(size_t) i] *= (float) gainOf (scene % 5 == 4 ? -80.0 : -3.0 * (scene % 7));
        }
        // Prefix sums of the K-weighted energy of both channels.
        ReferenceKWeighting k (rate);
        std::vector<long double> prefix ((size_t) frames + 1, 0.0L);
        for (int i = 0; i < frames; ++i)
        {
            const double z = k ((double) p.audio[(size_t) i]);
            prefix[(size_t) i + 1] = prefix[(size_t) i] + 2.0L * z * z;
        }
        const auto endOf = [rate] (int64_t step) { return (int64_t) std::llround ((double) step * rate / 100.0); };
        const auto exact = [&] (int64_t step, int steps)
        {
            const auto to = endOf (step), from = endOf (step - steps);
            const long double e = prefix[(size_t) to] - prefix[(size_t) std::max<int64_t> (from, 0)];
            return e > 0.0L ? -0.691 + 10.0 * std::log10 ((double) (e / (long double) (to - from))) : kSilence;
        };

        uint32_t seed = 3u;
        const std::vector<int> fixedSizes{ 1, 8192, 4097 };
        for (size_t run = 0; run <= fixedSizes.size(); ++run)
        {
            StandardLoudnessMeter meter;
            meter.prepare (rate);
            int64_t checkedStep = 0;
            double exactMomentaryMax = kSilence, exactShortTermMax = kSilence;
            for (int start = 0; start < frames;)
            {
                int n = 0;
                if (run < fixedSizes.size())
                    n = fixedSizes[run];
                else
                {
                    seed = seed * 1664525u + 1013904223u;
                    n = 1 + (int) ((seed >> 8) % 8192u);
                }
                n = std::min (n, frames - start);
                const float* channels[2] = { p.audio.data() + start, p.audio.data() + start };
                meter.process (channels, 2, n);
                start += n;
                while (endOf (checkedStep + 1) <= start)
                {
                    ++checkedStep;
                    exactMomentaryMax = std::max (exactMomentaryMax, exact (checkedStep, 40));
                    exactShortTermMax = std::max (exactShortTermMax, exact (checkedStep, 300));
                }
                if (checkedStep == 0)
                    continue;
                const auto& r = meter.currentReading();
                const std::pair<double, double> pairs[] = { { r.momentaryLufs, exact (checkedStep, 40) },
                                                            { r.shortTermLufs, exact (checkedStep, 300) },
                                                            { r.momentaryMaxLufs, exactMomentaryMax },
                                                            { r.shortTermMaxLufs, exactShortTermMax } };
                for (const auto& [measured, expected] : pairs)
                    if (expected > -70.0)
                    {
                        const double d = measured - expected;
                        worst = std::max (worst, std::abs (d));
                        if (std::abs (d) > 0.1)
                        {
                            ADD_FAILURE() << rate << " Hz, run " << run << ", at sample " << start << ": " << measured
                                          << " against " << expected;
                            return;
                        }
                    }
            }
        }
    }
    std::printf ("10 ms grid: largest deviation from the exact windows %.4f LU\n", worst);
}

// The table: each case with its expected figure, the figure measured at 48 kHz in blocks of 512,
// and the largest deviation at any of the five rates and three block sizes, as README rows.
class TablePrinter : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override
    {
        for (const auto& r : table())
            std::printf ("| %s | %s | %.1f | %.2f | %.3f |\n", r.name.c_str(), r.what.c_str(), r.expected, r.measured,
                         r.worst);
        table().clear();
    }
};

const bool kTablePrinterInstalled = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new TablePrinter);
    return true;
}();
} // namespace
