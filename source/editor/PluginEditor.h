#pragma once

#include "analysis/HaloState.h"
#include "diagnostics/ChatSession.h"
#include "diagnostics/DiagnosticInterpreter.h"
#include "editor/EditorLayout.h"
#include "editor/EditorText.h"
#include "editor/HistoryExport.h"
#include "editor/MerloxLookAndFeel.h"
#include "editor/OverlayCover.h"
#include "editor/paint/KeptBackdrop.h"
#include "files/ReferenceProfile.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <tuple>

namespace merlox
{

// The plug-in window. Its controls, flags and snapshot copies are public, like the
// processor's members: the window-free parts of the plug-in and the tests work on them
// directly. Everything here runs on the message thread.
class MerloxAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::Button::Listener
{
public:
    explicit MerloxAudioProcessorEditor (MerloxAudioProcessor&);
    ~MerloxAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    // A click on the standard loudness readout resets that meter alone; the pointer shows
    // the readout can be clicked.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    // Copies the option controls into the processor's settings and the settings store.
    void pushSettingsToProcessor();

    // The route the controls show, as the engine client takes it.
    AssistantRoute routeForEngine();

    // The fifteen buttons, five text editors, two combo boxes and six sliders, then the history
    // button, the target and transport menus and the two export buttons, in the order they are
    // added.
    std::array<juce::Component*, 33> controlsInAddOrder() noexcept;

    // The mode the window shows: the processor's, or the history view (kHistoryMode), which is
    // the window's own and not kept with the project.
    int viewMode() const noexcept;

    // The delivery target the menu shows.
    const DeliveryTarget& chosenTarget() const;

    // Writes the history to `file` as the export buttons do after their file dialog, and shows
    // the outcome in the history view.
    void exportHistoryTo (HistoryExport kind, const juce::File& file);

    // Completion of a file dialog opened for `target`: records the name of an existing file.
    void applyChosenFile (FileTarget target, const juce::File& result);

    // Takes the reference slots' statuses, profiles and the blend when they changed, and Mix A's
    // comparison with the blend; true when anything shown changed.
    bool takeReferences (bool mixMoved);
    // The blended reference's band shares (0..1 as the spectrometer draws them) and the readout
    // of Mix A against it; empty while no reference is ready.
    std::optional<std::array<float, kBandCount>> referenceBandShares;
    juce::String referenceReadout;
    // The compare file's name while its profile stands in for Mix B (no signal on the sidechain).
    juce::String mixBStandIn;

    // The section painters of the main view.
    void drawHalo (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state, const char* title,
                   bool referenceHalo);
    static void drawDomainCard (juce::Graphics& g, juce::Rectangle<int> area, const char* title,
                                const DomainAlignment& domain, const HaloState& state);
    static void drawCandleStrip (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state, bool minutes);

    MerloxAudioProcessor& processorRef;
    MerloxLookAndFeel lookAndFeel;

    juce::TextButton analyzeButton{ "ANALYZE" };
    juce::TextButton referenceButton{ "REFERENCE" };
    juce::TextButton compareButton{ "COMPARE" };
    juce::TextButton optionsButton{ "OPTIONS" };
    juce::TextButton tutorialButton{ "TUTORIAL" };
    juce::TextButton centerButton{ "CENTER" };
    juce::TextButton askButton{ "ASK AI" };
    juce::TextButton saveApiButton{ "SAVE API" };
    juce::TextButton chatFileButton{ "CHAT FILE" };
    std::array<juce::TextButton, 5> referenceFileButtons{
        juce::TextButton{ "REF 1 FILE" }, juce::TextButton{ "REF 2 FILE" }, juce::TextButton{ "REF 3 FILE" },
        juce::TextButton{ "REF 4 FILE" }, juce::TextButton{ "REF 5 FILE" }
    };
    juce::TextButton compareFileButton{ "COMPARE FILE" };
    juce::TextButton historyButton{ "HISTORY" };
    juce::TextButton savePngButton{ "SAVE PNG" };
    juce::TextButton saveCsvButton{ "SAVE CSV" };
    // The delivery targets in the table's order (item id = index + 1) and the transport's reset
    // modes (item id = TransportReset + 1).
    juce::ComboBox targetBox;
    juce::ComboBox transportBox;

    juce::TextEditor questionEditor;
    juce::TextEditor answerEditor;
    juce::TextEditor endpointEditor;
    juce::TextEditor apiKeyEditor;
    juce::TextEditor modelEditor;
    juce::ComboBox providerBox;
    juce::ComboBox genreBox;
    juce::Slider gateSlider;
    std::array<juce::Slider, 5> referenceMixerSliders;

