// The window's paint as the refresh asks for it 30 times a second: the editor's own painting of
// a whole 1280 x 760 window into an image with the software renderer, after ten seconds of
// programme on both inputs, in each of the three modes.
#include "BenchAudio.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using merlox::bench::Programme;

constexpr int kHostBlock = 512;

void editorPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("merlox-bench-paint");
    folder.createDirectory();
    {
        merlox::MerloxAudioProcessor processor (
            std::make_shared<merlox::SettingsStore> (std::make_shared<merlox::InMemoryCredentialStore>(), folder));
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
        processor.prepareToPlay (Programme::kRate, kHostBlock);

        Programme programme;
        juce::AudioBuffer<float> audio (4, kHostBlock);
        juce::MidiBuffer midi;
        for (int k = 0; k < 10 * (int) Programme::kRate / kHostBlock; ++k)
        {
            const int start = (k * kHostBlock) % (Programme::kFrames - kHostBlock);
            for (int ch = 0; ch < 4; ++ch)
                audio.copyFrom (ch, 0, programme.planar, ch % 2, start, kHostBlock);
            processor.processBlock (audio, midi);
        }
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
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (editorPaint)->Name ("editor/paint_1280x760")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
