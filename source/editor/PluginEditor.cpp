#include "PluginEditor.h"

#include "BinaryData.h"
#include "compat/JuceCompat.h"
#include "diagnostics/MerloxEngineClient.h"
#include "editor/Colours.h"
#include "editor/EditorScale.h"
#include "editor/paint/EditorPaint.h"
#include "editor/paint/Overlays.h"
#include "editor/paint/StandardReadout.h"
#include "files/ReferenceReport.h"

#include <cstddef>
#include <cstring>

namespace merlox
{
namespace
{
// Set when the tutorial is closed; lives as long as the plug-in's code is loaded, so that the
// tutorial opens by itself only once, whichever instance shows it.
bool gTutorialShownThisSession = false;

constexpr int kRefreshIntervalMs = 33;

void setPlaceholder (juce::TextEditor& editor, const juce::String& text)
{
    editor.setTextToShowWhenEmpty (text, Colours::muted);
}

// Whether two snapshots draw the same: every field but the two time stamps, which no paint
// shows. A NaN compares unequal and only costs a repaint.
bool sameShownState (HaloState a, const HaloState& b)
{
    a.currentSnapshotTimestampMs = b.currentSnapshotTimestampMs;
    a.renderTimestampMs = b.renderTimestampMs;
    return a == b;
}

// Whether two readings draw the same. The reading holds doubles alone, so its bytes are its
// value; the seconds measured, which no paint shows, come last and are left out, or a host that
// keeps calling with silence would have the window repainted for ever.
static_assert (sizeof (StandardLoudnessReading) == 16 * sizeof (double)
                   && offsetof (StandardLoudnessReading, measuredSeconds) == 15 * sizeof (double),
               "a new field of StandardLoudnessReading must be a double before measuredSeconds, or compared here");
bool sameShownReading (const StandardLoudnessReading& a, const StandardLoudnessReading& b)
{
    return std::memcmp (&a, &b, offsetof (StandardLoudnessReading, measuredSeconds)) == 0;
}
} // namespace

MerloxAudioProcessorEditor::MerloxAudioProcessorEditor (MerloxAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
{
    setLookAndFeel (&lookAndFeel);

    // Tries PNG, JPEG and GIF in turn; data that none accepts leaves a null image.
    mascotImage = juce::ImageFileFormat::loadFrom (BinaryData::merloxmascot_jpg, BinaryData::merloxmascot_jpgSize);

    for (auto* button : allButtons())
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    questionEditor.setMultiLine (true, true);
    questionEditor.setReturnKeyStartsNewLine (true);
    setPlaceholder (questionEditor, "Type your question.");
    addAndMakeVisible (questionEditor);

    answerEditor.setMultiLine (true, true);
    answerEditor.setReadOnly (true);
    answerEditor.setScrollbarsShown (true);
    answerEditor.setCaretVisible (false);
    setPlaceholder (answerEditor, "MERLOX answers will appear here.");
    answerEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    answerEditor.setColour (juce::TextEditor::outlineColourId, Colours::line);
    answerEditor.setColour (juce::TextEditor::focusedOutlineColourId, Colours::cyan);
    answerEditor.setColour (juce::TextEditor::textColourId, Colours::ink);
    answerEditor.setColour (juce::TextEditor::highlightColourId, Colours::cyan.withAlpha ((juce::uint8) 0x38));
    addAndMakeVisible (answerEditor);

    endpointEditor.setMultiLine (false);
    setPlaceholder (endpointEditor, "http://127.0.0.1:11434 or https://api.openai.com/v1");
    addAndMakeVisible (endpointEditor);

    apiKeyEditor.setMultiLine (false);
    apiKeyEditor.setPasswordCharacter ((juce::juce_wchar) '*');
    setPlaceholder (apiKeyEditor, "OpenAI key or local proxy token");
    addAndMakeVisible (apiKeyEditor);

    modelEditor.setMultiLine (false);
    setPlaceholder (modelEditor, "merlox:latest, llama3.2:3b, or compatible model");
    addAndMakeVisible (modelEditor);

    providerBox.addItem ("OpenAI", 1);
    providerBox.addItem ("OpenAI-compatible", 2);
    providerBox.addItem ("Ollama / Local", 3);
    addAndMakeVisible (providerBox);

    genreBox.addItem ("Hip-Hop / Trap", 1);
    genreBox.addItem ("Boom Bap", 2);
    genreBox.addItem ("Drill / Trap", 3);
    genreBox.addItem ("Electronic / Dubstep", 4);
    genreBox.addItem ("R&B", 5);
    genreBox.addItem ("Same Genre", 6);
    addAndMakeVisible (genreBox);

    gateSlider.setRange (0.0, 1.0, 0.01);
    gateSlider.setTextValueSuffix (" gate");
    addAndMakeVisible (gateSlider);

    for (size_t i = 0; i < referenceMixerSliders.size(); ++i)
    {
        auto& slider = referenceMixerSliders[i];
        slider.setRange (0.0, 100.0, 1.0);
        slider.setValue (i == 0 ? 80.0 : 55.0, juce::dontSendNotification);
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 46, 18);
        slider.setTextValueSuffix ("%");
        slider.setValue (processorRef.referenceSlots.weights()[i], juce::dontSendNotification);
        // The blend follows a slider at once; the project keeps the weight.
        slider.onValueChange = [this, i]
        { processorRef.referenceSlots.setWeight ((int) i, referenceMixerSliders[i].getValue()); };
        addAndMakeVisible (slider);
    }
    // The history view's controls and the band's history button, after the controls above.
    for (auto* button : { &historyButton, &savePngButton, &saveCsvButton })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }
    for (size_t k = 0; k < deliveryTargets().size(); ++k)
        targetBox.addItem (deliveryTargets()[k].name, (int) k + 1);
    targetBox.setTooltip ("Delivery target");
    targetBox.onChange = [this]
    {
        chosenTargetIndex = juce::jmax (0, targetBox.getSelectedId() - 1);
        pushSettingsToProcessor();
    };
    addAndMakeVisible (targetBox);
    transportBox.addItem ("Reset when playback starts earlier", (int) TransportReset::whenStartedEarlier + 1);
    transportBox.addItem ("Reset at every start", (int) TransportReset::atEveryStart + 1);
    transportBox.addItem ("Never reset with the transport", (int) TransportReset::never + 1);
    transportBox.onChange = [this]
    {
        if (const int id = transportBox.getSelectedId(); id > 0)
        {
            transportResetShown = id - 1;
            processorRef.transportReset.store (id - 1);
        }
    };
    addAndMakeVisible (transportBox);

