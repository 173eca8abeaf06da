#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace merlox
{
class MerloxAudioProcessorEditor;

// Lies over the controls that an open options panel or start panel covers. The editor paints
// its overlays beneath all of its child controls; this child paints them once more within the
// open panels, above every control that lies there, and takes each click that lands inside
// them, so that nothing beneath shows through or reacts. While the options panel is the top
// one, its own controls are stacked above the cover; the start panel, drawn over the options
// panel, covers them too. The controls keep their bounds and their order among themselves.
class OverlayCover : public juce::Component
{
public:
    explicit OverlayCover (MerloxAudioProcessorEditor& editor);

    // Follows the editor's size and its open panels; the editor calls it after every layout.
    void update();

    // The open panels in the editor's coordinates, where the cover draws and takes the clicks;
    // empty when none is open.
    const juce::RectangleList<int>& coveredArea() const noexcept { return covered; }

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;

private:
    bool startPanelShown() const noexcept;
    bool isOptionControl (const juce::Component* c) const noexcept;
    void restack (bool optionControlsOnTop);

    MerloxAudioProcessorEditor& editor;
    juce::RectangleList<int> covered;
};

} // namespace merlox
