// Opens the plug-in's real editor through JUCE's VST3 hosting in a top-level window on a
// virtual X server, resizes it, clicks the mode buttons with the X pointer and checks what the
// plug-in then reports; each mode is saved as a picture for review.
#include "HostedEditor.h"
#include "UnloadProbe.h"
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{
using namespace merlox::test;

void expectPluginPixels (const juce::Image& picture, juce::Rectangle<int> button, const juce::String& what)
{
    ASSERT_TRUE (picture.isValid()) << what;
    const auto background = picture.getPixelAt (3, picture.getHeight() - 3);
    EXPECT_LT (background.getBrightness(), 0.2f) << what << ": background " << background.toDisplayString (false);
    EXPECT_TRUE (showsButtonFace (picture, button))
        << what << ": button face "
        << picture.getPixelAt (button.getX() + 4, button.getCentreY()).toDisplayString (false);
}

class EditorWindow : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
} // namespace

TEST_F (EditorWindow, OpensResizesSwitchesModesByPointerAndCloses)
{
    ASSERT_GE (x11::countWindows(), 0) << "no X display";
    // The first opening also creates the framework's own hidden windows, which stay; every
    // later opening must leave exactly as many windows as there were after the first.
    int windowsAfterFirstClose = -1;

    auto plugin = loadHostedPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    for (int opening = 0; opening < 3; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening + 1));
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1280);
        EXPECT_EQ (editor->getHeight(), 760);
        auto window = std::make_unique<HostWindow> (*editor);
        runMessageLoop (1000);
        const int windowsWhileOpen = x11::countWindows();
        EXPECT_GT (windowsWhileOpen, windowsAfterFirstClose);

        // Beyond the limits the plug-in's constrainer answers with the nearest allowed size.
        const std::pair<juce::Point<int>, juce::Point<int>> sizes[] = {
            { { 2400, 1400 }, { 1700, 1040 } },
            { { 1000, 640 }, { 1000, 640 } },
            { { 400, 300 }, { 980, 620 } },
            { { 1280, 760 }, { 1280, 760 } },
        };
        for (const auto& [asked, allowed] : sizes)
        {
            editor->setSize (asked.x, asked.y);
            runMessageLoop (300);
            EXPECT_EQ (editor->getWidth(), allowed.x) << "asked " << asked.toString();
            EXPECT_EQ (editor->getHeight(), allowed.y) << "asked " << asked.toString();
            EXPECT_EQ (window->getWidth(), editor->getWidth());
        }
        const auto layout = merlox::computeEditorLayout (1280, 760, 0, false);
        // Clicks count only once the plug-in's own window shows on the screen.
        ASSERT_TRUE (runUntil ([&] { return showsButtonFace (pictureOf (*window), layout.compareButton); }, 10000));

        const std::tuple<juce::Rectangle<int>, int, const char*> clicks[] = {
            { layout.compareButton, 2, "compare" },
            { layout.referenceButton, 1, "reference" },
            { layout.analyzeButton, 0, "analyze" },
        };
        for (const auto& [button, mode, name] : clicks)
        {
            const auto onScreen = window->getScreenPosition() + button.getCentre();
            ASSERT_TRUE (clickOnScreen (onScreen)) << "xdotool failed";
            EXPECT_TRUE (runUntil ([&, mode = mode] { return stateAttribute (*plugin, "mode") == mode; })) << name;
            runMessageLoop (600);
            const auto picture = pictureOf (*window);
            expectPluginPixels (picture, button, name);
            if (opening == 0)
                savePicture (picture, juce::String ("editor-") + name + ".png");
        }

        // The host deletes its editor (and the window around it) before the plug-in.
        window.reset();
        editor.reset();
        runMessageLoop (500);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        const int windowsAfterClose = x11::countWindows();
        EXPECT_LT (windowsAfterClose, windowsWhileOpen);
        if (opening == 0)
            windowsAfterFirstClose = windowsAfterClose;
        EXPECT_EQ (windowsAfterClose, windowsAfterFirstClose) << "every window of the editor is gone";
    }

    plugin->releaseResources();
    plugin.reset();
    runMessageLoop (200);
}

int main (int argc, char** argv)
{
    if (argc == 2 && std::string_view (argv[1]) == "--unload-probe")
    {
        merlox::test::x11::makeXErrorsNonFatal();
        return merlox::test::runUnloadProbe();
    }
    merlox::test::x11::makeXErrorsNonFatal();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
