// The plug-in's cost as a host and a user see it: the audio callback with both inputs active,
// and the work the open window does on the message thread at every refresh.
#include "BenchProcessor.h"
#include "diagnostics/DiagnosticInterpreter.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using merlox::bench::BenchProcessor;
using merlox::bench::fourChannelProgramme;
using merlox::bench::kHostBlock;
using merlox::bench::Programme;

constexpr double kRefreshesPerSecond = 30.0;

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
    merlox::bench::playTenSeconds (p);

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
// the process-wide interpreter's update, the assistant's polling, working out what changed) and
// the painting of the window with its controls, by the software renderer, as a host's window
// does it: only the places the refresh asked to repaint, at the desktop's scale. Arguments: the
// mode, the window's width and height, the display scale, and whether the programme goes on
// playing between refreshes (a thirtieth of a second of it on both inputs, not timed) or has
// stopped, when nothing the window shows changes.
void windowRefresh (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor bench;
    auto& p = *bench.processor;
    merlox::bench::playTenSeconds (p);
    p.mode.store ((int) state.range (0));
    const int width = (int) state.range (1), height = (int) state.range (2), scale = (int) state.range (3);
    const bool playing = state.range (4) != 0;

    merlox::MerloxAudioProcessorEditor editor (p);
    editor.showTutorial = false;
    editor.setSize (width, height);
    editor.stopTimer(); // no message loop runs here; the benchmark calls the timer itself

    auto audio = fourChannelProgramme();
    juce::MidiBuffer midi;
    int position = 0;
    const auto playRefreshInterval = [&]
    {
        // 1536 samples, 32 ms at 48 kHz: three host blocks between two refreshes.
        for (int k = 0; k < 3; ++k)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 4, position, kHostBlock);
            p.processBlock (block, midi);
            position = position + 2 * kHostBlock > Programme::kFrames ? 0 : position + kHostBlock;
        }
    };

    // The process-wide interpreter keeps one health entry per 100 ms of real time for five
    // seconds: refresh at that pace until its history is full.
    for (int k = 0; k < 52; ++k)
    {
        if (playing)
            playRefreshInterval();
        editor.timerCallback();
        juce::Thread::sleep (100);
    }

    juce::Image image (juce::Image::ARGB, width * scale, height * scale, true, juce::SoftwareImageType());
    const auto paintPending = [&]
    {
        // What a host's window does with the places its component asked to repaint: a paint of
        // the component and its controls clipped to them, skipped when there are none.
        if (editor.pendingRepaint.isEmpty())
            return;
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.reduceClipRegion (editor.pendingRepaint);
        editor.paintEntireComponent (g, false);
        editor.pendingRepaint.clear();
    };
    {
        // The first paint covers the whole window; it also loads the fonts and fills the glyph
        // cache.
        editor.pendingRepaint = editor.getLocalBounds();
        paintPending();
        if (playing)
            playRefreshInterval();
        editor.timerCallback();
        paintPending();
    }
    for (auto _ : state)
    {
        if (playing)
        {
            state.PauseTiming();
            playRefreshInterval();
            state.ResumeTiming();
        }
        editor.timerCallback();
        paintPending();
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
void windowSizes (benchmark::internal::Benchmark* b, int width, int height, int scale, int playing)
{
    for (int mode = 0; mode < 3; ++mode)
        b->Args ({ mode, width, height, scale, playing });
    b->Iterations (150)->Unit (benchmark::kMillisecond);
}

BENCHMARK (windowRefresh)
    ->Name ("editor/timerCallback+paint")
    ->Apply ([] (benchmark::internal::Benchmark* b) { windowSizes (b, 1280, 760, 1, 1); })
    ->Apply ([] (benchmark::internal::Benchmark* b) { windowSizes (b, 1700, 1040, 1, 1); })
    ->Apply ([] (benchmark::internal::Benchmark* b) { windowSizes (b, 1280, 760, 2, 1); });
BENCHMARK (windowRefresh)
    ->Name ("editor/idle_refresh")
    ->Apply ([] (benchmark::internal::Benchmark* b) { windowSizes (b, 1280, 760, 1, 0); });
