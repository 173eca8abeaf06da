// The plug-in's cost as a host and a user see it: the audio callback with both inputs active,
// and the work the open window does on the message thread at every refresh.
#include "BenchAudio.h"
#include "diagnostics/DiagnosticInterpreter.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using merlox::bench::Programme;

constexpr int kHostBlock = 512;
constexpr double kRefreshesPerSecond = 30.0;

// A processor whose settings live in a folder of its own, removed afterwards, so a benchmark
// never reads or writes the user's settings file.
struct BenchProcessor
{
    BenchProcessor()
    {
        folder.createDirectory();
        processor = std::make_unique<merlox::MerloxAudioProcessor> (
            std::make_shared<merlox::SettingsStore> (std::make_shared<merlox::InMemoryCredentialStore>(), folder));
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor->setBusesLayout (layout);
        processor->prepareToPlay (Programme::kRate, kHostBlock);
    }

    ~BenchProcessor()
    {
        processor.reset();
        folder.deleteRecursively();
    }

    juce::File folder = juce::File::createTempFile ("merlox-bench-settings");
    std::unique_ptr<merlox::MerloxAudioProcessor> processor;
};

// The programme on Mix A and, half a second later, on Mix B: four channels, as the host's
// buffer holds them when the sidechain is connected.
juce::AudioBuffer<float> fourChannelProgramme()
{
    static Programme programme;
    juce::AudioBuffer<float> audio (4, Programme::kFrames);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < Programme::kFrames; ++i)
            audio.setSample (ch, i, programme.planar.getSample (ch % 2, (i + (ch / 2) * 24000) % Programme::kFrames));
    return audio;
}

void processBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor bench;
    auto& p = *bench.processor;
    auto audio = fourChannelProgramme();
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int start = 0; start + kHostBlock <= Programme::kFrames; start += kHostBlock)
        blocks.emplace_back (audio.getArrayOfWritePointers(), 4, start, kHostBlock);
    juce::MidiBuffer midi;

    std::size_t next = 0;
    for (auto _ : state)
    {
        p.processBlock (blocks[next], midi);
        next = next + 1 == blocks.size() ? 0 : next + 1;
    }
    state.counters["budget_ns"] = 1e9 * kHostBlock / Programme::kRate;
}

// One refresh of the open window minus its painting: a snapshot of each engine with the
// modes stamped in, and the interpreter's update with a full five-second health history.
void messageThreadRefresh (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor bench;
    auto& p = *bench.processor;
    auto audio = fourChannelProgramme();
    juce::MidiBuffer midi;
    // Ten seconds of audio: both engines measure, and the candle rings hold readings.
    for (int k = 0; k < 10 * (int) Programme::kRate / kHostBlock; ++k)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 4,
                                        (k * kHostBlock) % (Programme::kFrames - kHostBlock), kHostBlock);
        p.processBlock (block, midi);
    }

    double nowMs = 0.0;
    merlox::DiagnosticInterpreter interpreter ([&nowMs] { return nowMs; });
    const auto& s = p.settings;
    auto refresh = [&]
    {
        nowMs += 1000.0 / kRefreshesPerSecond;
        auto mixA = p.mixAEngine.snapshot();
        mixA.mode = p.mode.load();
        auto mixB = p.mixBEngine.snapshot();
        mixB.mode = 2;
        benchmark::DoNotOptimize (mixB);
        return interpreter.update (mixA, s.aiProvider, s.apiEndpoint, s.apiKey, s.aiModel);
    };
    // Six seconds of refreshes fill the history beyond its five-second window.
    for (int k = 0; k < 6 * (int) kRefreshesPerSecond; ++k)
        refresh();

    for (auto _ : state)
    {
        auto presentation = refresh();
        benchmark::DoNotOptimize (presentation);
    }
    state.counters["refreshes_per_s"] = kRefreshesPerSecond;
}

// One whole refresh of the open window as its timer runs it: timerCallback (the snapshots,
// the process-wide interpreter's update, the assistant's polling) and the painting of the
// whole window with its controls, 1280 x 760, by the software renderer, in one of the three
// modes.
void windowRefresh (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor bench;
    auto& p = *bench.processor;
    auto audio = fourChannelProgramme();
    juce::MidiBuffer midi;
    for (int k = 0; k < 10 * (int) Programme::kRate / kHostBlock; ++k)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 4,
                                        (k * kHostBlock) % (Programme::kFrames - kHostBlock), kHostBlock);
        p.processBlock (block, midi);
    }
    p.mode.store ((int) state.range (0));

    merlox::MerloxAudioProcessorEditor editor (p);
    editor.showTutorial = false;
    editor.setSize (1280, 760);
    editor.stopTimer(); // no message loop runs here; the benchmark calls the timer itself

    // The process-wide interpreter keeps one health entry per 100 ms of real time for five
    // seconds: refresh at that pace until its history is full.
    for (int k = 0; k < 52; ++k)
    {
        editor.timerCallback();
        juce::Thread::sleep (100);
    }

    juce::Image image (juce::Image::ARGB, 1280, 760, true, juce::SoftwareImageType());
    {
        // The first paint also loads the fonts and fills the glyph cache.
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    }
    for (auto _ : state)
    {
        editor.timerCallback();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    }
    state.counters["refreshes_per_s"] = kRefreshesPerSecond;
}
} // namespace

BENCHMARK (processBlock)->Name ("plugin/processBlock_A+B/512");
BENCHMARK (messageThreadRefresh)->Name ("plugin/snapshots+interpreter_update");
// A fixed count of refreshes, five seconds of an open window: every run fills the history again
// (five seconds of real time), so a count found by timing would repeat that for each guess.
// Repetitions, interleaved with the other benchmarks, give a median that a busy moment of a
// shared machine does not decide alone.
BENCHMARK (windowRefresh)
    ->Name ("editor/timerCallback+paint_1280x760")
    ->Arg (0)
    ->Arg (1)
    ->Arg (2)
    ->Iterations (150)
    ->Unit (benchmark::kMillisecond);
