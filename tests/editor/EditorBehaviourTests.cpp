// The editor without a window: construction from the stored settings, the buttons' actions,
// the refresh tick, the settings push and the chat exchange.
#include "EditorTestSupport.h"

#include "editor/Colours.h"
#include "editor/EditorScale.h"

using namespace merlox;
using merlox::test::EditorFixture;

namespace
{
const char* const kAnswer = "Local model response was unavailable for this request.";

std::vector<juce::Rectangle<int>> childBounds (juce::Component& parent)
{
    std::vector<juce::Rectangle<int>> all;
    for (auto* child : parent.getChildren())
        all.push_back (child->getBounds());
    return all;
}

juce::String settingsFileText (const test::IsolatedSettings& isolated)
{
    return isolated.file().loadFileAsString();
}
} // namespace

TEST_F (EditorFixture, ControlsTextsItemsAndAddOrder)
{
    const char* const order[] = { "ANALYZE",    "REFERENCE",  "COMPARE",    "OPTIONS",    "TUTORIAL",
                                  "CENTER",     "ASK AI",     "SAVE API",   "CHAT FILE",  "COMPARE FILE",
                                  "REF 1 FILE", "REF 2 FILE", "REF 3 FILE", "REF 4 FILE", "REF 5 FILE" };
    int index = 0;
    for (const auto* text : order)
    {
        auto* button = dynamic_cast<juce::TextButton*> (editor->getChildComponent (index++));
        ASSERT_NE (button, nullptr) << text;
        EXPECT_EQ (button->getButtonText(), text);
        EXPECT_FALSE (button->getClickingTogglesState()) << text;
        EXPECT_EQ (button->getRadioGroupId(), 0) << text;
        EXPECT_TRUE (button->isVisible()) << text;
    }
    juce::Component* const rest[] = { &editor->questionEditor, &editor->answerEditor, &editor->endpointEditor,
                                      &editor->apiKeyEditor,   &editor->modelEditor,  &editor->providerBox,
                                      &editor->genreBox,       &editor->gateSlider };
    for (auto* c : rest)
        EXPECT_EQ (editor->getChildComponent (index++), c);
    for (auto& slider : editor->referenceMixerSliders)
        EXPECT_EQ (editor->getChildComponent (index++), &slider);
    for (auto* child : editor->getChildren())
        EXPECT_TRUE (child->isVisible());

    const juce::StringArray providers{ "OpenAI", "OpenAI-compatible", "Ollama / Local" };
    ASSERT_EQ (editor->providerBox.getNumItems(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (editor->providerBox.getItemText (i), providers[i]);
        EXPECT_EQ (editor->providerBox.getItemId (i), i + 1);
    }
    const juce::StringArray genres{ "Hip-Hop / Trap",       "Boom Bap", "Drill / Trap",
                                    "Electronic / Dubstep", "R&B",      "Same Genre" };
    ASSERT_EQ (editor->genreBox.getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (editor->genreBox.getItemText (i), genres[i]);
        EXPECT_EQ (editor->genreBox.getItemId (i), i + 1);
    }

    EXPECT_EQ (editor->questionEditor.getTextToShowWhenEmpty(), "Type your question.");
    EXPECT_TRUE (editor->questionEditor.isMultiLine());
    EXPECT_TRUE (editor->questionEditor.getReturnKeyStartsNewLine());
    EXPECT_EQ (editor->answerEditor.getTextToShowWhenEmpty(), "MERLOX answers will appear here.");
    EXPECT_TRUE (editor->answerEditor.isReadOnly());
    EXPECT_FALSE (editor->answerEditor.isCaretVisible());
    EXPECT_EQ (editor->answerEditor.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ (editor->answerEditor.findColour (juce::TextEditor::outlineColourId), Colours::line);
    EXPECT_EQ (editor->answerEditor.findColour (juce::TextEditor::focusedOutlineColourId), Colours::cyan);
    EXPECT_EQ (editor->answerEditor.findColour (juce::TextEditor::textColourId), Colours::ink);
    EXPECT_EQ (editor->answerEditor.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x3822e5ffu);
    EXPECT_TRUE (editor->endpointEditor.getTextToShowWhenEmpty().contains ("http://127.0.0.1:11434"));
    EXPECT_TRUE (editor->endpointEditor.getTextToShowWhenEmpty().contains ("https://api.openai.com/v1"));
    EXPECT_FALSE (editor->endpointEditor.isMultiLine());
    EXPECT_EQ (editor->apiKeyEditor.getPasswordCharacter(), (juce::juce_wchar) '*');
    EXPECT_EQ (editor->apiKeyEditor.getTextToShowWhenEmpty(), "OpenAI key or local proxy token");
    EXPECT_EQ (editor->modelEditor.getTextToShowWhenEmpty(), "merlox:latest, llama3.2:3b, or compatible model");

    EXPECT_EQ (editor->gateSlider.getMinimum(), 0.0);
    EXPECT_EQ (editor->gateSlider.getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ (editor->gateSlider.getInterval(), 0.01);
    EXPECT_EQ (editor->gateSlider.getTextValueSuffix(), " gate");
    const double initial[] = { 80.0, 55.0, 55.0, 55.0, 55.0 };
    for (size_t i = 0; i < 5; ++i)
    {
        const auto& s = editor->referenceMixerSliders[i];
        EXPECT_EQ (s.getValue(), initial[i]);
        EXPECT_EQ (s.getMaximum(), 100.0);
        EXPECT_EQ (s.getInterval(), 1.0);
        EXPECT_EQ (s.getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (s.getTextBoxWidth(), 46);
        EXPECT_EQ (s.getTextBoxHeight(), 18);
        EXPECT_TRUE (s.isTextBoxEditable());
        EXPECT_EQ (s.getTextValueSuffix(), "%");
    }

    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_TRUE (editor->mascotImage.isValid());
    EXPECT_GT (editor->mascotImage.getWidth(), 0);
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 760);
    EXPECT_TRUE (editor->isResizable());
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 980);
    EXPECT_EQ (limits->getMaximumWidth(), 1700);
    EXPECT_EQ (limits->getMinimumHeight(), 620);
    EXPECT_EQ (limits->getMaximumHeight(), 1040);
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 33);

    EXPECT_EQ (editor->apiRouteStatus, "API route not connected.");
    EXPECT_EQ (editor->referenceStatus, "No reference file selected.");
    EXPECT_EQ (editor->compareFileStatus, "No compare file selected.");
    EXPECT_EQ (editor->chatFileStatus, "No chat file selected.");
    EXPECT_TRUE (editor->chatTranscript.isEmpty());
    EXPECT_FALSE (editor->showOptions);
    EXPECT_FALSE (editor->tutorialDismissed);
    EXPECT_EQ (editor->centerMode, 0);
    EXPECT_EQ (editor->presentation.contextJson, "{}");
}

TEST_F (EditorFixture, StoredSettingsFillTheControls)
{
    struct Case
    {
        juce::String provider;
        int providerItem;
        int genre;
        double gate;
    };
    const Case cases[] = {
        { "ollama", 3, 1, 0.35 }, { "compatible", 2, 6, 0.0 }, { "openai", 1, 3, 1.0 },
        { "", 1, 2, 0.5 },        { "OLLAMA", 1, 5, 0.25 },
    };
    for (const auto& c : cases)
    {
        closeEditor();
        processor->settings.aiProvider = c.provider;
        processor->settings.genre = c.genre;
        processor->settings.gate = c.gate;
        processor->settings.apiEndpoint = "https://example.test/v1";
        processor->settings.apiKey = "fake-stored-key";
        processor->settings.aiModel = "model-from-file";
        openEditor();

        EXPECT_EQ (editor->providerBox.getSelectedId(), c.providerItem) << c.provider;
        EXPECT_EQ (editor->genreBox.getSelectedId(), c.genre) << c.provider;
        EXPECT_DOUBLE_EQ (editor->gateSlider.getValue(), c.gate) << c.provider;
        EXPECT_EQ (editor->endpointEditor.getText(), "https://example.test/v1");
        EXPECT_TRUE (editor->apiKeyEditor.getText() == processor->settings.apiKey);
        EXPECT_EQ (editor->modelEditor.getText(), "model-from-file");
    }
}

TEST_F (EditorFixture, ModeButtonsWriteTheProcessorsModeAndLayOutAtOnce)
{
    const std::pair<juce::Button*, int> cases[] = {
        { &editor->compareButton, 2 }, { &editor->referenceButton, 1 }, { &editor->analyzeButton, 0 },
        { &editor->compareButton, 2 }, { &editor->analyzeButton, 0 },
    };
    const auto analyzeQuestion = editor->questionEditor.getBounds();
    editor->questionEditor.setText ("kept across modes", false);
    for (const auto& [button, mode] : cases)
    {
        click (*button);
        EXPECT_EQ (processor->mode.load(), mode) << button->getButtonText();
        // The click's own layout applies the mode: no resize needed.
        const auto expected = computeEditorLayout (1280, 760, mode, false);
        EXPECT_EQ (editor->questionEditor.getBounds(), expected.questionEditor) << mode;
        EXPECT_EQ (editor->compareFileButton.getBounds(), expected.compareFileButton) << mode;
        EXPECT_EQ (editor->referenceFileButtons[0].getBounds(), expected.referenceFileButtons[0]) << mode;
        EXPECT_EQ (editor->questionEditor.isVisible(), true);
    }
    EXPECT_EQ (editor->questionEditor.getBounds(), analyzeQuestion);
    EXPECT_EQ (editor->questionEditor.getText(), "kept across modes");

    // The mode lives in the processor: a new editor opens in it.
    click (editor->referenceButton);
    closeEditor();
    openEditor();
    EXPECT_EQ (editor->referenceFileButtons[0].getBounds(),
               computeEditorLayout (1280, 760, 1, false).referenceFileButtons[0]);
}

TEST_F (EditorFixture, OptionsTwiceRestoresTheLayout)
{
    for (auto* modeButton : { &editor->analyzeButton, &editor->referenceButton, &editor->compareButton })
    {
        click (*modeButton);
        editor->endpointEditor.setText ("http://127.0.0.1:9", false);
        const auto before = childBounds (*editor);
        EXPECT_TRUE (editor->providerBox.getBounds().isEmpty());

        click (editor->optionsButton);
        EXPECT_TRUE (editor->showOptions);
        EXPECT_EQ (editor->providerBox.getBounds(), juce::Rectangle<int> (382, 302, 516, 30));
        EXPECT_EQ (editor->saveApiButton.getBounds(), juce::Rectangle<int> (382, 502, 516, 26));

        click (editor->optionsButton);
        EXPECT_FALSE (editor->showOptions);
        EXPECT_EQ (childBounds (*editor), before) << modeButton->getButtonText();
        EXPECT_EQ (editor->endpointEditor.getText(), "http://127.0.0.1:9");
    }
}

TEST_F (EditorFixture, CenterCyclesThroughThreeViews)
{
    for (const int expected : { 1, 2, 0, 1 })
    {
        click (editor->centerButton);
        EXPECT_EQ (editor->centerMode, expected);
    }
}

TEST_F (EditorFixture, ResizingAppliesTheLayoutAndScales)
{
    for (const auto size : { std::pair{ 980, 620 }, std::pair{ 1700, 1040 }, std::pair{ 1280, 760 } })
    {
        editor->setSize (size.first, size.second);
        const auto expected = computeEditorLayout (size.first, size.second, processor->mode.load(), false);
        EXPECT_EQ (editor->analyzeButton.getBounds(), expected.analyzeButton);
        EXPECT_EQ (editor->answerEditor.getBounds(), expected.answerEditor);
        EXPECT_FLOAT_EQ (editor->questionEditor.getFont().getHeight(), expected.chatFontHeight);
        EXPECT_FLOAT_EQ (editor->modelEditor.getFont().getHeight(), expected.routeFontHeight);
        EXPECT_FLOAT_EQ (editor->layout.paddingScale, expected.paddingScale);
    }
}

TEST_F (EditorFixture, SaveApiStatusDependsOnTheEndpointAlone)
{
    struct Case
    {
        juce::String endpoint;
        int providerItem;
        juce::String key, model;
        const char* status;
        juce::String stored;
    };
    const Case cases[] = {
        { "   ", 2, "fake-key", "m", "API route not connected.", "" },
        { "", 3, "", "", "API route not connected.", "" },
        { " http://127.0.0.1:11434 ", 1, "", "", "API route set.", "http://127.0.0.1:11434" },
        { "https://example.test/v1", 2, "", "", "API route set.", "https://example.test/v1" },
        { "\t\n", 1, "fake-key", "model", "API route not connected.", "" },
    };
    for (const auto& c : cases)
    {
        editor->endpointEditor.setText (c.endpoint, false);
        editor->providerBox.setSelectedId (c.providerItem, juce::dontSendNotification);
        editor->apiKeyEditor.setText (c.key, false);
        editor->modelEditor.setText (c.model, false);
        click (editor->saveApiButton);
        EXPECT_EQ (editor->apiRouteStatus, c.status) << c.endpoint;
        EXPECT_EQ (processor->settings.apiEndpoint, c.stored) << c.endpoint;
        EXPECT_EQ (isolated.store()->loadAssistantSettings ({}).apiEndpoint, c.stored) << c.endpoint;
    }
}

// With the credential store out of reach, ordinary clicks do not wait for it again, SAVE API
// asks it once more, and its status says that the key lasts only for this session.
TEST_F (EditorFixture, SaveApiSaysWhenTheKeyIsKeptForThisSessionOnly)
{
    auto& store = *isolated.credentials;
    editor->endpointEditor.setText ("http://127.0.0.1:11434", false);
    editor->apiKeyEditor.setText ("fake-key-typed-in-the-window", false);
    store.available = false;
    click (editor->saveApiButton);
    EXPECT_EQ (editor->apiRouteStatus, "API route set. Key not stored: kept for this session only.");
    EXPECT_TRUE (processor->settings.apiKey == "fake-key-typed-in-the-window");
    EXPECT_FALSE (settingsFileText (isolated).contains ("fake-key-typed-in-the-window"));

    const int callsAfterSave = store.calls;
    for (auto* button : { &editor->centerButton, &editor->referenceButton, &editor->analyzeButton,
                          &editor->optionsButton, &editor->optionsButton })
        click (*button);
    EXPECT_EQ (store.calls, callsAfterSave) << "a click waited for the unreachable store";

    click (editor->saveApiButton);
    EXPECT_GT (store.calls, callsAfterSave);

    store.available = true;
    click (editor->saveApiButton);
    EXPECT_EQ (editor->apiRouteStatus, "API route set.");
    EXPECT_TRUE (store.key == "fake-key-typed-in-the-window");
}

TEST_F (EditorFixture, SettingsPushClampsCutsAndWritesTheStore)
{
    const auto fakeKey = "  fake-key-" + juce::String::repeatedString ("k", 300) + "  ";
    const auto longEndpoint = "http://" + juce::String::repeatedString ("e", 293); // 300 characters
    const auto longModel = "  " + juce::String::repeatedString ("m", 100) + "\n";
    editor->genreBox.setSelectedId (0, juce::dontSendNotification); // nothing selected
    editor->gateSlider.setValue (0.8, juce::dontSendNotification);
    editor->providerBox.setSelectedId (3, juce::dontSendNotification);
    editor->endpointEditor.setText ("  " + longEndpoint + " ", false);
    editor->apiKeyEditor.setText (fakeKey, false);
    editor->modelEditor.setText (longModel, false);

    // Any button pushes; CENTER changes nothing else that matters here.
    click (editor->centerButton);

    const auto& s = processor->settings;
    EXPECT_EQ (s.genre, 1);
    EXPECT_DOUBLE_EQ (s.gate, 0.8);
    EXPECT_EQ (s.aiProvider, "ollama");
    EXPECT_EQ (s.apiEndpoint, longEndpoint.substring (0, 256));
    EXPECT_TRUE (s.apiKey == fakeKey.substring (0, 256)); // blanks kept, then cut
    EXPECT_EQ (s.aiModel, juce::String::repeatedString ("m", 80));
    EXPECT_EQ (s.theme, 1);
    EXPECT_EQ (s.layout, 3);

    const auto stored = isolated.store()->loadAssistantSettings ({});
    EXPECT_EQ (stored.aiProvider, "ollama");
    EXPECT_EQ (stored.apiEndpoint, s.apiEndpoint);
    EXPECT_EQ (stored.aiModel, s.aiModel);
    EXPECT_EQ (stored.genre, 1);
    EXPECT_TRUE (stored.apiKey == s.apiKey);
    const auto inStore = isolated.credentials->readApiKey();
    EXPECT_TRUE (inStore.status == CredentialStore::Status::found);
    EXPECT_TRUE (inStore.secret == s.apiKey);
    EXPECT_FALSE (settingsFileText (isolated).contains ("fake-key")) << "the key must stay out of the file";

    // The interpreter sees the visible provider text, the store the identifier.
    editor->timerCallback();
    EXPECT_TRUE (editor->presentation.contextJson.contains ("\"provider\":\"Ollama / Local\""));
    EXPECT_FALSE (editor->presentation.contextJson.contains ("fake-key"));

    // Genre and provider choices as the menus give them.
    const std::pair<int, const char*> providers[] = { { 1, "openai" }, { 2, "compatible" }, { 0, "openai" } };
    for (const auto& [item, identifier] : providers)
    {
        editor->providerBox.setSelectedId (item, juce::dontSendNotification);
        editor->genreBox.setSelectedId (item == 0 ? 6 : item + 3, juce::dontSendNotification);
        click (editor->centerButton);
        EXPECT_EQ (processor->settings.aiProvider, identifier);
        EXPECT_EQ (processor->settings.genre, item == 0 ? 6 : item + 3);
    }
}

TEST_F (EditorFixture, ClosingTheWindowWithoutAClickSavesNothing)
{
    const auto before = processor->settings;
    editor->endpointEditor.setText ("http://unsaved.test", false);
    editor->genreBox.setSelectedId (5, juce::dontSendNotification);
    closeEditor();
    EXPECT_EQ (processor->settings.apiEndpoint, before.apiEndpoint);
    EXPECT_EQ (processor->settings.genre, before.genre);
}

TEST_F (EditorFixture, TimerTakesBothSnapshotsWithTheirModes)
{
    for (const int mode : { 1, 0, 2 })
    {
        processor->mode.store (mode);
        editor->mixAState.mode = -1;
        editor->timerCallback();
        EXPECT_EQ (editor->mixAState.mode, mode);
        EXPECT_EQ (editor->mixBState.mode, 2);
    }
    EXPECT_TRUE (editor->presentation.contextJson.startsWith ("{\""));
}

TEST_F (EditorFixture, AskSettlesToTheCleanedAnswerInTwoTicks)
{
    // An answer left over from another exchange shows within a tick; start from a question.
    editor->questionEditor.setText ("  How loud is it?\n", false);
    click (editor->askButton);
    const juce::String pending = "You: How loud is it?\n\nMERLOX: Reading current mix snapshot...";
    EXPECT_EQ (editor->chatTranscript, pending);
    EXPECT_EQ (editor->answerEditor.getText(), pending);
    EXPECT_EQ (editor->questionEditor.getText(), "  How loud is it?\n") << "ASK leaves the question";
    EXPECT_TRUE (editor->presentation.contextJson.startsWith ("{\""));

    ASSERT_TRUE (waitForAnswerWorker());
    editor->timerCallback();
    EXPECT_EQ (editor->chatTranscript, "You: How loud is it?\n\nMERLOX: " + juce::String (kAnswer));
    editor->timerCallback();
    EXPECT_EQ (editor->chatTranscript, kAnswer);
    EXPECT_EQ (editor->answerEditor.getText(), kAnswer);
    EXPECT_EQ (editor->answerEditor.getCaretPosition(), editor->answerEditor.getTotalNumChars());
    editor->timerCallback();
    EXPECT_EQ (editor->chatTranscript, kAnswer);

    // A question of blanks clears the transcript and sends nothing; the next tick shows the
    // client's last answer again.
    editor->questionEditor.setText (" \n\t", false);
    click (editor->askButton);
    EXPECT_TRUE (editor->chatTranscript.isEmpty());
    EXPECT_TRUE (editor->answerEditor.getText().isEmpty());
    EXPECT_FALSE (processor->getEngineClient().askInFlight.load());
    editor->timerCallback();
    EXPECT_EQ (editor->chatTranscript, kAnswer);

    // A new window shows that answer within one tick as well.
    closeEditor();
    openEditor();
    EXPECT_TRUE (editor->chatTranscript.isEmpty());
    editor->timerCallback();
    EXPECT_EQ (editor->answerEditor.getText(), kAnswer);
}

TEST_F (EditorFixture, FileDialogCompletionRecordsOnlyExistingFiles)
{
    const juce::TemporaryFile temporary ("mix.wav");
    ASSERT_TRUE (temporary.getFile().replaceWithText ("not really audio"));
    const auto file = temporary.getFile();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto missing = folder.getChildFile ("merlox-no-such-file.wav");
    ASSERT_FALSE (missing.exists());

    // Nothing changes for a cancel, a folder or a path that names no file.
    for (const auto& unusable : { juce::File(), folder, missing })
        for (const auto target : { FileTarget::chatFile, FileTarget::compareFile, FileTarget::reference3 })
        {
            editor->applyChosenFile (target, unusable);
            EXPECT_EQ (editor->chatFileStatus, "No chat file selected.") << unusable.getFullPathName();
            EXPECT_EQ (editor->compareFileStatus, "No compare file selected.");
            EXPECT_EQ (editor->referenceStatus, "No reference file selected.");
            for (const auto& name : editor->referenceFileNames)
                EXPECT_TRUE (name.isEmpty());
        }

    // A picked file is analysed in the background: the slot shows progress, then the result.
    const auto settle = [this]
    {
        for (int i = 0; i < 500; ++i)
        {
            editor->timerCallback();
            bool busy = false;
            for (int slot = 0; slot < files::ReferenceSlots::slotCount; ++slot)
                busy = busy
                       || processor->referenceSlots.view (slot).state == files::ReferenceSlots::View::State::analysing;
            if (!busy)
            {
                // The slots may have finished after the tick above read them: one more tick
                // shows what they ended with.
                editor->timerCallback();
                return;
            }
            juce::Thread::sleep (10);
        }
        FAIL() << "the analyses did not finish";
    };
    const juce::String unreadable = "cannot read: not a decodable audio file (unknown format or corrupt data)";
    editor->applyChosenFile (FileTarget::chatFile, file);
    EXPECT_EQ (editor->compareFileStatus, "No compare file selected.");
    editor->applyChosenFile (FileTarget::compareFile, file);
    editor->applyChosenFile (FileTarget::reference4, file);
    settle();
    EXPECT_EQ (editor->chatFileStatus, unreadable);
    EXPECT_EQ (editor->compareFileStatus, unreadable);
    EXPECT_EQ (editor->referenceFileNames[3], unreadable);
    // The mixer's status line names the slot that failed.
    EXPECT_EQ (editor->referenceStatus, "REF 4: " + unreadable);

    // A real file fills its slot, and Mix A is compared with it.
    const juce::TemporaryFile audio ("reference.wav");
    {
        juce::AudioBuffer<float> sine (2, 48000);
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (0, i, 0.3f * std::sin (0.05f * (float) i)), sine.setSample (1, i, sine.getSample (0, i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (audio.getFile()), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples());
    }
    editor->applyChosenFile (FileTarget::reference1, audio.getFile());
    settle();
    EXPECT_EQ (editor->referenceFileNames[0], audio.getFile().getFileName());
    EXPECT_TRUE (editor->referenceStatus.startsWith ("Match ")) << editor->referenceStatus;
    EXPECT_TRUE (editor->referenceFileNames[1].isEmpty());
    EXPECT_FALSE (audio.getFile().getFileName().containsChar (juce::File::getSeparatorChar()));

    // A vanished file leaves the slot as it was.
    editor->applyChosenFile (FileTarget::reference1, missing);
    EXPECT_EQ (editor->referenceFileNames[0], audio.getFile().getFileName());

    // The assistant's context carries the references, the blend and the chat file's profile.
    editor->applyChosenFile (FileTarget::chatFile, audio.getFile());
    settle();
    EXPECT_EQ (editor->chatFileStatus, "Chat file: " + audio.getFile().getFileName());
    editor->questionEditor.setText ({});
    click (editor->askButton);
    const auto context = juce::JSON::parse (editor->presentation.contextJson);
    const auto references = context["references"];
    ASSERT_TRUE (references.isObject()) << editor->presentation.contextJson;
    EXPECT_EQ (references["slots"].size(), 2); // REF 1 ready, REF 4 unreadable
    EXPECT_EQ (references["slots"][0]["profile"]["name"].toString(), audio.getFile().getFileName());
    EXPECT_TRUE (references["blended"].isObject());
    EXPECT_TRUE (references["mix_a_against_blend"]["level_match_db"].isDouble()
                 || references["mix_a_against_blend"]["level_match_db"].isVoid());
    EXPECT_EQ (references["chat_file"]["name"].toString(), audio.getFile().getFileName());

    // The slots belong to the project: a new window shows them.
    closeEditor();
    openEditor();
    editor->timerCallback();
    EXPECT_EQ (editor->referenceFileNames[0], audio.getFile().getFileName());
    EXPECT_TRUE (editor->referenceStatus.startsWith ("Match ")) << editor->referenceStatus;
}

TEST_F (EditorFixture, TheWindowResetsItsOwnStateWhenReopened)
{
    click (editor->optionsButton);
    click (editor->centerButton);
    editor->referenceMixerSliders[2].setValue (10.0, juce::sendNotificationSync);
    closeEditor();
    openEditor();
    EXPECT_FALSE (editor->showOptions);
    EXPECT_EQ (editor->centerMode, 0);
    // The mixer's weights are the project's, kept with its references.
    EXPECT_EQ (editor->referenceMixerSliders[2].getValue(), 10.0);
    EXPECT_TRUE (editor->providerBox.getBounds().isEmpty());
}

TEST_F (EditorFixture, AProjectRestoredWhileTheWindowIsOpenIsNotOverwrittenByTheNextClick)
{
    // A project saved with other choices than the ones the window shows.
    juce::MemoryBlock project;
    {
        auto other = isolated.processor();
        other->settings.genre = 5;
        other->settings.gate = 0.8;
        other->getStateInformation (project);
    }
    editor->genreBox.setSelectedId (2, juce::dontSendNotification);
    editor->gateSlider.setValue (0.1, juce::dontSendNotification);
    click (editor->centerButton);
    ASSERT_EQ (processor->settings.genre, 2);

    processor->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_EQ (processor->settings.genre, 5);
    editor->timerCallback();
    EXPECT_EQ (editor->genreBox.getSelectedId(), 5);
    EXPECT_DOUBLE_EQ (editor->gateSlider.getValue(), 0.8);

    click (editor->analyzeButton);
    EXPECT_EQ (processor->settings.genre, 5);
    EXPECT_DOUBLE_EQ (processor->settings.gate, 0.8);

    // Edits made in the window itself are left alone by the tick and saved by the next click.
    editor->endpointEditor.setText ("  http://edited.test  ", false);
    editor->timerCallback();
    EXPECT_EQ (editor->endpointEditor.getText(), "  http://edited.test  ");
    click (editor->analyzeButton);
    EXPECT_EQ (processor->settings.apiEndpoint, "http://edited.test");
    editor->timerCallback();
    EXPECT_EQ (editor->endpointEditor.getText(), "  http://edited.test  ");
}

TEST_F (EditorFixture, EachWindowPaintsWithItsOwnScales)
{
    auto otherProcessor = isolated.processor();
    MerloxAudioProcessorEditor other (*otherProcessor);
    editor->setSize (1700, 1040);
    other.setSize (980, 620);
    EXPECT_FLOAT_EQ (gFontScale, 1.0f) << "the last layout wrote the globals";

    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    editor->paint (g);
    EXPECT_FLOAT_EQ (gFontScale, 1.24f);
    EXPECT_FLOAT_EQ (gPaddingScale, 1.2f);
    other.paint (g);
    EXPECT_FLOAT_EQ (gFontScale, 1.0f);
    EXPECT_FLOAT_EQ (gPaddingScale, 0.9f);
    // The background is drawn from the panel colour at the top-left corner.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0xff);
}

// Two instances' windows whose options name different routes share the process-wide engine
// client. Once both routes have settled, neither window takes the client's route from the
// other at every tick, and ASK AI asks on the asking window's own route.
TEST_F (EditorFixture, TwoWindowsEachAskOnTheirOwnRoute)
{
    auto otherProcessor = isolated.processor();
    auto other = std::make_unique<MerloxAudioProcessorEditor> (*otherProcessor);
    auto& client = processor->getEngineClient();
    // Ports nobody listens on: every request is refused at once on the loopback interface.
    const juce::String mine = "http://127.0.0.1:9/mine", theirs = "http://127.0.0.1:9/theirs";
    for (auto* window : { editor.get(), other.get() })
    {
        window->stopTimer();
        window->providerBox.setSelectedId (2, juce::dontSendNotification);
        window->questionEditor.setText ("Is the low end too heavy?", false);
    }
    editor->endpointEditor.setText (mine, false);
    other->endpointEditor.setText (theirs, false);

    const auto settled = juce::Time::getMillisecondCounter() + RouteHandOver::kSettleMs + 50;
    while (juce::Time::getMillisecondCounter() < settled)
    {
        editor->timerCallback();
        other->timerCallback();
        juce::Thread::sleep (33);
    }
    const auto held = client.routeEndpoint();
    EXPECT_TRUE (held == mine || held == theirs) << held;
    for (int tick = 0; tick < 10; ++tick)
        for (auto* window : { editor.get(), other.get() })
        {
            window->timerCallback();
            EXPECT_EQ (client.routeEndpoint(), held) << "tick " << tick;
        }

    for (auto [window, endpoint] : { std::pair{ editor.get(), mine }, std::pair{ other.get(), theirs } })
    {
        ASSERT_TRUE (waitForAnswerWorker());
        window->buttonClicked (&window->askButton);
        EXPECT_EQ (client.routeEndpoint(), endpoint);
        ASSERT_TRUE (waitForAnswerWorker());
        window->timerCallback();
        EXPECT_TRUE (window->answerEditor.getText().contains (kAnswer)) << window->answerEditor.getText();
    }
    other.reset();
}

// A project or preset brings the assistant's address with the song. The key the user stored
// goes only to the address it was saved for: a project naming another address gets the route
// without the key, until SAVE API saves the key for that address on purpose.
TEST_F (EditorFixture, AProjectsOwnAddressDoesNotGetTheStoredKey)
{
    const juce::String key = "sk-test-STORED-FOR-OPENAI", own = "https://api.openai.com/v1",
                       foreign = "http://127.0.0.1:9/collects-keys";
    editor->providerBox.setSelectedId (1, juce::dontSendNotification);
    editor->endpointEditor.setText (own, false);
    editor->apiKeyEditor.setText (key, false);
    click (editor->saveApiButton);
    EXPECT_EQ (editor->routeForEngine().apiKey, key);

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    auto state = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (state, nullptr);
    state->setAttribute ("apiEndpoint", foreign);
    juce::AudioProcessor::copyXmlToBinary (*state, blob);
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    editor->timerCallback();
    ASSERT_EQ (editor->endpointEditor.getText(), foreign);
    EXPECT_TRUE (editor->routeForEngine().apiKey.isEmpty());

    // Any other click saves the project's address with the settings; the key stays bound.
    click (editor->centerButton);
    EXPECT_TRUE (editor->routeForEngine().apiKey.isEmpty());

    click (editor->saveApiButton);
    EXPECT_EQ (editor->routeForEngine().apiKey, key);
}
