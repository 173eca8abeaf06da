#pragma once

#include "processor/PluginSettings.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace merlox
{

// The window's own texts and the small decisions behind them, kept apart from the window so
// that they can be checked without one.
struct EditorTexts
{
    static constexpr const char* audioFilePattern = "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.mp3;*.opus";
    static constexpr const char* audioFileTitle = "Select audio file";
    static constexpr const char* routeSet = "API route set.";
    static constexpr const char* routeNotConnected = "API route not connected.";
    static constexpr const char* keyForSessionOnly = "Key not stored: kept for this session only.";
    static constexpr const char* noReference = "No reference file selected.";
    static constexpr const char* noCompareFile = "No compare file selected.";
    static constexpr const char* noChatFile = "No chat file selected.";
};

// What a file dialog was opened for.
enum class FileTarget
{
    chatFile,
    compareFile,
    reference1,
    reference2,
    reference3,
    reference4,
    reference5
};

// 1 to 5 for a reference slot, 0 otherwise.
int referenceSlotOf (FileTarget target);
FileTarget referenceTarget (int slot);

// "Select reference n" for a slot, "Select audio file" otherwise.
juce::String dialogTitleFor (FileTarget target);

// The name (with extension, without folder) of a dialog's result when it names an existing
// file; nothing for a cancelled dialog, a vanished file or a folder.
std::optional<juce::String> pickedFileName (const juce::File& result);

juce::String referenceStatusFor (int slot);
juce::String chatFileStatusFor (const juce::String& fileName);
juce::String compareFileStatusFor (const juce::String& fileName);

// Only the endpoint decides whether a route counts as set; nothing is contacted. A key that
// the credential store could not take is said to last for this session only.
juce::String apiRouteStatusFor (const juce::String& endpointText, bool keyKeptForSessionOnly = false);

// The provider menu's item ids (1 OpenAI, 2 OpenAI-compatible, 3 Ollama / Local) and the
// stored identifiers; an unknown identifier shows as OpenAI.
int providerItemIdFor (const juce::String& provider);
juce::String providerIdentifierFor (int providerItemId);

// The option controls' values as the settings store takes them, before sanitising.
struct OptionControls
{
    int genreId = 0; // 0 when nothing is selected
    double gate = 0.0;
    int providerItemId = 0;
    juce::String endpoint, apiKey, model;
};

PluginSettings settingsFromControls (const OptionControls& controls);

bool sameSettings (const PluginSettings& a, const PluginSettings& b);

// The tutorial opens by itself only once per loaded plug-in and only for an instance whose
// project never closed it.
bool tutorialOpensAtStart (bool shownThisSession, const std::atomic<float>* sessionInitialized);

// The engine's health is checked on the ticks that fall in the first 40 ms of every 3 s of
// the millisecond counter.
bool healthCheckDue (uint32_t millisecondCounter);

} // namespace merlox