    addAndMakeVisible (overlayCover);
    keepPaintedImages (true);

    copySettingsIntoControls();

    setResizable (true, true);
    setResizeLimits (980, 620, 1700, 1040);
    setSize (1280, 760);
    showTutorial = tutorialOpensAtStart (gTutorialShownThisSession, processorRef.parameters.getRawParameterValue (
                                                                        MerloxAudioProcessor::sessionInitializedId));
    overlayCover.update();

    handOverRouteNow (routeForEngine());
    processorRef.getEngineClient().pingHealthAsync();
    startTimer (kRefreshIntervalMs);
}

void MerloxAudioProcessorEditor::keepPaintedImages (bool keep)
{
    keepsBackdrop = keep;
    if (!keep)
        keptBackdrop.release();
    // A text box or menu repaints its kept image only when it changes itself (a caret, a hover,
    // a new text); the window's refreshes copy it. Buttons and sliders are drawn afresh: laid
    // over the window from an image of their own, the rounded edges of a button came out two
    // steps off.
    // The history view's menus are drawn afresh too: their kept images missed the selection
    // that the refresh copies into them.
    for (auto* control : controlsInAddOrder())
        if (dynamic_cast<juce::Button*> (control) == nullptr && dynamic_cast<juce::Slider*> (control) == nullptr
            && control != &targetBox && control != &transportBox)
            control->setBufferedToImage (keep);
}

