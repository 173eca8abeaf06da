#include "OverlayCover.h"

#include "editor/PluginEditor.h"
#include "editor/paint/Overlays.h"

#include <algorithm>
#include <vector>

namespace merlox
{

OverlayCover::OverlayCover (MerloxAudioProcessorEditor& e)
    : editor (e)
{
}

bool OverlayCover::startPanelShown() const noexcept
{
    return editor.showTutorial && !editor.tutorialDismissed;
}

bool OverlayCover::isOptionControl (const juce::Component* c) const noexcept
{
    const juce::Component* const optionControls[] = { &editor.providerBox,    &editor.genreBox,     &editor.gateSlider,
                                                      &editor.endpointEditor, &editor.apiKeyEditor, &editor.modelEditor,
                                                      &editor.saveApiButton };
    return std::find (std::begin (optionControls), std::end (optionControls), c) != std::end (optionControls);
}

void OverlayCover::update()
{
    const int w = editor.getWidth(), h = editor.getHeight();
    covered.clear();
    if (editor.showOptions)
        covered.add (paint::preferencesPanel (w, h).getSmallestIntegerContainer());
    if (startPanelShown())
        covered.add (paint::startPanel (w, h).getSmallestIntegerContainer());

    // Empty bounds when nothing is open, like any control that the view does not use.
    setBounds (covered.getBounds());
    restack (editor.showOptions && !startPanelShown());
}

void OverlayCover::restack (bool optionControlsOnTop)
{
    // From the bottom: the controls in the order they were added (less the option controls
    // while they are on top), the cover, the option controls on top, then whatever else the
    // editor holds (the resizer in its corner) as it was.
    std::vector<juce::Component*> order;
    const auto controls = editor.controlsInAddOrder();
    for (auto* c : controls)
        if (!(optionControlsOnTop && isOptionControl (c)))
            order.push_back (c);
    order.push_back (this);
    if (optionControlsOnTop)
        for (auto* c : controls)
            if (isOptionControl (c))
                order.push_back (c);
    for (auto* c : editor.getChildren())
        if (std::find (order.begin(), order.end(), c) == order.end())
            order.push_back (c);

    const auto& current = editor.getChildren();
    if (std::equal (order.begin(), order.end(), current.begin(), current.end()))
        return;
    for (auto* c : order)
        c->toFront (false);
}

void OverlayCover::paint (juce::Graphics& g)
{
    // The editor's overlays in its own drawing order, a later one covering an earlier one, kept
    // to the open panels: outside them the controls show as they are.
    g.setOrigin (-getPosition());
    g.reduceClipRegion (covered);
    const int w = editor.getWidth(), h = editor.getHeight();
    if (editor.showOptions)
        paint::drawPreferences (g, w, h, editor.apiRouteStatus, editor.genreBox.getSelectedId());
    if (startPanelShown())
        paint::drawStartPanel (g, w, h, editor.mascotImage);
    if (editor.engineNoticeShown())
        paint::drawEngineNotice (g, w, h, editor.processorRef.getEngineClient().routeEndpoint());
}

bool OverlayCover::hitTest (int x, int y)
{
    return covered.containsPoint (getPosition() + juce::Point<int> (x, y));
}

} // namespace merlox
