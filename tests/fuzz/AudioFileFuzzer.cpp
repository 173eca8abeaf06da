// Any bytes as an audio file, opened and measured as merlox-analyze and the reference slots do
// it: the format is sniffed from the bytes (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3), the stream's
// end is checked, and up to a few seconds of audio play through both meters. Checked: nothing
// crashes, leaks or trips a sanitizer; a decoder that opens reports a rate and channel count in
// range; a refusal always comes with a reason.
#include "files/AudioFileDecoder.h"
#include "files/FileMeasurement.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace
{
// A broken rule names its line before the trap.
void requireAt (bool condition, int line)
{
    if (!condition)
    {
        std::fprintf (stderr, "AudioFileFuzzer: the rule at line %d failed\n", line);
        __builtin_trap();
    }
}
#define require(condition) requireAt ((condition), __LINE__)
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace merlox::files;
    std::string error;
    auto decoder =
        AudioFileDecoder::open (std::make_unique<juce::MemoryInputStream> (data, size, false), "input", error);
    if (decoder == nullptr)
    {
        require (!error.empty());
        return 0;
    }
    const auto& info = decoder->info();
    require (info.sampleRate >= 8000.0 && info.sampleRate <= 768000.0 && info.channels >= 1 && info.samples >= 0);

    // A header may declare hours: the measurement stops after a bounded number of blocks.
    std::atomic<bool> stop{ false };
    int blocks = 0;
    MeasureOptions options;
    options.blockSize = 1024;
    options.cancel = &stop;
    options.progress = [&] (double done)
    {
        require (done >= 0.0 && done <= 1.0);
        if (++blocks >= 400)
            stop = true;
    };
    const auto measured = measureDecoder (*decoder, "input", options, error);
    require (measured.has_value() || !error.empty());
    if (measured)
        require (std::isfinite (measured->reading.stereoWidth) && std::isfinite (measured->reading.correlation));
    return 0;
}
