// A reference file measured as the slots measure it (decoding and both meters, one core): the
// counter "x_real_time" is seconds of audio per second of work.
#include "../tests/files/AudioFileWriters.h"

#include "files/FileMeasurement.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_MeasureReferenceFile (benchmark::State& state, const char* extension)
{
    constexpr double rate = 48000.0, seconds = 30.0;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (juce::String ("merlox-bench-reference.") + extension);
    merlox::test::writeAudioFile (file, 2, rate, (int) (rate * seconds), merlox::test::sineOf (220.0, rate, 0.3f));
    std::string error;
    for (auto _ : state)
    {
        auto measured = merlox::files::measureFile (file, {}, error);
        if (!measured)
            state.SkipWithError (error.c_str());
        benchmark::DoNotOptimize (measured);
    }
    state.counters["x_real_time"] =
        benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    file.deleteFile();
}
BENCHMARK_CAPTURE (BM_MeasureReferenceFile, wav, "wav")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_MeasureReferenceFile, flac, "flac")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_MeasureReferenceFile, mp3, "mp3")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_MeasureReferenceFile, ogg, "ogg")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_MeasureReferenceFile, opus, "opus")->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
