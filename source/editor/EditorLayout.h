#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace merlox
{

// Where every control of the editor goes for one window size, mode and options state. A
// control that the view does not use gets an empty rectangle at the origin.
struct EditorLayout
{
    float paddingScale = 1.0f;
    float fontScale = 1.0f;
    float chatFontHeight = 13.5f;  // question and answer fields
    float routeFontHeight = 13.0f; // endpoint, key and model fields

    juce::Rectangle<int> analyzeButton, referenceButton, compareButton;
    juce::Rectangle<int> optionsButton, tutorialButton, centerButton;
    juce::Rectangle<int> askButton, chatFileButton, compareFileButton, saveApiButton;
    std::array<juce::Rectangle<int>, 5> referenceFileButtons{};
    std::array<juce::Rectangle<int>, 5> referenceMixerSliders{};
    juce::Rectangle<int> questionEditor, answerEditor;
    juce::Rectangle<int> providerBox, genreBox, gateSlider;
    juce::Rectangle<int> endpointEditor, apiKeyEditor, modelEditor;

    // The band between the header and the body, in every mode: the history button at its right
    // end and, left of it, the room the delivery target's readout keeps.
    juce::Rectangle<int> historyButton, targetReadout;
    // The history view's controls (mode 3): target and transport menus, the two exports.
    juce::Rectangle<int> targetBox, transportBox, savePngButton, saveCsvButton;
};

// The window's history view, beside Analyze, Reference and Compare.
inline constexpr int kHistoryMode = 3;

// Modes: 0 Analyze, 1 Reference, 2 Compare, 3 History; any other value lays out as Analyze.
EditorLayout computeEditorLayout (int width, int height, int mode, bool showOptions);

} // namespace merlox