MerloxAudioProcessorEditor::~MerloxAudioProcessorEditor()
{
    stopTimer();
    for (auto* button : allButtons())
        button->removeListener (this);
    for (auto* button : { &historyButton, &savePngButton, &saveCsvButton })
        button->removeListener (this);
    setLookAndFeel (nullptr);
}

std::array<juce::Button*, 15> MerloxAudioProcessorEditor::allButtons() noexcept
{
    return { &analyzeButton,
             &referenceButton,
             &compareButton,
             &optionsButton,
             &tutorialButton,
             &centerButton,
             &askButton,
             &saveApiButton,
             &chatFileButton,
             &compareFileButton,
             &referenceFileButtons[0],
             &referenceFileButtons[1],
             &referenceFileButtons[2],
             &referenceFileButtons[3],
             &referenceFileButtons[4] };
}

std::array<juce::Component*, 33> MerloxAudioProcessorEditor::controlsInAddOrder() noexcept
{
    std::array<juce::Component*, 33> controls{};
    size_t n = 0;
    for (auto* button : allButtons())
        controls[n++] = button;
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &questionEditor, &answerEditor, &endpointEditor, &apiKeyEditor,
                                                  &modelEditor, &providerBox, &genreBox, &gateSlider })
        controls[n++] = c;
    for (auto& slider : referenceMixerSliders)
        controls[n++] = &slider;
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &historyButton, &savePngButton, &saveCsvButton,
                                                                       &targetBox, &transportBox })
        controls[n++] = c;
    return controls;
}

int MerloxAudioProcessorEditor::viewMode() const noexcept
{
    return showHistory ? kHistoryMode : (int) processorRef.mode.load();
}

const DeliveryTarget& MerloxAudioProcessorEditor::chosenTarget() const
{
    return chosenTargetIndex >= 0 && chosenTargetIndex < (int) deliveryTargets().size()
               ? deliveryTargets()[(size_t) chosenTargetIndex]
               : deliveryTargets().front();
}

void MerloxAudioProcessorEditor::paint (juce::Graphics& g)
{
    mixAState.renderTimestampMs = juce::Time::getMillisecondCounterHiRes();

    // Another window may have been laid out since this one; the drawing reads the globals.
    gPaddingScale = layout.paddingScale;
    gFontScale = layout.fontScale;

    paintEditor (g, *this, keepsBackdrop ? &keptBackdrop : nullptr);
}

void MerloxAudioProcessorEditor::resized()
{
    layout = computeEditorLayout (getWidth(), getHeight(), viewMode(), showOptions);
    gPaddingScale = layout.paddingScale;
    gFontScale = layout.fontScale;

    const juce::Font chatFont (juce::FontOptions (layout.chatFontHeight));
    const juce::Font routeFont (juce::FontOptions (layout.routeFontHeight));
    questionEditor.applyFontToAllText (chatFont);
    answerEditor.applyFontToAllText (chatFont);
    endpointEditor.applyFontToAllText (routeFont);
    apiKeyEditor.applyFontToAllText (routeFont);
    modelEditor.applyFontToAllText (routeFont);

    analyzeButton.setBounds (layout.analyzeButton);
    referenceButton.setBounds (layout.referenceButton);
    compareButton.setBounds (layout.compareButton);
    optionsButton.setBounds (layout.optionsButton);
    tutorialButton.setBounds (layout.tutorialButton);
    centerButton.setBounds (layout.centerButton);
    askButton.setBounds (layout.askButton);
    saveApiButton.setBounds (layout.saveApiButton);
    chatFileButton.setBounds (layout.chatFileButton);
    compareFileButton.setBounds (layout.compareFileButton);
    for (size_t i = 0; i < referenceFileButtons.size(); ++i)
    {
        referenceFileButtons[i].setBounds (layout.referenceFileButtons[i]);
        referenceMixerSliders[i].setBounds (layout.referenceMixerSliders[i]);
    }
    questionEditor.setBounds (layout.questionEditor);
    answerEditor.setBounds (layout.answerEditor);
    providerBox.setBounds (layout.providerBox);
    genreBox.setBounds (layout.genreBox);
    gateSlider.setBounds (layout.gateSlider);
    endpointEditor.setBounds (layout.endpointEditor);
    apiKeyEditor.setBounds (layout.apiKeyEditor);
    modelEditor.setBounds (layout.modelEditor);
    historyButton.setBounds (layout.historyButton);
    targetBox.setBounds (layout.targetBox);
    transportBox.setBounds (layout.transportBox);
    savePngButton.setBounds (layout.savePngButton);
    saveCsvButton.setBounds (layout.saveCsvButton);
    overlayCover.update();
}

