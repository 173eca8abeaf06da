// The options panel and the start panel lie over the body of every mode. In the real window,
// driven by the X pointer, nothing beneath an open panel may show through it or take a click
// inside it, while the panel's own controls take theirs.
#include "HostedEditor.h"
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
using namespace merlox::test;

constexpr int kWidth = HostedWindowTest::kWidth, kHeight = HostedWindowTest::kHeight;

// Where the two panels are drawn, centred on the window.
const juce::Rectangle<int> optionsPanel{ (kWidth - 560) / 2, (kHeight - 420) / 2, 560, 420 };
const juce::Rectangle<int> startPanel{ (kWidth - 620) / 2, (kHeight - 360) / 2, 620, 360 };
// The first line of the options panel's text: the status that SAVE API sets.
const juce::Rectangle<int> routeStatusLine{ optionsPanel.getX() + 22, optionsPanel.getY() + 56, 516, 20 };

class PanelsInTheWindow : public HostedWindowTest
{
};
} // namespace

// Clicks on the options panel where controls of the body lie beneath it: its own controls take
// them, and where it has none, nothing happens.
TEST_F (PanelsInTheWindow, TheOptionsPanelTakesTheClicksInsideIt)
{
    showStartPanel (false);
    showOptions (true);
    const auto analyze = merlox::computeEditorLayout (kWidth, kHeight, 0, true);

    // Analyze: the question editor lies over the right end of SAVE API.
    const auto saveApiUnderQuestion = analyze.saveApiButton.getIntersection (analyze.questionEditor);
    ASSERT_FALSE (saveApiUnderQuestion.isEmpty());
    const auto before = settledPicture();
    clickAt (saveApiUnderQuestion.getCentre());
    EXPECT_TRUE (runUntil ([&] { return differingPixels (pictureOf (*window), before, routeStatusLine) > 0; }, 3000))
        << "SAVE API did not take the click: its status line did not change";
    savePicture (settledPicture(), "editor-options-analyze.png");

    // Where the chat file button lies under the panel, beside none of the panel's controls, a
    // click opens no file dialog.
    const auto chatFileUnderPanel = analyze.chatFileButton.getIntersection (optionsPanel.reduced (4));
    ASSERT_FALSE (chatFileUnderPanel.isEmpty());
    const int windowsBeforeEmptyClick = x11::countWindows();
    clickAt (chatFileUnderPanel.getCentre());
    runMessageLoop (1000);
    EXPECT_EQ (x11::countWindows(), windowsBeforeEmptyClick) << "a control beneath the panel opened a window";

    // Reference: the first mixer slider and its text box lie over the provider box; a click
    // there opens the provider menu, a window of its own.
    showMode (&merlox::EditorLayout::referenceButton);
    const auto reference = merlox::computeEditorLayout (kWidth, kHeight, 1, true);
    const auto providerUnderSlider = reference.providerBox.getIntersection (reference.referenceMixerSliders[0]);
    ASSERT_FALSE (providerUnderSlider.isEmpty());
    const int windowsBeforeMenu = x11::countWindows();
    clickAt (providerUnderSlider.getCentre());
    EXPECT_TRUE (runUntil ([&] { return x11::countWindows() > windowsBeforeMenu; }, 3000))
        << "the provider box did not open its menu";
    ASSERT_TRUE (pressKey ("Escape"));
    EXPECT_TRUE (runUntil ([&] { return x11::countWindows() == windowsBeforeMenu; }, 3000));

    showMode (&merlox::EditorLayout::analyzeButton);
}

// An open panel looks the same in every mode: no control of the body draws over it. Its own
// controls lie at the same places in every mode, the body's controls at different ones.
TEST_F (PanelsInTheWindow, NothingOfTheBodyShowsThroughAnOpenPanel)
{
    struct Case
    {
        bool options, start;
        juce::Rectangle<int> panel;
        const char* name;
    };
    const Case cases[] = {
        { true, false, optionsPanel, "options panel" },
        { false, true, startPanel, "start panel" },
        { true, true, startPanel, "start panel over the options panel" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        showOptions (c.options);
        showStartPanel (c.start);

        std::vector<juce::Image> pictures;
        for (auto mode : { &merlox::EditorLayout::analyzeButton, &merlox::EditorLayout::referenceButton,
                           &merlox::EditorLayout::compareButton })
        {
            showMode (mode);
            pictures.push_back (settledPicture());
            ASSERT_TRUE (pictures.back().isValid());
        }
        // The panel's outline is drawn half over what lies beside it; the inside is its own.
        const auto inside = c.panel.reduced (3);
        EXPECT_EQ (differingPixels (pictures[0], pictures[2], inside), 0) << "Analyze differs from Compare";
        EXPECT_EQ (differingPixels (pictures[1], pictures[2], inside), 0) << "Reference differs from Compare";
        if (c.start && !c.options)
            savePicture (pictures[0], "editor-start-analyze.png");
    }
    showOptions (false);
    showMode (&merlox::EditorLayout::analyzeButton);
}
