// The window's geometry as a pure function of size, mode and options: checked against the
// design's numbers without opening a window.
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using merlox::computeEditorLayout;
using merlox::EditorLayout;
using Box = juce::Rectangle<int>;

namespace
{
std::vector<std::pair<std::string, Box>> namedBounds (const EditorLayout& l)
{
    std::vector<std::pair<std::string, Box>> all = {
        { "analyze", l.analyzeButton },
        { "reference", l.referenceButton },
        { "compare", l.compareButton },
        { "options", l.optionsButton },
        { "tutorial", l.tutorialButton },
        { "center", l.centerButton },
        { "ask", l.askButton },
        { "chatFile", l.chatFileButton },
        { "compareFile", l.compareFileButton },
        { "saveApi", l.saveApiButton },
        { "question", l.questionEditor },
        { "answer", l.answerEditor },
        { "provider", l.providerBox },
        { "genre", l.genreBox },
        { "gate", l.gateSlider },
        { "endpoint", l.endpointEditor },
        { "apiKey", l.apiKeyEditor },
        { "model", l.modelEditor },
    };
    for (size_t i = 0; i < 5; ++i)
    {
        all.emplace_back ("ref" + std::to_string (i + 1), l.referenceFileButtons[i]);
        all.emplace_back ("slider" + std::to_string (i + 1), l.referenceMixerSliders[i]);
    }
    return all;
}

Box boundsOf (const EditorLayout& l, const std::string& name)
{
    for (const auto& [n, b] : namedBounds (l))
        if (n == name)
            return b;
    ADD_FAILURE() << "no control " << name;
    return {};
}

const std::vector<std::string> kHeader = { "analyze", "reference", "compare", "options", "tutorial", "center" };
const std::vector<std::string> kChat = { "question", "answer", "ask", "chatFile" };
const std::vector<std::string> kReference = { "ref1",    "ref2",    "ref3",    "ref4",    "ref5",
                                              "slider1", "slider2", "slider3", "slider4", "slider5" };
const std::vector<std::string> kOptions = { "provider", "genre", "gate", "endpoint", "apiKey", "model", "saveApi" };

std::vector<std::string> operator+ (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Every control not named in `used` must sit at the origin with no size; the used ones have
// room when `usedHaveRoom` (a small window may squeeze some of them to nothing).
void expectOnlyUsed (const EditorLayout& l, const std::vector<std::string>& used, const std::string& what,
                     bool usedHaveRoom)
{
    for (const auto& [name, box] : namedBounds (l))
    {
        const bool isUsed = std::find (used.begin(), used.end(), name) != used.end();
        if (isUsed)
            EXPECT_TRUE (!usedHaveRoom || !box.isEmpty()) << what << ": " << name;
        else
            EXPECT_EQ (box, Box()) << what << ": " << name;
    }
}
} // namespace

TEST (EditorLayout, DesignNumbersAtTheInitialSize)
{
    struct Case
    {
        int mode;
        bool options;
        const char* control;
        Box expected;
    };
    const Case cases[] = {
        // The header is the same in every mode.
        { 0, false, "analyze", { 881, 26, 112, 36 } },
        { 0, false, "reference", { 1003, 26, 122, 36 } },
        { 0, false, "compare", { 1135, 26, 112, 36 } },
        { 0, false, "options", { 661, 26, 94, 36 } },
        { 0, false, "tutorial", { 765, 26, 98, 36 } },
        { 0, false, "center", { 561, 26, 82, 36 } },
        { 1, false, "analyze", { 881, 26, 112, 36 } },
        { 2, true, "center", { 561, 26, 82, 36 } },
        // Analyze.
        { 0, false, "question", { 780, 464, 466, 74 } },
        { 0, false, "chatFile", { 780, 542, 233, 30 } },
        { 0, false, "ask", { 1019, 542, 221, 30 } },
        { 0, false, "answer", { 780, 580, 466, 134 } },
        // Reference: the slot buttons and mixer over the chat.
        { 1, false, "ref1", { 783, 155, 149, 28 } },
        { 1, false, "ref2", { 938, 155, 149, 28 } },
        { 1, false, "ref3", { 1093, 155, 150, 28 } },
        { 1, false, "ref4", { 783, 189, 227, 28 } },
        { 1, false, "ref5", { 1016, 189, 227, 28 } },
        { 1, false, "slider1", { 784, 224, 85, 98 } },
        { 1, false, "slider2", { 877, 224, 85, 98 } },
        { 1, false, "slider3", { 970, 224, 85, 98 } },
        { 1, false, "slider4", { 1063, 224, 85, 98 } },
        { 1, false, "slider5", { 1156, 224, 85, 98 } },
        { 1, false, "question", { 780, 548, 466, 74 } },
        { 1, false, "chatFile", { 780, 626, 233, 30 } },
        { 1, false, "ask", { 1019, 626, 221, 30 } },
        { 1, false, "answer", { 780, 664, 466, 50 } },
        // Compare.
        { 2, false, "compareFile", { 1088, 104, 174, 36 } },
        // The options panel, over any mode.
        { 0, true, "provider", { 382, 302, 516, 30 } },
        { 0, true, "genre", { 382, 332, 516, 34 } },
        { 0, true, "gate", { 382, 366, 516, 42 } },
        { 0, true, "endpoint", { 382, 408, 516, 30 } },
        { 0, true, "apiKey", { 382, 438, 516, 30 } },
        { 0, true, "model", { 382, 468, 516, 30 } },
        { 0, true, "saveApi", { 382, 502, 516, 26 } },
        { 2, true, "provider", { 382, 302, 516, 30 } },
        { 1, true, "saveApi", { 382, 502, 516, 26 } },
        // The options panel overlaps the chat, which keeps its place.
        { 0, true, "answer", { 780, 580, 466, 134 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (boundsOf (computeEditorLayout (1280, 760, c.mode, c.options), c.control), c.expected)
            << "mode " << c.mode << (c.options ? " with options, " : ", ") << c.control;
}

TEST (EditorLayout, UnusedControlsGetEmptyBounds)
{
    struct Case
    {
        int mode;
        bool options;
        std::vector<std::string> used;
    };
    const Case cases[] = {
        { 0, false, kHeader + kChat },
        { 1, false, kHeader + kChat + kReference },
        { 2, false, kHeader + std::vector<std::string>{ "compareFile" } },
        { 0, true, kHeader + kChat + kOptions },
        { 1, true, kHeader + kChat + kReference + kOptions },
        { 2, true, kHeader + kOptions + std::vector<std::string>{ "compareFile" } },
        // An unknown mode lays out as Analyze.
        { 7, false, kHeader + kChat },
        { -1, false, kHeader + kChat },
    };
    for (const auto& c : cases)
        for (const auto size : { std::pair{ 1280, 760 }, std::pair{ 980, 620 }, std::pair{ 1700, 1040 } })
            expectOnlyUsed (computeEditorLayout (size.first, size.second, c.mode, c.options), c.used,
                            "mode " + std::to_string (c.mode) + (c.options ? " options " : " ")
                                + std::to_string (size.first) + "x" + std::to_string (size.second),
                            size.first != 980);

    const auto unknown = computeEditorLayout (1280, 760, 7, false);
    const auto analyze = computeEditorLayout (1280, 760, 0, false);
    EXPECT_EQ (unknown.questionEditor, analyze.questionEditor);
    EXPECT_EQ (unknown.answerEditor, analyze.answerEditor);
}

TEST (EditorLayout, ScaleFactorsAndFonts)
{
    struct Case
    {
        int width, height;
        float padding, font, chatFont, routeFont;
    };
    const Case cases[] = {
        { 1280, 760, 1.0f, 1.0f, 13.5f, 13.0f },     { 980, 620, 0.9f, 1.0f, 13.5f, 13.0f }, // smallest window
        { 1700, 1040, 1.2f, 1.24f, 16.74f, 16.12f },                                         // largest window
        { 1600, 950, 1.2f, 1.24f, 16.74f, 16.12f },                                          // 1.25 on both axes
        { 1408, 836, 1.1f, 1.1f, 14.85f, 14.3f }, // the smaller ratio decides
        { 1700, 760, 1.0f, 1.0f, 13.5f, 13.0f },  // width alone does not scale
        { 1100, 1040, 0.9f, 1.0f, 13.5f, 13.0f },    { 100, 50, 0.9f, 1.0f, 13.5f, 13.0f }, // below the limits: clamped
    };
    for (const auto& c : cases)
    {
        const auto l = computeEditorLayout (c.width, c.height, 0, false);
        EXPECT_NEAR (l.paddingScale, c.padding, 1.0e-4f) << c.width << "x" << c.height;
        EXPECT_NEAR (l.fontScale, c.font, 1.0e-4f) << c.width << "x" << c.height;
        EXPECT_NEAR (l.chatFontHeight, c.chatFont, 1.0e-3f) << c.width << "x" << c.height;
        EXPECT_NEAR (l.routeFontHeight, c.routeFont, 1.0e-3f) << c.width << "x" << c.height;
    }
}

TEST (EditorLayout, FixedPlacesWhateverTheScale)
{
    for (const auto size : { std::pair{ 980, 620 }, std::pair{ 1280, 760 }, std::pair{ 1700, 1040 } })
    {
        const auto [w, h] = size;
        const auto compare = computeEditorLayout (w, h, 2, true);
        EXPECT_EQ (compare.compareFileButton, Box (w - 210 + 18, 104, 174, 36)) << w << "x" << h;
        const int px = (w - 560) / 2 + 22;
        const int py = (h - 420) / 2;
        EXPECT_EQ (compare.providerBox, Box (px, py + 132, 516, 30)) << w << "x" << h;
        EXPECT_EQ (compare.saveApiButton, Box (px, py + 332, 516, 26)) << w << "x" << h;
    }

    // Windows narrower than the panel or the strip still get sizes that are never negative.
    const auto tiny = computeEditorLayout (150, 90, 2, true);
    EXPECT_EQ (tiny.compareFileButton, Box (18, 104, 114, 0));
    EXPECT_EQ (tiny.providerBox.getX(), (150 - 560) / 2 + 22);
    for (const auto mode : { 0, 1, 2 })
        for (const auto& [name, box] : namedBounds (computeEditorLayout (40, 30, mode, true)))
        {
            EXPECT_GE (box.getWidth(), 0) << name;
            EXPECT_GE (box.getHeight(), 0) << name;
        }
}

TEST (EditorLayout, ChatGivesWayFromTheBottomUpAsTheWindowGetsShorter)
{
    // At this width the padding scale stays 0.9 for every height, so the column starts at
    // Y = 79 + 9 + 8 and is H - 113 high; its four strips take up to 76 pixels each.
    for (const int mode : { 0, 1 })
    {
        int previousAnswer = 1 << 30, previousRow = 1 << 30, previousQuestion = 1 << 30, previousTitle = 1 << 30;
        bool sawEveryStage = true;
        for (int h = 1040; h >= 100; --h)
        {
            const auto l = computeEditorLayout (1000, h, mode, false);
            const int answer = l.answerEditor.getHeight();
            const int row = l.askButton.getHeight();
            const int question = l.questionEditor.getHeight();
            const int column = juce::jmax (0, h - 113);
            const int above = mode == 1 ? juce::jmin (column, 236) + juce::jmin (juce::jmax (0, column - 236), 152)
                                        : juce::jmin (column, 304);
            const int title = l.questionEditor.getY() - 24 - 96 - above;

            EXPECT_EQ (l.chatFileButton.getHeight(), row) << h;
            EXPECT_LE (answer, previousAnswer) << h;
            EXPECT_LE (row, previousRow) << h;
            EXPECT_LE (question, previousQuestion) << h;
            EXPECT_LE (title, previousTitle) << h;
            // A part shrinks only once everything below it is gone.
            if (answer > 0)
                EXPECT_TRUE (row == 30 && question == 74 && title == 30) << "mode " << mode << ", height " << h;
            if (row > 0 && row < 30)
                EXPECT_TRUE (answer == 0 && question == 74 && title == 30) << "mode " << mode << ", height " << h;
            if (question > 0 && question < 74)
                EXPECT_TRUE (answer == 0 && row == 0 && title == 30) << "mode " << mode << ", height " << h;
            if (title < 30)
                EXPECT_TRUE (answer == 0 && row == 0 && question == 0) << "mode " << mode << ", height " << h;
            previousAnswer = answer;
            previousRow = row;
            previousQuestion = question;
            previousTitle = title;
        }
        // The walk went from a full chat to none at all.
        const auto tall = computeEditorLayout (1000, 1040, mode, false);
        const auto low = computeEditorLayout (1000, 100, mode, false);
        sawEveryStage = tall.answerEditor.getHeight() > 0 && low.questionEditor.getHeight() == 0;
        EXPECT_TRUE (sawEveryStage) << mode;
    }
}