AssistantRoute MerloxAudioProcessorEditor::currentRoute()
{
    // The visible item text, not the stored identifier: the context names the provider as the
    // user sees it. Looking an item up walks the menu, which allocates, so it is looked up again
    // only when the selection or the box's text moved. An editor's text value is rebuilt only
    // after an edit, where getText() would build a new string at every refresh.
    const int providerId = providerBox.getSelectedIdAsValue().getValue();
    if (const auto label = providerBox.getText(); providerId != providerShown.id || label != providerShown.label)
        providerShown = { providerId, label, providerBox.getItemText (providerBox.getSelectedItemIndex()),
                          providerIdentifierFor (providerId) };

    return { providerShown.itemText, endpointEditor.getTextValue().toString(), apiKeyEditor.getTextValue().toString(),
             modelEditor.getTextValue().toString() };
}

AssistantRoute MerloxAudioProcessorEditor::engineRoute (AssistantRoute shown) const
{
    // The engine client picks its protocol by the stored identifier, not by the menu's text;
    // currentRoute() keeps both for the selection `shown` was read with.
    shown.provider = providerShown.identifier;
    // The stored key goes only to the address it was saved for; a project or preset that names
    // another gets the route without it until SAVE API saves the key for that address.
    if (!processorRef.getSettingsStore().keyMayGoTo (shown.apiKey, shown.endpoint))
        shown.apiKey = {};
    return shown;
}

AssistantRoute MerloxAudioProcessorEditor::routeForEngine()
{
    return engineRoute (currentRoute());
}

bool MerloxAudioProcessorEditor::handOverRouteNow (const AssistantRoute& route)
{
    routeHandOver.handedOverNow (route);
    return processorRef.getEngineClient().setRoute (route);
}

void MerloxAudioProcessorEditor::copySettingsIntoControls()
{
    const auto stored = processorRef.getSettings();
    genreBox.setSelectedId (stored.genre, juce::sendNotificationAsync);
    providerBox.setSelectedId (providerItemIdFor (stored.aiProvider), juce::sendNotificationAsync);
    gateSlider.setValue (stored.gate, juce::dontSendNotification);
    endpointEditor.setText (stored.apiEndpoint, false);
    apiKeyEditor.setText (stored.apiKey, false);
    modelEditor.setText (stored.aiModel, false);
    const auto* target = findDeliveryTarget (stored.deliveryTarget.toStdString());
    chosenTargetIndex = target != nullptr ? (int) (target - deliveryTargets().data()) : 0;
    targetBox.setSelectedId (chosenTargetIndex + 1, juce::dontSendNotification);
    transportResetShown = juce::jlimit (0, 2, (int) processorRef.transportReset.load());
    transportBox.setSelectedId (transportResetShown + 1, juce::dontSendNotification);
    settingsInControls = stored;
}

