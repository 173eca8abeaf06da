#include "MerloxLookAndFeel.h"

#include "editor/Colours.h"
#include "editor/DiagonalGradient.h"

namespace merlox
{

MerloxLookAndFeel::MerloxLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, Colours::panel);
    setColour (juce::Label::textColourId, Colours::ink);
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    setColour (juce::TextButton::buttonColourId, Colours::cyan);
}

MerloxLookAndFeel::~MerloxLookAndFeel() = default;

juce::Colour MerloxLookAndFeel::faceColour (bool highlighted, bool down)
{
    const auto face = down ? Colours::green : Colours::cyan;
    return highlighted ? face.brighter (0.18f) : face;
}

void MerloxLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto r = button.getLocalBounds().toFloat().reduced (1.0f);
    const auto face = faceColour (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    // A button too small to shrink has nothing to draw; the gradient would also be degenerate.
    if (r.isEmpty())
        return;

    g.setGradientFill (juce::ColourGradient (face, r.getTopLeft(), Colours::green, r.getBottomRight(), false));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (face.withAlpha ((juce::uint8) 0x85));
    g.drawRoundedRectangle (r, 6.0f, 1.2f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    // An empty area would still get a visible hairline from the outline.
    if (area.isEmpty())
        return;

    fillDiagonalGradient (g, area, cornerSize, juce::Colour (0xff08131f), juce::Colour (0xff03070c));
    g.setColour (Colours::line.withAlpha ((juce::uint8) 0xd1));
    g.drawRoundedRectangle (area, cornerSize, 1.0f);
}

} // namespace merlox
