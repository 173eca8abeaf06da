#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace merlox
{

// The editor's widget colours and its one button face: every button shades from its face
// colour to green along its diagonal, whatever colour the button itself asks for.
class MerloxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MerloxLookAndFeel();
    ~MerloxLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The face colour at the button's top-left corner for a given pointer state.
    static juce::Colour faceColour (bool highlighted, bool down);
};

// The shared panel background: a dark diagonal gradient with a thin outline, corner size 8.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

} // namespace merlox