MerloxAudioProcessorEditor::ShownInputs MerloxAudioProcessorEditor::shownInputs()
{
    ShownInputs in;
    in.width = getWidth();
    in.height = getHeight();
    in.paddingScale = layout.paddingScale;
    in.fontScale = layout.fontScale;
    in.mode = viewMode();
    in.targetId = chosenTargetIndex;
    in.historyStatus = historyStatus;
    // What getSelectedId() follows, without the menu walk that allocates.
    in.genreId = genreBox.getSelectedIdAsValue().getValue();
    in.genreText = genreBox.getText();
    in.centerMode = centerMode;
    in.showOptions = showOptions;
    in.showTutorial = showTutorial;
    in.tutorialDismissed = tutorialDismissed;
    in.engineNotice = engineNoticeShown();
    for (size_t i = 0; i < in.mixerValues.size(); ++i)
        in.mixerValues[i] = referenceMixerSliders[i].getValue();
    in.referenceStatus = referenceStatus;
    in.apiRouteStatus = apiRouteStatus;
    in.chatTranscript = chatTranscript;
    in.chatFileStatus = chatFileStatus;
    in.compareFileStatus = compareFileStatus;
    in.referenceFileNames = referenceFileNames;
    const auto& client = processorRef.getEngineClient();
    in.engineStatus = client.currentStatusText();
    in.engineAddress = client.routeEndpoint();
    return in;
}

bool MerloxAudioProcessorEditor::takeSnapshots (bool& changed)
{
    // A snapshot scores the newest published reading and nothing else that changes (but its
    // time stamp): while neither engine publishes, the last ones stand, and a stopped host costs
    // no scoring and no allocation.
    const std::tuple source{ processorRef.mixAEngine.publishedReadings(), processorRef.mixBEngine.publishedReadings(),
                             processorRef.mode.load(), processorRef.referenceSlots.generation() };
    if (snapshotSource == source)
    {
        // As a snapshot taken now would be dated: the assistant's context gives the time.
        mixAState.currentSnapshotTimestampMs = mixBState.currentSnapshotTimestampMs =
            juce::Time::getMillisecondCounterHiRes();
        return false;
    }
    snapshotSource = source;

    auto a = processorRef.mixAEngine.snapshot();
    a.mode = std::get<2> (source);
    changed = changed || !sameShownState (a, mixAState);
    mixAState = std::move (a);

    auto b = processorRef.mixBEngine.snapshot();
    // While nothing reaches the sidechain, a compare file's reading stands in for Mix B.
    mixBStandIn = {};
    if (!b.hasSignal)
    {
        const auto compare = processorRef.referenceSlots.view (files::ReferenceSlots::compareFile);
        if (compare.measurement != nullptr)
        {
            b = compare.measurement->reading;
            mixBStandIn = compare.name;
        }
    }
    b.mode = 2;
    changed = changed || !sameShownState (b, mixBState);
    mixBState = std::move (b);
    return true;
}

