// What bounds the engine from below: its recursive filters cannot run faster than the chain of
// dependent operations from one sample to the next. These measure the core's clock, the
// latency of a dependent single-precision add and multiply, and the K-weighting recurrences
// alone (both stages, both channels, the engine's exact arithmetic) on the same programme.
#include "BenchAudio.h"
#include "analysis/Biquad.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
using merlox::bench::Programme;

constexpr int kChain = 4096;

void reportSteps (benchmark::State& state, int steps)
{
    state.SetItemsProcessed (state.iterations() * steps);
    state.counters["frames"] = steps;
}

// A dependent chain of integer additions of one register to another, eight to a loop turn so
// that the loop's own bookkeeping cannot add a cycle: one cycle each on every x86 core since the
// 1990s, so this measures the clock the core actually runs at. The addend is a register, not a
// constant: newer cores (Intel's since Golden Cove) fold chains of additions of small constants
// while renaming, several to a cycle, and a constant chain then reads several times the clock.
void integerAddChain (benchmark::State& state)
{
    uint64_t x = 0;
    // Read through a volatile, so that the compiler cannot turn the addend into a constant.
    volatile uint64_t source = 1;
    const uint64_t one = source;
    for (auto _ : state)
        for (int i = 0; i < kChain; i += 8)
        {
#if defined(__GNUC__) && defined(__x86_64__)
            asm volatile("add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
                         "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
                         : "+r"(x)
                         : "r"(one));
#else
            for (int k = 0; k < 8; ++k)
            {
                x += one;
                benchmark::DoNotOptimize (x);
            }
#endif
        }
    benchmark::DoNotOptimize (x);
    reportSteps (state, kChain);
}

// Dependent chains of single-precision additions and multiplications, four to a loop turn,
// written as the instructions themselves where the compiler allows, so that nothing but the
// chain is timed.
template <bool multiply>
void floatChain (benchmark::State& state)
{
    float x = 1.0f;
    const float operand = multiply ? 0.9999999f : 1.0e-7f;
    for (auto _ : state)
    {
        x = 1.0f;
        for (int i = 0; i < kChain; i += 4)
        {
#if defined(__GNUC__) && defined(__x86_64__)
            if constexpr (multiply)
                asm volatile("mulss %1, %0\n\tmulss %1, %0\n\tmulss %1, %0\n\tmulss %1, %0" : "+x"(x) : "x"(operand));
            else
                asm volatile("addss %1, %0\n\taddss %1, %0\n\taddss %1, %0\n\taddss %1, %0" : "+x"(x) : "x"(operand));
#else
            for (int k = 0; k < 4; ++k)
            {
                x = multiply ? x * operand : x + operand;
                benchmark::DoNotOptimize (x);
            }
#endif
        }
        benchmark::DoNotOptimize (x);
    }
    reportSteps (state, kChain);
}

// The engine's K-weighting and nothing else, over 512-sample blocks of the programme.
void kWeightingRecurrences (benchmark::State& state)
{
    static Programme programme;
    constexpr int blockSize = 512;
    auto highPassL = merlox::designKWeightingHighPass (Programme::kRate);
    auto shelfL = merlox::designKWeightingShelf (Programme::kRate);
    auto highPassR = highPassL;
    auto shelfR = shelfL;
    int start = 0;
    for (auto _ : state)
    {
        const float* left = programme.planar.getReadPointer (0, start);
        const float* right = programme.planar.getReadPointer (1, start);
        for (int i = 0; i < blockSize; ++i)
        {
            shelfL.process (highPassL.process (left[i]));
            shelfR.process (highPassR.process (right[i]));
        }
        // The states carry every sample's output forward, so none of the work can be dropped.
        benchmark::DoNotOptimize (shelfL.z1);
        benchmark::DoNotOptimize (shelfR.z1);
        start = start + 2 * blockSize > Programme::kFrames ? 0 : start + blockSize;
    }
    reportSteps (state, blockSize);
}
} // namespace

BENCHMARK (integerAddChain)->Name ("floor/integer_add_chain");
BENCHMARK (floatChain<false>)->Name ("floor/float_add_chain");
BENCHMARK (floatChain<true>)->Name ("floor/float_multiply_chain");
BENCHMARK (kWeightingRecurrences)->Name ("floor/k_weighting_recurrences/512");
