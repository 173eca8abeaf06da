#include "KeptBackdrop.h"

#include "editor/EditorScale.h"

#include <cmath>

namespace merlox::paint
{

BackdropKey backdropKey (const MainView& view, float pixelScale)
{
    return { view.width, view.height, pixelScale, view.mode, view.genreId, view.centerMode, gPaddingScale, gFontScale };
}

void KeptBackdrop::draw (const MainView& view, const BackdropKey& wanted)
{
    const int w = juce::jmax (1, (int) std::ceil ((float) view.width * wanted.pixelScale));
    const int h = juce::jmax (1, (int) std::ceil ((float) view.height * wanted.pixelScale));
    // Opaque pixels: the renderer copies an RGB image onto the window without blending it.
    if (!image.isValid() || image.getWidth() != w || image.getHeight() != h)
        image = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (wanted.pixelScale));
    auto backdrop = view;
    backdrop.layer = Layer::backdrop;
    paintMainView (g, backdrop);

    key = wanted;
    ++drawCount;
}

void KeptBackdrop::paint (juce::Graphics& g, MainView view)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (view.width < 1 || view.height < 1 || !std::isfinite (scale) || scale <= 0.0f)
    {
        view.layer = Layer::both;
        paintMainView (g, view);
        return;
    }

    if (const auto wanted = backdropKey (view, scale); key != wanted)
        draw (view, wanted);

    g.setColour (juce::Colours::black); // the image is drawn at the opacity of the colour last set
    if (scale == 1.0f)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));

    view.layer = Layer::live;
    paintMainView (g, view);
}

void KeptBackdrop::release()
{
    image = {};
    key.reset();
}

} // namespace merlox::paint
