#include "EditorPaint.h"

#include "CandleStrip.h"
#include "DomainCard.h"
#include "HaloGauge.h"
#include "MainView.h"
#include "diagnostics/MerloxEngineClient.h"
#include "editor/PluginEditor.h"

namespace merlox
{

namespace
{
// The genre menu's selected id, as getSelectedId gives it, read without walking the menu's items
// (which allocates, and a refresh with nothing new must not): its items are the ids 1 to 6.
int selectedGenre (const juce::ComboBox& box)
{
    const int id = (int) const_cast<juce::ComboBox&> (box).getSelectedIdAsValue().getValue();
    return id >= 1 && id <= 6 ? id : 0;
}
} // namespace

paint::MainView mainViewOf (const MerloxAudioProcessorEditor& editor)
{
    std::array<double, 5> mixerValues{};
    for (size_t i = 0; i < mixerValues.size(); ++i)
        mixerValues[i] = editor.referenceMixerSliders[i].getValue();

    return { .width = editor.getWidth(),
             .height = editor.getHeight(),
             .mode = editor.processorRef.mode.load(),
             .genreId = selectedGenre (editor.genreBox),
             .centerMode = editor.centerMode,
             .mixA = editor.mixAState,
             .mixB = editor.mixBState,
             .mascot = editor.mascotImage,
             .referenceStatus = editor.referenceStatus,
             .apiRouteStatus = editor.apiRouteStatus,
             .referenceFileNames = editor.referenceFileNames,
             .mixerValues = mixerValues,
             .engineStatus = MerloxEngineClient::instance().currentStatusText(),
             .engineNotice = editor.engineNoticeShown(),
             .engineAddress = MerloxEngineClient::instance().routeEndpoint(),
             .showOptions = editor.showOptions,
             .showTutorial = editor.showTutorial,
             .tutorialDismissed = editor.tutorialDismissed,
             .standardA = editor.mixAStandardReading,
             .standardB = editor.mixBStandardReading };
}

void paintEditor (juce::Graphics& g, const MerloxAudioProcessorEditor& editor)
{
    paint::paintMainView (g, mainViewOf (editor));
}

void MerloxAudioProcessorEditor::drawHalo (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state,
                                           const char* title, bool referenceHalo)
{
    paint::drawHalo (g, area, state, title, referenceHalo,
                     { genreBox.getSelectedId(), processorRef.mode.load(), centerMode });
}

void MerloxAudioProcessorEditor::drawDomainCard (juce::Graphics& g, juce::Rectangle<int> area, const char* title,
                                                 const DomainAlignment& domain, const HaloState& state)
{
    paint::drawDomainCard (g, area, title, domain, state);
}

void MerloxAudioProcessorEditor::drawCandleStrip (juce::Graphics& g, juce::Rectangle<int> area, const HaloState& state,
                                                  bool minutes)
{
    paint::drawCandleStrip (g, area, state, minutes);
}

} // namespace merlox
