#include "PaintCommon.h"

#include "editor/Colours.h"
#include "editor/EditorScale.h"
#include "editor/MerloxLookAndFeel.h"

#include <cmath>

namespace merlox::paint
{

juce::Colour genreTint (int genreId)
{
    switch (genreId)
    {
    case 2:
        return juce::Colour (0xffffcf33);
    case 3:
        return juce::Colour (0xffff4d5a);
    case 4:
        return juce::Colour (0xff23e3ff);
    case 5:
        return juce::Colour (0xffb86cff);
    case 6:
        return juce::Colour (0xfff7f2e7);
    default:
        return juce::Colour (0xff8cff45);
    }
}

const char* genreName (int genreId)
{
    switch (genreId)
    {
    case 2:
        return "Boom Bap";
    case 3:
        return "Drill / Trap";
    case 4:
        return "Electronic / Dubstep";
    case 5:
        return "R&B";
    case 6:
        return "Same Genre";
    default:
        return "Hip-Hop / Trap";
    }
}

juce::Colour scoreColour (float score01)
{
    // Compared in float: a score of exactly 0.8f must land on the upper side.
    if (score01 >= 0.8f)
        return Colours::green;
    if (score01 >= 0.6f)
        return Colours::cyan;
    if (score01 >= 0.4f)
        return Colours::yellow;
    return Colours::red;
}

juce::String scoreText (float score01, const HaloState& state)
{
    if (!state.hasSignal)
        return "Waiting";
    if (!state.valuesValid)
        return "--";
    if (!state.hasReference)
        return "No Ref";
    return juce::String (juce::roundToInt (clamp01 (score01) * 100.0f)) + "%";
}

juce::String dbText (float value, const char* unit)
{
    return juce::String ((double) value, 1) + " " + unit;
}

float clamp01 (float v)
{
    if (std::isnan (v))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, v);
}

juce::Point<float> pointAt (juce::Point<float> centre, float angleDegrees, float radius)
{
    const auto a = juce::degreesToRadians (angleDegrees);
    return { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) };
}

float scaledFontHeight (float height, float floor)
{
    return juce::jmax (height * gFontScale, floor);
}

juce::Font font (float height, bool bold)
{
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
}

juce::Rectangle<float> wholeRect (float x, float y, float w, float h)
{
    return { (float) juce::roundToInt (x), (float) juce::roundToInt (y), w, h };
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification)
{
    if (area.isEmpty())
        return;
    g.drawText (text, area, justification, true);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
               juce::Justification justification)
{
    drawText (g, text, area.toFloat(), justification);
}

void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification, int maxLines)
{
    if (area.isEmpty())
        return;
    g.drawFittedText (text, area, justification, maxLines);
}

void panel (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawPanel (g, area, kPanelCorner);
}

void panel (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawPanel (g, area.toFloat(), kPanelCorner);
}

juce::Colour bandColour (int index)
{
    switch (index)
    {
    case 0:
    case 1:
        return Colours::green;
    case 5:
    case 7:
        return Colours::yellow;
    case 6:
        return Colours::violet;
    default:
        return Colours::cyan;
    }
}

} // namespace merlox::paint
