#include "EditorPaint.h"

#include "CandleStrip.h"
#include "DomainCard.h"
#include "HaloGauge.h"
#include "MainView.h"
#include "diagnostics/MerloxEngineClient.h"
#include "editor/PluginEditor.h"

namespace merlox
{

paint::MainView mainViewOf (const MerloxAudioProcessorEditor& editor)
{
    std::array<double, 5> mixerValues{};
    for (size_t i = 0; i < mixerValues.size(); ++i)
        mixerValues[i] = editor.referenceMixerSliders[i].getValue();

    return paint::MainView{ .width = editor.getWidth(),
                            .height = editor.getHeight(),
                            .mode = editor.viewMode(),
                            .genreId = editor.genreBox.getSelectedId(),
                            .centerMode = editor.centerMode,
                            .mixA = editor.mixAState,
                            .mixB = editor.mixBState,
                            .mascot = editor.mascotImage,
                            .referenceStatus = editor.referenceStatus,
                            .apiRouteStatus = editor.apiRouteStatus,
                            .referenceFileNames = editor.referenceFileNames,
                            .mixerValues = mixerValues,
                            .engineStatus = editor.processorRef.getEngineClient().currentStatusText(),
                            .engineNotice = editor.engineNoticeShown(),
                            .engineAddress = editor.processorRef.getEngineClient().routeEndpoint(),
                            .showOptions = editor.showOptions,
                            .showTutorial = editor.showTutorial,
                            .tutorialDismissed = editor.tutorialDismissed,
                            .standardA = editor.mixAStandardReading,
                            .standardB = editor.mixBStandardReading,
                            .referenceBands = editor.referenceBandShares,
                            .mixBStandIn = editor.mixBStandIn,
                            .target = &editor.chosenTarget(),
                            .history = &editor.historyCopy,
                            .historyStatus = editor.historyStatus };
}

void paintEditor (juce::Graphics& g, const MerloxAudioProcessorEditor& editor, paint::KeptBackdrop* backdrop)
{
    const auto view = mainViewOf (editor);
    if (backdrop != nullptr)
        backdrop->paint (g, view);
    else
        paint::paintMainView (g, view);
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
