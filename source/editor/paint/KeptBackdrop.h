#pragma once

#include "MainView.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace merlox::paint
{

// What the backdrop of a paint is drawn from. A paint whose key equals a kept backdrop's can draw
// that image instead of drawing the backdrop again.
struct BackdropKey
{
    int width = 0, height = 0;
    float pixelScale = 1.0f; // physical pixels per window pixel, as the screen gives them
    int mode = 0, genreId = 0, centerMode = 0;
    float paddingScale = 1.0f, fontScale = 1.0f;

    bool operator== (const BackdropKey&) const = default;
};

BackdropKey backdropKey (const MainView& view, float pixelScale);

// The window's backdrop (the background and whatever of each section depends only on the key),
// kept as one opaque image at the screen's resolution and drawn again only when the key changes.
// The image is reused while the size stays the same, so a paint allocates nothing for it once the
// window has painted at a size; one image is kept at a time, and released with this object.
class KeptBackdrop
{
public:
    // Paints `view` whole: the kept backdrop (drawn first when its key has changed), then the
    // live layer over it. The pixels are those of the paint of both layers at once.
    void paint (juce::Graphics& g, MainView view);

    void release();

    // How often the backdrop has been drawn, for the tests.
    int timesDrawn() const { return drawCount; }

private:
    void draw (const MainView& view, const BackdropKey& wanted);

    juce::Image image;
    std::optional<BackdropKey> key;
    int drawCount = 0;
};

} // namespace merlox::paint
