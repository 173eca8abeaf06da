// The window's paint as the refresh asks for it 30 times a second: the editor's own painting of
// a whole 1280 x 760 window into an image with the software renderer, after ten seconds of
// programme on both inputs (Mix B half a second behind), in each of the three modes.
#include "BenchProcessor.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
void editorPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    merlox::bench::BenchProcessor bench;
    auto& processor = *bench.processor;
    merlox::bench::playTenSeconds (processor);
    processor.mode.store ((int) state.range (0));

    merlox::MerloxAudioProcessorEditor editor (processor);
    editor.showTutorial = false;
    editor.setSize (1280, 760);
    editor.resized();
    editor.timerCallback();

    juce::Image image (juce::Image::ARGB, 1280, 760, true, juce::SoftwareImageType());
    {
        // The first paint also loads the fonts and fills the glyph cache.
        juce::Graphics g (image);
        editor.paint (g);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paint (g);
    }
    state.counters["frame_budget_ms"] = 1000.0 / 30.0;
}
} // namespace

BENCHMARK (editorPaint)->Name ("editor/paint_1280x760")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
