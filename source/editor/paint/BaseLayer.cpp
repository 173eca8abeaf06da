#include "BaseLayer.h"

#include "CandleStrip.h"
#include "CompareView.h"
#include "DomainCard.h"
#include "SignalPanels.h"
#include "editor/EditorScale.h"

namespace merlox::paint
{
namespace
{
// Whether every live layer keeps within its own section, as it does for figures in their
// ranges; scores beyond 1 draw bars and diamonds past their panels, over pixels that other
// sections keep.
bool liveLayersStayInside (const Frame& frame, const MainView& view)
{
    if (view.mode == 2)
    {
        const auto c = compareLayout (frame);
        return panelReach (c.comparison).contains (comparisonReach (c.comparison, view.mixA, view.mixB));
    }
    const auto c = columnsLayout (frame, view.mode == 1);
    const auto candles = candlePanelLayout (frame.mx, c.candleTop, c.leftW, c.candleHeight);
    if (!panelReach (c.signature).contains (signatureReach (c.signature, view.mixA))
        || !panelReach (candles.background).contains (liveCandleReach (candles.liveSection, view.mixA)))
        return false;
    for (int i = 0; i < c.cardCount; ++i)
    {
        const auto& card = c.cards[(size_t) i];
        if (!panelReach (card.bounds).contains (cardReach (card.bounds, view.mixA.*(card.domain))))
            return false;
    }
    return true;
}
} // namespace

void BaseLayer::paint (juce::Graphics& g, const MainView& view)
{
    // Kept pixels are copied one to one, which needs a whole number of them to a point.
    const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int s = juce::roundToInt (physical);
    const auto frame = mainFrame (view.width, view.height, gPaddingScale);
    if (s < 1 || (float) s != physical || view.width <= 0 || view.height <= 0 || !liveLayersStayInside (frame, view))
    {
        paintMainView (g, view);
        return;
    }

    const auto viewKey = viewKeyOf (view);
    if (image.isNull() || scale != s || !(key == viewKey))
    {
        build (view, viewKey, s);
        paintMainView (g, view);
        return;
    }

    const auto sections = basedSections (frame, view.mode);
    for (int i = 0; i < sections.count; ++i)
    {
        const auto& section = sections.sections[(size_t) i];
        const juce::Graphics::ScopedSaveState within (g);
        if (!g.reduceClipRegion (section.region))
            continue;
        g.setOpacity (1.0f);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / (float) s));
        paintMainView (g, view, PaintPass::liveFrom (section.step));
    }

    const juce::Graphics::ScopedSaveState elsewhere (g);
    for (int i = 0; i < sections.count; ++i)
        for (const auto& box : sections.sections[(size_t) i].region)
            g.excludeClipRegion (box);
    if (!g.isClipEmpty())
        paintMainView (g, view);
}

void BaseLayer::build (const MainView& view, const ViewKey& viewKey, int s)
{
    const int w = view.width * s, h = view.height * s;
    if (image.getWidth() != w || image.getHeight() != h)
        image = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) s));
    const auto sections = basedSections (mainFrame (view.width, view.height, gPaddingScale), view.mode);
    for (int i = 0; i < sections.count; ++i)
    {
        const auto& section = sections.sections[(size_t) i];
        const juce::Graphics::ScopedSaveState within (g);
        if (g.reduceClipRegion (section.region))
            paintMainView (g, view, PaintPass::baseOf (section.step));
    }
    key = viewKey;
    scale = s;
}

void BaseLayer::release()
{
    image = {};
    scale = 0;
}

size_t BaseLayer::bytesKept() const
{
    if (image.isNull())
        return 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return (size_t) data.lineStride * (size_t) image.getHeight();
}

} // namespace merlox::paint
