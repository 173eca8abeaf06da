// The window's paint as the refresh asks for it 30 times a second: the editor's own painting of
// a whole 1280 x 760 window into an image with the software renderer, after ten seconds of
// programme on both inputs (Mix B half a second behind), in each of the three modes.
#include "BenchProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/paint/EditorPaint.h"
#include "editor/paint/MainView.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>

namespace
{
// A processor after ten seconds of programme and its window open in `mode` at `width` x
// `height`, with its timer stopped: no message loop runs here, the benchmark refreshes it.
struct WindowAfterProgramme
{
    WindowAfterProgramme (int mode, int width = 1280, int height = 760)
    {
        merlox::bench::playTenSeconds (processor);
        processor.mode.store (mode);
        window.emplace (processor);
        window->showTutorial = false;
        window->setSize (width, height);
        window->stopTimer();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    merlox::bench::BenchProcessor bench;
    merlox::MerloxAudioProcessor& processor = *bench.processor;
    std::optional<merlox::MerloxAudioProcessorEditor> window;
};

void editorPaint (benchmark::State& state)
{
    WindowAfterProgramme open ((int) state.range (0));
    auto& editor = *open.window;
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

// The floor under any refresh that paints the whole window: the copy of the kept backdrop onto
// the window's ARGB image, as the kept backdrop draws it (pixel for pixel at scale 1, through a
// transform at scale 2). Arguments: width, height, pixel scale.
void backdropCopy (benchmark::State& state)
{
    const auto scale = (float) state.range (2);
    const int w = (int) state.range (0) * (int) scale, h = (int) state.range (1) * (int) scale;
    juce::Image backdrop (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Image window (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics (backdrop).fillAll (juce::Colour (0xff02060b));
    for (auto _ : state)
    {
        juce::Graphics g (window);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (juce::Colours::black);
        if (scale == 1.0f)
            g.drawImageAt (backdrop, 0, 0);
        else
            g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));
    }
}

// What a refresh paints over the backdrop: the live layer alone (the figures of both mixes),
// drawn into a transparent image after ten seconds of programme. Arguments: width, height,
// pixel scale, mode.
void liveLayer (benchmark::State& state)
{
    const int width = (int) state.range (0), height = (int) state.range (1);
    const auto scale = (float) state.range (2);
    WindowAfterProgramme open ((int) state.range (3), width, height);
    auto& editor = *open.window;
    editor.timerCallback();

    juce::Image image (juce::Image::ARGB, width * (int) scale, height * (int) scale, true, juce::SoftwareImageType());
    auto view = merlox::mainViewOf (editor);
    view.layer = merlox::paint::Layer::live;
    auto paintLive = [&]
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        merlox::paint::paintMainView (g, view);
    };
    paintLive(); // loads the fonts and fills the glyph cache
    for (auto _ : state)
        paintLive();
}

// The 16-pixel tiles whose pixels differ between two paints of the same size.
juce::RectangleList<int> changedTiles (const juce::Image& before, const juce::Image& after)
{
    constexpr int kTile = 16;
    const juce::Image::BitmapData a (before, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (after, juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) a.pixelStride;
    juce::RectangleList<int> tiles;
    for (int ty = 0; ty < a.height; ty += kTile)
        for (int tx = 0; tx < a.width; tx += kTile)
        {
            const juce::Rectangle<int> tile (tx, ty, juce::jmin (kTile, a.width - tx),
                                             juce::jmin (kTile, a.height - ty));
            for (int y = tile.getY(); y < tile.getBottom(); ++y)
                if (std::memcmp (a.getPixelPointer (tx, y), b.getPixelPointer (tx, y),
                                 rowBytes * (size_t) tile.getWidth())
                    != 0)
                {
                    tiles.add (tile);
                    break;
                }
        }
    tiles.consolidate();
    return tiles;
}

// Whether repainting only what changed would help: two refreshes of a 1280 x 760 window 1/30 s
// of programme apart, then the paint of the second state clipped to the tiles that changed, as
// a window's peer paints its dirty region (one paint under a clip of many rectangles), or to
// their bounds (one rectangle), or not clipped. Arguments: mode, clip (0 tiles, 1 bounds, 2 none).
void paintClippedToChanges (benchmark::State& state)
{
    WindowAfterProgramme open ((int) state.range (0));
    auto& processor = open.processor;
    auto& editor = *open.window;

    auto audio = merlox::bench::fourChannelProgramme();
    juce::MidiBuffer midi;
    int position = 0;
    juce::Image before (juce::Image::ARGB, 1280, 760, true, juce::SoftwareImageType());
    juce::Image after (juce::Image::ARGB, 1280, 760, true, juce::SoftwareImageType());
    auto refresh = [&] (juce::Image& image)
    {
        // 1/30 s at 48 kHz in host blocks.
        for (int k = 0; k < 4; ++k, position += 400)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 4,
                                            position % (merlox::bench::Programme::kFrames - 400), 400);
            processor.processBlock (block, midi);
        }
        editor.timerCallback();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    };
    refresh (before);
    refresh (after);
    const auto tiles = changedTiles (before, after);
    const auto clip = state.range (1) == 0   ? tiles
                      : state.range (1) == 1 ? juce::RectangleList<int> (tiles.getBounds())
                                             : juce::RectangleList<int> ({ 0, 0, 1280, 760 });

    for (auto _ : state)
    {
        juce::Graphics g (after);
        g.reduceClipRegion (clip);
        editor.paintEntireComponent (g, false);
    }
    double area = 0.0;
    for (const auto& r : clip)
        area += (double) r.getWidth() * r.getHeight();
    state.counters["clip_share"] = area / (1280.0 * 760.0);
    state.counters["clip_rectangles"] = clip.getNumRectangles();
}

void atTheThreeWindowSizes (benchmark::internal::Benchmark* b)
{
    b->Args ({ 1280, 760, 1 })->Args ({ 1700, 1040, 1 })->Args ({ 1280, 760, 2 });
}

void atTheThreeWindowSizesInEveryMode (benchmark::internal::Benchmark* b)
{
    for (int mode = 0; mode < 3; ++mode)
        b->Args ({ 1280, 760, 1, mode })->Args ({ 1700, 1040, 1, mode })->Args ({ 1280, 760, 2, mode });
}
} // namespace

BENCHMARK (backdropCopy)->Name ("editor/backdrop_copy")->Apply (atTheThreeWindowSizes)->Unit (benchmark::kMillisecond);
BENCHMARK (liveLayer)
    ->Name ("editor/live_layer")
    ->Apply (atTheThreeWindowSizesInEveryMode)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (paintClippedToChanges)
    ->Name ("editor/paint_clipped_to_changes_1280x760")
    ->ArgsProduct ({ { 0, 1, 2 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (editorPaint)->Name ("editor/paint_1280x760")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
