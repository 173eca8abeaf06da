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

// An open window at 1280 x 760 in `mode`, after ten seconds of programme, refreshed as its timer
// refreshes it until the process-wide interpreter's history is full, and painted once.
std::unique_ptr<merlox::MerloxAudioProcessorEditor> openWindow (merlox::MerloxAudioProcessor& p, int mode,
                                                                juce::Image& image, int width = 1280, int height = 760,
                                                                float pixelScale = 1.0f)
{
    merlox::bench::playTenSeconds (p);
    p.mode.store (mode);

    auto editor = std::make_unique<merlox::MerloxAudioProcessorEditor> (p);
    editor->showTutorial = false;
    editor->setSize (width, height);
    editor->stopTimer(); // no message loop runs here; the benchmark calls the timer itself

    // The process-wide interpreter keeps one health entry per 100 ms of real time for five
    // seconds: refresh at that pace until its history is full.
    for (int k = 0; k < 52; ++k)
    {
        editor->timerCallback();
        juce::Thread::sleep (100);
    }

    // The first paint also loads the fonts and fills the glyph cache.
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (pixelScale));
    editor->paintEntireComponent (g, false);
    return editor;
}

// One whole refresh of the open window as its timer runs it: timerCallback (the snapshots,
// the process-wide interpreter's update, the assistant's polling) and the painting of the
// whole window with its controls, 1280 x 760, by the software renderer, in one of the three
// modes. Both engines publish their reading again before each refresh, as they do while the
// programme plays, so every refresh takes both snapshots and updates the interpreter.
void windowRefreshAt (benchmark::State& state, int width, int height, float pixelScale)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor bench;
    auto& p = *bench.processor;
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * pixelScale),
                       juce::roundToInt ((float) height * pixelScale), true, juce::SoftwareImageType());
    auto editor = openWindow (p, (int) state.range (0), image, width, height, pixelScale);

    for (auto _ : state)
    {
        p.mixAEngine.publishReading();
        p.mixBEngine.publishReading();
        editor->timerCallback();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (pixelScale));
        editor->paintEntireComponent (g, false);
    }
    state.counters["refreshes_per_s"] = kRefreshesPerSecond;
}

void windowRefresh (benchmark::State& state)
{
    windowRefreshAt (state, 1280, 760, 1.0f);
}

// The largest window the editor allows.
void largeWindowRefresh (benchmark::State& state)
{
    windowRefreshAt (state, 1700, 1040, 1.0f);
}

// A HiDPI screen: the desktop scale of 2 gives the window four times the pixels.
void hiDpiWindowRefresh (benchmark::State& state)
{
    windowRefreshAt (state, 1280, 760, 2.0f);
}

// A refresh of the same window while the host sends nothing: timerCallback finds nothing it
// shows changed and asks for no repaint, so nothing is painted.
void idleRefresh (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor bench;
    juce::Image image (juce::Image::ARGB, 1280, 760, true, juce::SoftwareImageType());
    auto editor = openWindow (*bench.processor, 0, image);

    const int repaints = editor->refreshRepaints;
    for (auto _ : state)
        editor->timerCallback();
    if (editor->refreshRepaints != repaints)
        state.SkipWithError ("a refresh with nothing new asked for a repaint");
    state.counters["refreshes_per_s"] = kRefreshesPerSecond;
}
} // namespace

BENCHMARK (processBlock)->Name ("plugin/processBlock_A+B/512");
BENCHMARK (messageThreadRefresh)->Name ("plugin/snapshots+interpreter_update");
// A fixed count of refreshes, five seconds of an open window: every run fills the history again
// (five seconds of real time), so a count found by timing would repeat that for each guess.
// Repetitions, interleaved with the other benchmarks, give a median that a busy moment of a
// shared machine does not decide alone. One run per mode.
static void refreshesInEveryMode (benchmark::internal::Benchmark* b)
{
    b->Arg (0)->Arg (1)->Arg (2)->Iterations (150)->Unit (benchmark::kMillisecond);
}
BENCHMARK (windowRefresh)->Name ("editor/timerCallback+paint_1280x760")->Apply (refreshesInEveryMode);
BENCHMARK (largeWindowRefresh)->Name ("editor/timerCallback+paint_1700x1040")->Apply (refreshesInEveryMode);
BENCHMARK (hiDpiWindowRefresh)->Name ("editor/timerCallback+paint_1280x760_scale2")->Apply (refreshesInEveryMode);
BENCHMARK (idleRefresh)->Name ("editor/idle_refresh_1280x760")->Unit (benchmark::kMicrosecond);
