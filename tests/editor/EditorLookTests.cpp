// The palette, the look-and-feel's button face and the shared panel, drawn into images; and
// the window's small text and decision helpers.
#include "editor/Colours.h"
#include "editor/EditorText.h"
#include "editor/MerloxLookAndFeel.h"

#include <gtest/gtest.h>

using namespace merlox;

namespace
{
class LookAndFeelTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

juce::Image drawButton (int width, int height, bool highlighted, bool down, juce::Colour ownColour)
{
    MerloxLookAndFeel lookAndFeel;
    juce::TextButton button ("X");
    button.setColour (juce::TextButton::buttonColourId, ownColour);
    button.setSize (width, height);
    juce::Image image (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, ownColour, highlighted, down);
    return image;
}

bool allTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Colours in an image are compared per channel with room for the gradient's step and rounding.
void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& what)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
    EXPECT_EQ (actual.getAlpha(), expected.getAlpha()) << what;
}
} // namespace

TEST (Palette, TenColours)
{
    const std::pair<juce::Colour, juce::uint32> cases[] = {
        { Colours::ink, 0xffe8fbff },    { Colours::muted, 0xff8ea8b8 },  { Colours::panel, 0xff07111d },
        { Colours::panel2, 0xff0b1724 }, { Colours::line, 0xff1b5068 },   { Colours::cyan, 0xff22e5ff },
        { Colours::green, 0xff8cff45 },  { Colours::violet, 0xffa85cff }, { Colours::yellow, 0xffffd84a },
        { Colours::red, 0xffff4f66 },
    };
    for (const auto& [colour, argb] : cases)
        EXPECT_EQ (colour.getARGB(), argb);
}

TEST_F (LookAndFeelTest, ColoursOfTheWidgets)
{
    MerloxLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), Colours::panel);
    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), Colours::ink);
    EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::textColourOffId).getARGB(), 0xff000000u);
    EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonColourId), Colours::cyan);
    // Everything else is the base class's dark scheme.
    const juce::LookAndFeel_V4 base;
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::backgroundColourId),
               base.findColour (juce::TextEditor::backgroundColourId));
}

TEST_F (LookAndFeelTest, ButtonFaceForEveryPointerState)
{
    struct Case
    {
        bool highlighted, down;
        juce::Colour face;
    };
    const Case cases[] = {
        { false, false, Colours::cyan },
        { true, false, Colours::cyan.brighter (0.18f) },
        { false, true, Colours::green },
        { true, true, Colours::green.brighter (0.18f) },
    };
    for (const auto& c : cases)
    {
        const std::string what = std::string (c.highlighted ? "highlighted" : "plain") + (c.down ? ", down" : "");
        EXPECT_EQ (MerloxLookAndFeel::faceColour (c.highlighted, c.down), c.face) << what;

        // The button's own colour (red here) never shows: the face runs from the state's
        // colour at the top-left to green at the bottom-right.
        const auto image = drawButton (120, 60, c.highlighted, c.down, Colours::red);
        expectNear (image.getPixelAt (4, 4), c.face, 8, what + ", top-left");
        expectNear (image.getPixelAt (115, 55), Colours::green, 8, what + ", bottom-right");
    }
    // A brighter face moves each channel towards 255 by 1 - 1/1.18.
    const auto brighter = Colours::cyan.brighter (0.18f);
    EXPECT_NEAR (brighter.getRed(), 0x22 + (255 - 0x22) * (1.0 - 1.0 / 1.18), 1.0);
}

TEST_F (LookAndFeelTest, TooSmallButtonsAndPanelsDrawNothing)
{
    for (const auto size : { std::pair{ 2, 30 }, std::pair{ 30, 2 }, std::pair{ 1, 1 } })
        EXPECT_TRUE (allTransparent (drawButton (size.first, size.second, true, true, Colours::cyan)))
            << size.first << "x" << size.second;

    for (const auto area : { juce::Rectangle<float> (10, 10, 0, 40), juce::Rectangle<float> (10, 10, 40, 0) })
    {
        juce::Image image (juce::Image::ARGB, 60, 60, true);
        juce::Graphics g (image);
        drawPanel (g, area, 8.0f);
        EXPECT_TRUE (allTransparent (image)) << area.toString();
    }
}

TEST_F (LookAndFeelTest, PanelShadesDiagonallyInsideItsOutline)
{
    juce::Image image (juce::Image::ARGB, 220, 120, true);
    {
        juce::Graphics g (image);
        drawPanel (g, { 10.0f, 10.0f, 200.0f, 100.0f }, 8.0f);
    }
    expectNear (image.getPixelAt (14, 14), juce::Colour (0xff08131f), 3, "top-left");
    expectNear (image.getPixelAt (205, 105), juce::Colour (0xff03070c), 3, "bottom-right");
    EXPECT_EQ (image.getPixelAt (5, 60).getAlpha(), 0) << "outside";
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0) << "the rounded corner is cut";
    // The outline in the line colour at alpha 0xd1 over the fill: clearly bluer than the fill.
    const auto edge = image.getPixelAt (110, 10);
    EXPECT_GT (edge.getBlue(), 0x30) << "outline";
}

