// The tutorial's opening rule spans editors and instances for as long as the plug-in's code
// is loaded, so this program holds a single test that walks through it in order.
#include "EditorTestSupport.h"

using namespace merlox;

namespace
{
// Counts the parameter changes the processor reports to its host.
struct HostSpy : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float value) override
    {
        ++changes;
        lastValue = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int changes = 0;
    float lastValue = -1.0f;
};

float sessionInitialized (MerloxAudioProcessor& p)
{
    return p.parameters.getRawParameterValue (MerloxAudioProcessor::sessionInitializedId)->load();
}
} // namespace

TEST (EditorTutorial, OpensOnceForANewProjectAndNeverAgainInThisProcess)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    test::IsolatedSettings isolated;

    // A project saved after its tutorial was closed restores the parameter: no tutorial.
    juce::MemoryBlock savedProject;
    {
        auto earlier = isolated.processor();
        earlier->parameters.getParameter (MerloxAudioProcessor::sessionInitializedId)->setValueNotifyingHost (1.0f);
        earlier->getStateInformation (savedProject);
    }
    {
        auto restored = isolated.processor();
        restored->setStateInformation (savedProject.getData(), (int) savedProject.getSize());
        MerloxAudioProcessorEditor editor (*restored);
        EXPECT_FALSE (editor.showTutorial);
    }

    // A new project shows it, until TUTORIAL closes it: then the parameter is set through the
    // host, and reopening it by hand leaves the parameter alone.
    auto fresh = isolated.processor();
    HostSpy host;
    fresh->addListener (&host);
    {
        MerloxAudioProcessorEditor editor (*fresh);
        EXPECT_TRUE (editor.showTutorial);
        EXPECT_FALSE (editor.tutorialDismissed);

        editor.buttonClicked (&editor.tutorialButton);
        EXPECT_FALSE (editor.showTutorial);
        EXPECT_TRUE (editor.tutorialDismissed);
        EXPECT_EQ (sessionInitialized (*fresh), 1.0f);
        EXPECT_EQ (host.changes, 1);
        EXPECT_EQ (host.lastValue, 1.0f);

        editor.buttonClicked (&editor.tutorialButton);
        EXPECT_TRUE (editor.showTutorial);
        EXPECT_FALSE (editor.tutorialDismissed);
        EXPECT_EQ (sessionInitialized (*fresh), 1.0f);
        EXPECT_EQ (host.changes, 1);
    }
    fresh->removeListener (&host);

    // Once closed, no later window of any instance opens it by itself.
    auto another = isolated.processor();
    ASSERT_EQ (sessionInitialized (*another), 0.0f);
    {
        MerloxAudioProcessorEditor editor (*another);
        EXPECT_FALSE (editor.showTutorial);
        // It can still be opened by hand.
        editor.buttonClicked (&editor.tutorialButton);
        EXPECT_TRUE (editor.showTutorial);
    }
    {
        MerloxAudioProcessorEditor editor (*fresh);
        EXPECT_FALSE (editor.showTutorial);
    }

    // The flag travels with the project.
    juce::MemoryBlock state;
    fresh->getStateInformation (state);
    auto reloaded = isolated.processor();
    reloaded->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (sessionInitialized (*reloaded), 1.0f);
}