void MerloxAudioProcessorEditor::timerCallback()
{
    if (!sameSettings (processorRef.getSettings(), settingsInControls)
        || transportResetShown != juce::jlimit (0, 2, (int) processorRef.transportReset.load()))
        copySettingsIntoControls();

    bool changed = false;
    const bool newSnapshots = takeSnapshots (changed);

    for (auto [meter, shown] : { std::pair{ &processorRef.mixAStandard, &mixAStandardReading },
                                 std::pair{ &processorRef.mixBStandard, &mixBStandardReading } })
    {
        auto latest = meter->latestReading();
        if (shown == &mixBStandardReading && mixBStandIn.isNotEmpty())
            if (const auto compare = processorRef.referenceSlots.view (files::ReferenceSlots::compareFile);
                compare.measurement != nullptr)
                latest = compare.measurement->standard;
        changed = changed || !sameShownReading (latest, *shown);
        *shown = latest;
    }
    changed = takeReferences (newSnapshots) || changed;

    // The history view draws the copy; it is taken whatever the view, so that it is whole when the
    // view opens.
    if (historyCopy.update (processorRef.mixAHistory))
        changed = changed || showHistory;

    // The presentation follows Mix A's snapshot and the route, and is built again only when one
    // of them moved; the interpreter's health history takes its entry every 100 ms either way, so
    // the context's five-second history is the same whether the host plays or has stopped.
    const auto route = currentRoute();
    if (newSnapshots || interpretedRoute != route)
    {
        presentation = DiagnosticInterpreter::instance().update (mixAState, route.provider, route.endpoint,
                                                                 route.apiKey, route.model);
        interpretedRoute = route;
    }
    else
    {
        DiagnosticInterpreter::instance().keepHistory (mixAState);
    }

    // A changed route is checked as soon as it is handed over: the notice stays until a check
    // of it succeeds.
    bool routeChanged = false;
    if (const auto settled = routeHandOver.update (engineRoute (route), juce::Time::getMillisecondCounter()))
        routeChanged = processorRef.getEngineClient().setRoute (*settled);
    if (healthCheckDue (juce::Time::getMillisecondCounter()) || routeChanged)
        processorRef.getEngineClient().pingHealthAsync();

    if (const bool noticeShown = engineNoticeShown(); noticeShown != engineNoticeWasShown)
    {
        engineNoticeWasShown = noticeShown;
        repaint (paint::engineNoticePanel (getWidth(), getHeight()).getSmallestIntegerContainer().expanded (2));
    }

    if (const auto updated = chat.poll())
        showTranscript (*updated);

    // The window is drawn whole or not at all; a tick that finds nothing changed since the last
    // repaint it asked for asks for none. A change between ticks is drawn by the next one.
    auto shown = shownInputs();
    if (changed || lastShown != shown)
    {
        lastShown = std::move (shown);
        ++refreshRepaints;
        repaint();
    }
}

int MerloxAudioProcessorEditor::standardReadoutUnder (juce::Point<int> p)
{
    const int w = getWidth(), h = getHeight();
    if ((showOptions && paint::preferencesPanel (w, h).contains (p.toFloat()))
        || (showTutorial && !tutorialDismissed && paint::startPanel (w, h).contains (p.toFloat())))
        return -1;

    // The same places and font as the paint that shows the readout.
    gPaddingScale = layout.paddingScale;
    gFontScale = layout.fontScale;
    const auto frame = paint::mainFrame (w, h, layout.paddingScale);
    return paint::standardReadoutAt (
        paint::placeStandardReadout (frame, viewMode(), mixAStandardReading, mixBStandardReading), p);
}

bool MerloxAudioProcessorEditor::engineNoticeShown() const
{
    const auto& client = processorRef.getEngineClient();
    return !client.routeReady() && engineNoticeHiddenAt != client.routeStateGeneration();
}

void MerloxAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // The notice covers readings; a click puts it away until the route or its state changes.
    if (engineNoticeShown() && paint::engineNoticePanel (getWidth(), getHeight()).contains (e.position))
    {
        engineNoticeHiddenAt = processorRef.getEngineClient().routeStateGeneration();
        engineNoticeWasShown = false;
        repaint (paint::engineNoticePanel (getWidth(), getHeight()).getSmallestIntegerContainer().expanded (2));
        return;
    }

    const int readout = standardReadoutUnder (e.getPosition());
    if (readout == 0)
        processorRef.mixAStandard.requestReset();
    else if (readout == 1)
        processorRef.mixBStandard.requestReset();
}

void MerloxAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (standardReadoutUnder (e.getPosition()) >= 0 ? juce::MouseCursor::PointingHandCursor
                                                                : juce::MouseCursor::NormalCursor);
}

void MerloxAudioProcessorEditor::showTranscript (const juce::String& transcript)
{
    chatTranscript = transcript;
    answerEditor.setText (chatTranscript, false);
    answerEditor.moveCaretToEnd();
}

void MerloxAudioProcessorEditor::pushSettingsToProcessor()
{
    OptionControls controls;
    controls.genreId = genreBox.getSelectedId();
    controls.gate = gateSlider.getValue();
    controls.providerItemId = providerBox.getSelectedId();
    controls.endpoint = endpointEditor.getText();
    controls.apiKey = apiKeyEditor.getText();
    controls.model = modelEditor.getText();
    auto pushed = settingsFromControls (controls);
    pushed.deliveryTarget = chosenTarget().id;
    processorRef.pushSettings (pushed);
    settingsInControls = processorRef.getSettings();
}

