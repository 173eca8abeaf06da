#pragma once

#include "TestSettings.h"
#include "diagnostics/MerloxEngineClient.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace merlox::test
{

// A processor on its own settings and an editor on it, without a window: the tests drive the
// editor by calling its button handler and timer directly on the message thread.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override { openEditor(); }
    void TearDown() override { closeEditor(); }

    void openEditor() { editor = std::make_unique<MerloxAudioProcessorEditor> (*processor); }
    // The host deletes the editor before the processor.
    void closeEditor() { editor.reset(); }

    void click (juce::Button& button) { editor->buttonClicked (&button); }

    // Waits until the engine client's question worker has written its answer; without a route
    // the worker finishes at once, the bound only keeps a broken client from hanging.
    static bool waitForAnswerWorker()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (MerloxEngineClient::shared()->askInFlight.load())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    IsolatedSettings isolated;
    std::unique_ptr<MerloxAudioProcessor> processor = isolated.processor();
    std::unique_ptr<MerloxAudioProcessorEditor> editor;
};

} // namespace merlox::test