TEST (EditorText, ProviderMenuAndStoredIdentifiers)
{
    struct Case
    {
        juce::String stored;
        int item;
        juce::String storedAgain;
    };
    const Case cases[] = {
        { "ollama", 3, "ollama" }, { "compatible", 2, "compatible" }, { "openai", 1, "openai" },
        { "", 1, "openai" },       { "Ollama", 1, "openai" },         { "anything", 1, "openai" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (providerItemIdFor (c.stored), c.item) << c.stored;
        EXPECT_EQ (providerIdentifierFor (providerItemIdFor (c.stored)), c.storedAgain) << c.stored;
    }
    EXPECT_EQ (providerIdentifierFor (0), "openai"); // nothing selected
}

TEST (EditorText, SettingsFromControlsTrimOnlyEndpointAndModel)
{
    const juce::String fakeKey = "  fake-key-with-blanks  ";
    const auto s = settingsFromControls ({ 4, 0.6, 2, "  http://example.test/v1 \n", fakeKey, "\tmodel-x  " });
    EXPECT_EQ (s.genre, 4);
    EXPECT_DOUBLE_EQ (s.gate, 0.6);
    EXPECT_EQ (s.aiProvider, "compatible");
    EXPECT_EQ (s.apiEndpoint, "http://example.test/v1");
    EXPECT_TRUE (s.apiKey == fakeKey);
    EXPECT_EQ (s.aiModel, "model-x");
    EXPECT_EQ (s.theme, 1);
    EXPECT_EQ (s.layout, 3);
}

TEST (EditorText, StatusLinesAndDialogTitles)
{
    EXPECT_EQ (apiRouteStatusFor ("http://127.0.0.1:11434"), "API route set.");
    EXPECT_EQ (apiRouteStatusFor (" \t\n "), "API route not connected.");
    EXPECT_EQ (apiRouteStatusFor (""), "API route not connected.");
    EXPECT_EQ (referenceStatusFor (4), "Loaded 4/5 reference slots.");
    EXPECT_EQ (chatFileStatusFor ("a.wav"), "Chat file: a.wav");
    EXPECT_EQ (compareFileStatusFor ("b.flac"), "Compare file: b.flac");

    EXPECT_EQ (dialogTitleFor (FileTarget::chatFile), "Select audio file");
    EXPECT_EQ (dialogTitleFor (FileTarget::compareFile), "Select audio file");
    for (int slot = 1; slot <= 5; ++slot)
    {
        EXPECT_EQ (dialogTitleFor (referenceTarget (slot)), "Select reference " + juce::String (slot));
        EXPECT_EQ (referenceSlotOf (referenceTarget (slot)), slot);
    }
    EXPECT_EQ (referenceSlotOf (FileTarget::chatFile), 0);
    EXPECT_EQ (referenceSlotOf (FileTarget::compareFile), 0);
    EXPECT_STREQ (EditorTexts::audioFilePattern, "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.mp3;*.opus");
}

TEST (EditorText, TutorialOpensOnlyOnceAndOnlyForANewProject)
{
    struct Case
    {
        bool shownThisSession;
        bool hasParameter;
        float parameter;
        bool opens;
    };
    const Case cases[] = {
        { false, true, 0.0f, true },  { false, true, 0.5f, true },  { false, true, 0.51f, false },
        { false, true, 1.0f, false }, { false, false, 0.0f, true }, { true, true, 0.0f, false },
        { true, false, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        std::atomic<float> value{ c.parameter };
        EXPECT_EQ (tutorialOpensAtStart (c.shownThisSession, c.hasParameter ? &value : nullptr), c.opens)
            << c.shownThisSession << " " << c.hasParameter << " " << c.parameter;
    }
}

TEST (EditorText, HealthCheckEveryThreeSeconds)
{
    const std::pair<uint32_t, bool> cases[] = {
        { 0, true },    { 39, true },   { 40, false },   { 1500, false },        { 2999, false },
        { 3000, true }, { 3033, true }, { 3040, false }, { 4294967295u, false }, { 4294965000u, true },
    };
    for (const auto& [counter, due] : cases)
        EXPECT_EQ (healthCheckDue (counter), due) << counter;

    // With a 33 ms tick the check fires on one or two ticks of every 3 s window.
    for (uint32_t start = 0; start < 33; ++start)
    {
        int fired = 0;
        for (uint32_t t = start; t < 3000 + start; t += 33)
            fired += healthCheckDue (t) ? 1 : 0;
        EXPECT_GE (fired, 1) << start;
        EXPECT_LE (fired, 2) << start;
    }
}
