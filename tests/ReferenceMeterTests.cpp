// Compares the engine's loudness with Debian's libebur128, an independent BS.1770 / R128
// meter, on the same audio fed in the same blocks.
//
// The engine accumulates the mean of the two channels where BS.1770 sums them, so its readings
// sit 10 log10(2) = 3.0103 dB lower. Its K-weighting is designed from the analogue prototypes
// (high-pass at 38 Hz, Q 0.5; high shelf +4 dB at 1681.974 Hz, Q 1/sqrt(2)) where the
// standard's filters have a slightly different shelf shape. Evaluating both cascades'
// magnitude responses gives the difference ours - standard, at 48 kHz (44.1 kHz within 0.004 dB
// of it): 100 Hz -0.038 dB, 997 Hz -0.257 dB, 2 kHz -0.412 dB, 5 kHz -0.060 dB, 10 kHz -0.044 dB,
// and at most -0.49 dB (near 1.59 kHz) anywhere from 20 Hz to 20 kHz. Each sine is expected at
// exactly that offset; 0.03 dB is left for single precision and for the windows, which hold
// whole blocks (37 x 512 samples where libebur128 holds exactly 400 ms). Broadband noise must
// lie within the band of offsets, [-0.49, 0] dB, plus the same 0.03 dB.
#include "TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr double kChannelMeanOffsetDb = 3.0103;
constexpr double kToleranceDb = 0.03;
constexpr int kBlockSize = 512;

struct Readings
{
    double momentary, shortTerm, integrated;
};

struct Meters
{
    explicit Meters (double rate)
        : reference (ebur128_init (2, (unsigned long) rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I), &destroy)
        , engine (rate)
    {
    }

    void push (const juce::AudioBuffer<float>& block)
    {
        engine.pushAudioBlock (block);
        std::vector<float> interleaved ((size_t) block.getNumSamples() * 2);
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t) (i * 2 + ch)] = block.getSample (ch, i);
        ebur128_add_frames_float (reference.get(), interleaved.data(), (size_t) block.getNumSamples());
    }

    Readings ours() const
    {
        const auto& m = engine.latest;
        return { m.momentaryLufs + kChannelMeanOffsetDb, m.shortTermLufs + kChannelMeanOffsetDb,
                 m.integratedLufs + kChannelMeanOffsetDb };
    }

    Readings theirs() const
    {
        Readings r{};
        ebur128_loudness_momentary (reference.get(), &r.momentary);
        ebur128_loudness_shortterm (reference.get(), &r.shortTerm);
        ebur128_loudness_global (reference.get(), &r.integrated);
        return r;
    }

    static void destroy (ebur128_state* state) { ebur128_destroy (&state); }

    std::unique_ptr<ebur128_state, decltype (&destroy)> reference;
    merlox::test::PreparedEngine engine;
};

void expectOffsets (const Readings& ours, const Readings& theirs, double low, double high, const std::string& what)
{
    const std::pair<const char*, double> differences[] = {
        { "momentary", ours.momentary - theirs.momentary },
        { "short-term", ours.shortTerm - theirs.shortTerm },
        { "integrated", ours.integrated - theirs.integrated },
    };
    for (const auto& [name, d] : differences)
    {
        EXPECT_GE (d, low - kToleranceDb) << what << ", " << name;
        EXPECT_LE (d, high + kToleranceDb) << what << ", " << name;
    }
}
} // namespace

TEST (ReferenceMeter, SinesAcrossTheSpectrum)
{
    struct Case
    {
        double rate, frequency, offsetDb;
    };
    const Case cases[] = {
        { 48000.0, 100.0, -0.038 },  { 48000.0, 997.0, -0.257 },   { 48000.0, 2000.0, -0.412 },
        { 48000.0, 5000.0, -0.060 }, { 48000.0, 10000.0, -0.044 }, { 44100.0, 997.0, -0.261 },
        { 44100.0, 5000.0, -0.063 },
    };
    for (const auto& c : cases)
    {
        Meters meters (c.rate);
        merlox::test::SineSource sine (c.frequency, c.rate, 0.25f);
        for (int k = 0; k < (int) (5.0 * c.rate / kBlockSize); ++k)
            meters.push (sine.next (kBlockSize));
        expectOffsets (meters.ours(), meters.theirs(), c.offsetDb, c.offsetDb,
                       std::to_string ((int) c.frequency) + " Hz at " + std::to_string ((int) c.rate));
    }
}

TEST (ReferenceMeter, PinkishNoise)
{
    // White noise through a one-pole low-pass mixed with its input: energy falling with
    // frequency, covering the whole band.
    Meters meters (48000.0);
    juce::Random random (5);
    float state[2]{};
    for (int k = 0; k < (int) (6.0 * 48000.0 / kBlockSize); ++k)
        meters.push (merlox::test::makeBlock (2, kBlockSize,
                                              [&] (int ch, int)
                                              {
                                                  const float white = random.nextFloat() * 2.0f - 1.0f;
                                                  state[ch] += 0.05f * (white - state[ch]);
                                                  return 0.3f * white + 1.5f * state[ch];
                                              }));
    expectOffsets (meters.ours(), meters.theirs(), -0.49, 0.0, "noise");
}

TEST (ReferenceMeter, LevelStep)
{
    // 1 kHz at -20 dBFS, then 6 dB louder: the quieter half stays inside libebur128's relative
    // gate, so both meters integrate the same audio.
    Meters meters (48000.0);
    merlox::test::SineSource sine (1000.0, 48000.0, 1.0f);
    for (int k = 0; k < 2 * (int) (5.0 * 48000.0 / kBlockSize); ++k)
    {
        auto block = sine.next (kBlockSize);
        block.applyGain (k < (int) (5.0 * 48000.0 / kBlockSize) ? 0.1f : 0.2f);
        meters.push (block);
    }
    expectOffsets (meters.ours(), meters.theirs(), -0.259, -0.259, "level step");
}
