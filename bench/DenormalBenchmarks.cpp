// What the audio callback costs while a decaying tail drives the recursive filters' states down
// through the subnormal range, against steady audio. Where the floating-point unit computes
// subnormals in full, arithmetic on them is many times slower; the callback flushes them, so the
// two figures should match. (The tests check the flushing itself, deterministically, through
// the floating-point unit's flags; a timing comparison belongs here, away from a test run that
// shares the machine.)
#include "BenchProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using merlox::bench::BenchProcessor;
using merlox::bench::kHostBlock;
using merlox::bench::Programme;

constexpr int kChannels = 4; // Mix A and Mix B
constexpr int kLeadInBlocks = (int) (0.5 * Programme::kRate / kHostBlock);
// From the end of the lead-in to 3 s: the fade, the states' decay through the subnormal range
// (the signal is below the smallest subnormal after about 1.6 s) and the first silence.
constexpr int kMeasuredBlocks = (int) (2.5 * Programme::kRate / kHostBlock);

// Noise at about -18 dBFS for the lead-in; then, for `tail`, the same noise fading by a factor e
// every 15 ms into silence, otherwise the noise going on.
std::vector<juce::AudioBuffer<float>> noiseBlocks (bool tail)
{
    uint32_t seed = 7u;
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int k = 0; k < kLeadInBlocks + kMeasuredBlocks; ++k)
    {
        juce::AudioBuffer<float> block (kChannels, kHostBlock);
        for (int i = 0; i < kHostBlock; ++i)
        {
            const double t = (k * kHostBlock + i) / Programme::kRate;
            const double gain = tail && t >= 0.5 ? std::exp (-(t - 0.5) / 0.015) : 1.0;
            for (int ch = 0; ch < kChannels; ++ch)
            {
                seed = seed * 1664525u + 1013904223u;
                block.setSample (ch, i, (float) (gain * 0.25 * ((double) (seed >> 8) / 16777216.0 - 0.5)));
            }
        }
        blocks.push_back (std::move (block));
    }
    return blocks;
}

// One iteration: the lead-in untimed, then the measured blocks. Fresh noise before every
// iteration brings the filters' states back up, so that each one decays again.
void processTail (benchmark::State& state, bool tail)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor bench;
    auto& p = *bench.processor;
    auto blocks = noiseBlocks (tail);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int k = 0; k < kLeadInBlocks; ++k)
            p.processBlock (blocks[(size_t) k], midi);
        state.ResumeTiming();
        for (int k = kLeadInBlocks; k < kLeadInBlocks + kMeasuredBlocks; ++k)
            p.processBlock (blocks[(size_t) k], midi);
    }
    state.counters["frames"] = (double) kMeasuredBlocks * kHostBlock;
}

void decayingTail (benchmark::State& state)
{
    processTail (state, true);
}

void steadyNoise (benchmark::State& state)
{
    processTail (state, false);
}
} // namespace

BENCHMARK (decayingTail)->Name ("denormal/processBlock_tail_into_silence")->Unit (benchmark::kMillisecond);
BENCHMARK (steadyNoise)->Name ("denormal/processBlock_steady_noise")->Unit (benchmark::kMillisecond);
