// An album analysed as merlox-analyze does it: files read from disk and measured by both meters,
// one file to a thread, with one thread and with one for each CPU the process may run on.
#include "BenchAudio.h"
#include "analyze/AlbumCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

namespace
{
constexpr int kFiles = 16;
constexpr int kSecondsPerFile = 20;

// Sixteen WAV files of twenty seconds of the benchmark programme (24-bit stereo at 48 kHz) in a
// folder of their own, written once and removed when the program ends.
struct AlbumFolder
{
    juce::File folder = juce::File::createTempFile ("merlox-album-bench");
    std::vector<std::string> paths;
    double audioSeconds = 0.0;

    AlbumFolder()
    {
        folder.createDirectory();
        const merlox::bench::Programme programme;
        const int frames = (int) merlox::bench::Programme::kRate * kSecondsPerFile;
        juce::AudioBuffer<float> audio (2, frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, programme.planar.getSample (ch, i % merlox::bench::Programme::kFrames));

        juce::WavAudioFormat wav;
        for (int k = 0; k < kFiles; ++k)
        {
            const auto file = folder.getChildFile ("track " + juce::String (k + 1) + ".wav");
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), merlox::bench::Programme::kRate, 2, 24, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (audio, 0, frames);
            paths.push_back (file.getFullPathName().toStdString());
            audioSeconds += kSecondsPerFile;
        }
    }
    ~AlbumFolder() { folder.deleteRecursively(); }
};

const AlbumFolder& albumFolder()
{
    static const AlbumFolder album;
    return album;
}

// The argument: threads, or 0 for one for each CPU the process may run on. Wall-clock time.
void analyseAlbum (benchmark::State& state)
{
    const auto& album = albumFolder();
    const int threads = merlox::analyze::albumThreadCount ((int) state.range (0), album.paths.size());
    for (auto _ : state)
    {
        auto entries = merlox::analyze::albumEntries (album.paths);
        merlox::analyze::analyseAlbum (entries, 512, threads);
        for (const auto& entry : entries)
            if (!entry.analysis)
                state.SkipWithError (("album file failed: " + entry.error).c_str());
        benchmark::DoNotOptimize (entries.data());
    }
    state.counters["threads"] = threads;
    state.counters["audio_seconds"] = album.audioSeconds;
}
} // namespace

BENCHMARK (analyseAlbum)->Name ("album")->Arg (1)->Arg (0)->UseRealTime()->Unit (benchmark::kMillisecond);