    std::array<juce::String, 5> referenceFileNames;
    juce::Image mascotImage;
    std::unique_ptr<juce::FileChooser> fileChooser;
    HaloState mixAState;
    HaloState mixBState;
    StandardLoudnessReading mixAStandardReading;
    StandardLoudnessReading mixBStandardReading;
    DiagnosticPresentation presentation;
    juce::String chatTranscript;
    juce::String apiRouteStatus{ EditorTexts::routeNotConnected };
    juce::String referenceStatus{ EditorTexts::noReference };
    juce::String compareFileStatus{ EditorTexts::noCompareFile };
    juce::String chatFileStatus{ EditorTexts::noChatFile };
    bool showTutorial = false;
    bool showOptions = false;
    bool showHistory = false;
    int chosenTargetIndex = 0;   // into deliveryTargets(), as the target menu last showed it
    int transportResetShown = 0; // the transport menu's mode as it last showed it
    // Mix A's history as last copied from the processor, and the last export's outcome.
    LoudnessHistoryCopy historyCopy;
    juce::String historyStatus;
    bool tutorialDismissed = false;
    // The engine notice shows while no health check of the current route has succeeded, unless
    // a click hid it at the client's present route state.
    bool engineNoticeShown() const;
    std::optional<uint32_t> engineNoticeHiddenAt;
    bool engineNoticeWasShown = true;
    int centerMode = 0;

    // The chat exchange behind `questionEditor` and `answerEditor`.
    ChatSession chat{ DiagnosticInterpreter::instance(), processorRef.getEngineClient() };
    // The bounds and scales last applied by `resized`.
    EditorLayout layout;
    // The processor's settings as the option controls last showed or pushed them. When the
    // processor's differ (the host restored a project while the window was open), the controls
    // take them over before the next click could push stale values over the restored ones.
    PluginSettings settingsInControls;
    // Over the controls that an open options or start panel covers.
    OverlayCover overlayCover{ *this };
    // Whole-window repaints the refresh has asked for. A window without a peer keeps no dirty
    // region, so this is how a test sees whether a tick would have painted.
    int refreshRepaints = 0;
    // The part of the window that changes only with its size, scales, mode, genre and centre
    // view, kept between paints, and the controls, each kept as an image until it changes.
    // Without them every paint draws everything afresh, which gives the same pixels.
    void keepPaintedImages (bool keep);
    paint::KeptBackdrop keptBackdrop;

private:
    bool keepsBackdrop = true;

    // What a paint reads besides the two snapshots and the standard readings, which the refresh
    // compares as it takes them. Copies of texts share the originals' storage, so building and
    // keeping one allocates nothing.
    struct ShownInputs
    {
        int width = 0, height = 0;
        float paddingScale = 0.0f, fontScale = 0.0f;
        int mode = 0, genreId = 0, centerMode = 0;
        juce::String genreText;
        bool showOptions = false, showTutorial = false, tutorialDismissed = false, engineNotice = false;
        int targetId = 0;
        juce::String historyStatus;
        std::array<double, 5> mixerValues{};
        juce::String referenceStatus, apiRouteStatus, chatTranscript, chatFileStatus, compareFileStatus;
        std::array<juce::String, 5> referenceFileNames;
        juce::String engineStatus, engineAddress;

        bool operator== (const ShownInputs&) const = default;
    };
    ShownInputs shownInputs();
    // Takes new snapshots when an engine has published since the last ones or the mode changed;
    // true when it did. `changed` is set when what they show differs from what was shown.
    bool takeSnapshots (bool& changed);

    // The fifteen buttons in the order they are added and listened to.
    std::array<juce::Button*, 15> allButtons() noexcept;
    // Reads the route controls without copying their texts out unless they were edited.
    AssistantRoute currentRoute();
    // `shown` as the engine client takes it: the provider by its stored identifier.
    AssistantRoute engineRoute (AssistantRoute shown) const;
    void showTranscript (const juce::String& transcript);
    void copySettingsIntoControls();
    void openFileDialog (FileTarget target);
    void openExportDialog (HistoryExport kind);
    // The standard loudness readout under `p`: 0 Mix A's, 1 Mix B's, -1 none (or an open
    // overlay lies over it).
    int standardReadoutUnder (juce::Point<int> p);

    // As of the last whole-window repaint the refresh asked for.
    std::optional<ShownInputs> lastShown;
    // The engines' publication counts and the mode behind mixAState and mixBState.
    std::optional<std::tuple<uint32_t, uint32_t, int, uint32_t>> snapshotSource;
    std::optional<uint32_t> slotsSeen;
    // The slot the mixer's status line names: one being analysed, else one that failed.
    juce::String slotNotice;
    std::optional<files::ReferenceProfile> blendedReference;
    // The provider menu's selection, its text, the item text the route names and the stored
    // identifier the engine client takes.
    struct
    {
        int id = -1;
        juce::String label, itemText, identifier;
    } providerShown;
    // The route the interpreter last built the presentation for.
    std::optional<AssistantRoute> interpretedRoute;
    // When the route the controls show goes to the engine client.
    RouteHandOver routeHandOver;
    // Hands `route` to the engine client without waiting for it to settle (the window opens, or
    // asks with it); true when the client's route changed.
    bool handOverRouteNow (const AssistantRoute& route);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MerloxAudioProcessorEditor)
};

} // namespace merlox