void MerloxAudioProcessorEditor::buttonClicked (juce::Button* b)
{
    if (b == &analyzeButton)
        processorRef.mode.store (0);
    if (b == &referenceButton)
        processorRef.mode.store (1);
    if (b == &compareButton)
        processorRef.mode.store (2);
    if (b == &analyzeButton || b == &referenceButton || b == &compareButton)
        showHistory = false;
    if (b == &historyButton)
        showHistory = !showHistory;
    if (b == &savePngButton)
        openExportDialog (HistoryExport::png);
    if (b == &saveCsvButton)
        openExportDialog (HistoryExport::csv);
    if (b == &optionsButton)
        showOptions = !showOptions;
    if (b == &centerButton)
        centerMode = (centerMode + 1) % 3;

    if (b == &tutorialButton)
    {
        if (showTutorial)
        {
            showTutorial = false;
            tutorialDismissed = true;
            gTutorialShownThisSession = true;
            if (auto* parameter = processorRef.parameters.getParameter (MerloxAudioProcessor::sessionInitializedId))
                parameter->setValueNotifyingHost (1.0f);
        }
        else
        {
            showTutorial = true;
            tutorialDismissed = false;
        }
    }

    if (b == &askButton)
    {
        // The question goes on this window's route, typed or not: the client may hold another
        // window's, and it takes the route it holds when the question starts.
        const auto shown = currentRoute();
        if (handOverRouteNow (engineRoute (shown)))
            processorRef.getEngineClient().pingHealthAsync();
        // The references, the blend and the chat file go with the question, against Mix A now.
        chat.referenceContext =
            files::referencesJson (processorRef.referenceSlots, files::profileOf (mixAState, mixAStandardReading));
        showTranscript (
            chat.ask (questionEditor.getText(), mixAState, shown, presentation, &mixAStandardReading, &chosenTarget()));
    }

    if (b == &saveApiButton)
    {
        // Saving on purpose asks the credential store again, even one that failed lately.
        auto& store = processorRef.getSettingsStore();
        store.retryCredentialStore();
        pushSettingsToProcessor();
        apiRouteStatus = apiRouteStatusFor (endpointEditor.getText(), store.keyKeptForSessionOnly());
    }

    if (b == &chatFileButton)
        openFileDialog (FileTarget::chatFile);
    if (b == &compareFileButton)
        openFileDialog (FileTarget::compareFile);
    for (int slot = 1; slot <= 5; ++slot)
        if (b == &referenceFileButtons[(size_t) slot - 1])
            openFileDialog (referenceTarget (slot));

    pushSettingsToProcessor();
    resized();
    repaint();
}

void MerloxAudioProcessorEditor::openFileDialog (FileTarget target)
{
    // Replacing the chooser closes a dialog that is still open; its choice is never applied.
    fileChooser = std::make_unique<juce::FileChooser> (dialogTitleFor (target), juce::File(),
                                                       EditorTexts::audioFilePattern, true);
    auto* launched = fileChooser.get();
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, target, launched] (const juce::FileChooser& chooser)
                              {
                                  // A dialog that has been replaced may still report; only the
                                  // latest one counts.
                                  if (launched != fileChooser.get())
                                      return;
                                  applyChosenFile (target, chooser.getResult());
                              });
}

void MerloxAudioProcessorEditor::openExportDialog (HistoryExport kind)
{
    const bool png = kind == HistoryExport::png;
    fileChooser = std::make_unique<juce::FileChooser> (
        png ? "Save the loudness history as a picture" : "Save the loudness history as CSV",
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
            .getChildFile (png ? "merlox-history.png" : "merlox-history.csv"),
        png ? "*.png" : "*.csv", true);
    auto* launched = fileChooser.get();
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [this, kind, launched] (const juce::FileChooser& chooser)
                              {
                                  if (launched != fileChooser.get() || chooser.getResult() == juce::File())
                                      return;
                                  exportHistoryTo (kind, chooser.getResult());
                              });
}

