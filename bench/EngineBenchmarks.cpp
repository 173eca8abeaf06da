// The engine's per-block cost, alone and with the standard loudness meter, against libebur128 on
// the same programme, in the same block sizes.
#include "BenchAudio.h"
#include "analysis/AnalysisEngine.h"
#include "analysis/StandardLoudnessMeter.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <memory>

namespace
{
using merlox::bench::Programme;

Programme& programme()
{
    static Programme p;
    return p;
}

void reportFrames (benchmark::State& state, int blockSize)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["frames"] = blockSize;
}

void pushAudioBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto blocks = programme().blocks (blockSize);
    auto engine = std::make_unique<merlox::AnalysisEngine>();
    engine->prepare (Programme::kRate);

    std::size_t next = 0;
    for (auto _ : state)
    {
        engine->pushAudioBlock (blocks[next]);
        next = next + 1 == blocks.size() ? 0 : next + 1;
    }
    benchmark::DoNotOptimize (engine->latest);
    reportFrames (state, blockSize);
}

void measureStandard (merlox::StandardLoudnessMeter& meter, const juce::AudioBuffer<float>& block) noexcept
{
    meter.process (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
}

// The standard meter alone: K-weighting, momentary and short-term loudness, gating, range, sample
// and true peak.
void standardMeter (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto blocks = programme().blocks (blockSize);
    auto meter = std::make_unique<merlox::StandardLoudnessMeter>();
    meter->prepare (Programme::kRate);

    std::size_t next = 0;
    for (auto _ : state)
    {
        measureStandard (*meter, blocks[next]);
        next = next + 1 == blocks.size() ? 0 : next + 1;
    }
    benchmark::DoNotOptimize (meter->currentReading());
    reportFrames (state, blockSize);
}

// What the processor does for each bus: the engine, then the standard meter, on the same block.
void engineAndStandardMeter (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto blocks = programme().blocks (blockSize);
    auto engine = std::make_unique<merlox::AnalysisEngine>();
    auto meter = std::make_unique<merlox::StandardLoudnessMeter>();
    engine->prepare (Programme::kRate);
    meter->prepare (Programme::kRate);

    std::size_t next = 0;
    for (auto _ : state)
    {
        engine->pushAudioBlock (blocks[next]);
        measureStandard (*meter, blocks[next]);
        next = next + 1 == blocks.size() ? 0 : next + 1;
    }
    benchmark::DoNotOptimize (engine->latest);
    benchmark::DoNotOptimize (meter->currentReading());
    reportFrames (state, blockSize);
}

// libebur128 measures as frames are added and computes readings only when asked, so adding the
// frames is its whole per-block cost; the engine computes its readings on every block.
void addFramesToEbur128 (benchmark::State& state, int mode)
{
    const auto blockSize = (int) state.range (0);
    const auto& audio = programme().interleaved;
    ebur128_state* meter = ebur128_init (2, (unsigned long) Programme::kRate, mode);

    int start = 0;
    for (auto _ : state)
    {
        ebur128_add_frames_float (meter, audio.data() + (std::size_t) start * 2, (std::size_t) blockSize);
        start = start + 2 * blockSize > Programme::kFrames ? 0 : start + blockSize;
    }
    ebur128_destroy (&meter);
    reportFrames (state, blockSize);
}

void libebur128 (benchmark::State& state)
{
    addFramesToEbur128 (state,
                        EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK);
}

void libebur128TruePeak (benchmark::State& state)
{
    addFramesToEbur128 (state, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                   | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
}
} // namespace

BENCHMARK (pushAudioBlock)->Name ("engine/pushAudioBlock")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (libebur128)->Name ("reference/libebur128")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (libebur128TruePeak)->Name ("reference/libebur128+true_peak")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (standardMeter)->Name ("standard/process")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (engineAndStandardMeter)->Name ("engine+standard")->Arg (64)->Arg (512);
