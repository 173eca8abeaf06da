#pragma once

#include "MainView.h"
#include "RepaintRegions.h"

#include <juce_graphics/juce_graphics.h>

namespace merlox::paint
{

// The pixels under the live layers of the window's sections, kept between paints: one image of
// the window at the display's pixel scale, holding under each section what the paint has drawn
// when that section's live layer begins (the background, the panel, the static part of the
// section). A paint then starts each section it repaints from these pixels and draws only the
// live layers and what follows them, which gives the same pixels as drawing everything. The
// image is made again when anything of the view's key or the scale changes, and is the only
// memory kept: one image of the window's size.
class BaseLayer
{
public:
    // Paints `view` into `g` within its clip; makes the image first when it is missing or stale,
    // and then paints everything, as it does whenever the kept pixels cannot be used as they
    // are: a scale that is not a whole number, or figures so far out of range that a live layer
    // reaches beyond its section.
    void paint (juce::Graphics& g, const MainView& view);

    // Lets go of the image.
    void release();

    // The bytes the image holds, 0 when none is kept.
    size_t bytesKept() const;

private:
    void build (const MainView& view, const ViewKey& key, int scale);

    juce::Image image;
    ViewKey key;
    int scale = 0;
};

} // namespace merlox::paint