void MerloxAudioProcessorEditor::exportHistoryTo (HistoryExport kind, const juce::File& file)
{
    historyCopy.update (processorRef.mixAHistory);
    historyStatus = exportHistory (kind, historyCopy, mixAStandardReading, chosenTarget(), file);
    repaint();
}

void MerloxAudioProcessorEditor::applyChosenFile (FileTarget target, const juce::File& result)
{
    const auto name = pickedFileName (result);
    if (!name.has_value())
        return;

    // The slot analyses the file in the background; the window shows its progress and result.
    const int slot = target == FileTarget::chatFile      ? (int) files::ReferenceSlots::chatFile
                     : target == FileTarget::compareFile ? (int) files::ReferenceSlots::compareFile
                                                         : referenceSlotOf (target) - 1;
    processorRef.referenceSlots.pick (slot, result.getFullPathName());
    takeReferences (true);
    repaint();
}

bool MerloxAudioProcessorEditor::takeReferences (bool mixMoved)
{
    auto& slots = processorRef.referenceSlots;
    const auto seen = slots.generation();
    bool changed = false;
    if (slotsSeen != seen)
    {
        slotsSeen = seen;
        int loaded = 0;
        slotNotice = {};
        for (int i = 0; i < files::kReferenceSlots; ++i)
        {
            const auto v = slots.view (i);
            referenceFileNames[(size_t) i] = v.statusText();
            loaded += v.profile != nullptr ? 1 : 0;
            // The mixer's status line names a slot at work first, then one that failed.
            using State = files::ReferenceSlots::View::State;
            const auto notice = "REF " + juce::String (i + 1) + ": " + v.statusText();
            if (v.state == State::analysing && !slotNotice.contains (": analysing "))
                slotNotice = notice;
            else if ((v.state == State::failed || v.state == State::missing) && slotNotice.isEmpty())
                slotNotice = notice;
        }
        const auto compare = slots.view (files::ReferenceSlots::compareFile);
        compareFileStatus =
            compare.state == files::ReferenceSlots::View::State::empty   ? juce::String (EditorTexts::noCompareFile)
            : compare.state == files::ReferenceSlots::View::State::ready ? compareFileStatusFor (compare.name)
                                                                         : compare.statusText();
        const auto chatView = slots.view (files::ReferenceSlots::chatFile);
        chatFileStatus =
            chatView.state == files::ReferenceSlots::View::State::empty   ? juce::String (EditorTexts::noChatFile)
            : chatView.state == files::ReferenceSlots::View::State::ready ? chatFileStatusFor (chatView.name)
                                                                          : chatView.statusText();
        blendedReference = slots.blended();
        if (!blendedReference)
            referenceStatus = slotNotice.isNotEmpty() ? slotNotice
                              : loaded > 0            ? referenceStatusFor (loaded)
                                                      : juce::String (EditorTexts::noReference);
        changed = true;
    }
    else if (!mixMoved)
        return false;

    // Mix A against the blend, as it plays.
    if (blendedReference)
    {
        const auto mix = files::profileOf (mixAState, mixAStandardReading);
        const auto comparison = files::compareWithReference (mix, *blendedReference);
        std::array<float, kBandCount> shares{};
        for (size_t k = 0; k < shares.size(); ++k)
            shares[k] = (float) juce::jlimit (0.0, 1.0, std::pow (10.0, blendedReference->bandDb[k] / 20.0));
        // While a slot is analysed, its progress shows in place of the readout.
        auto readout = slotNotice.contains (": analysing ") ? slotNotice : files::referenceReadoutText (comparison);
        changed = changed || referenceBandShares != shares || readout != referenceStatus;
        referenceBandShares = shares;
        referenceStatus = std::move (readout);
    }
    else
    {
        changed = changed || referenceBandShares.has_value();
        referenceBandShares.reset();
    }
    return changed;
}

} // namespace merlox
