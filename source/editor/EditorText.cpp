#include "EditorText.h"

namespace merlox
{

int referenceSlotOf (FileTarget target)
{
    const int index = (int) target - (int) FileTarget::reference1;
    return index >= 0 && index < 5 ? index + 1 : 0;
}

FileTarget referenceTarget (int slot)
{
    jassert (slot >= 1 && slot <= 5);
    return (FileTarget) ((int) FileTarget::reference1 + juce::jlimit (1, 5, slot) - 1);
}

juce::String dialogTitleFor (FileTarget target)
{
    const int slot = referenceSlotOf (target);
    return slot > 0 ? "Select reference " + juce::String (slot) : juce::String (EditorTexts::audioFileTitle);
}

std::optional<juce::String> pickedFileName (const juce::File& result)
{
    if (result == juce::File() || !result.existsAsFile())
        return std::nullopt;
    return result.getFileName();
}

juce::String referenceStatusFor (int slot)
{
    return "Loaded " + juce::String (slot) + "/5 reference slots.";
}

juce::String chatFileStatusFor (const juce::String& fileName)
{
    return "Chat file: " + fileName;
}

juce::String compareFileStatusFor (const juce::String& fileName)
{
    return "Compare file: " + fileName;
}

juce::String apiRouteStatusFor (const juce::String& endpointText, bool keyKeptForSessionOnly)
{
    const juce::String route =
        endpointText.trim().isNotEmpty() ? EditorTexts::routeSet : EditorTexts::routeNotConnected;
    return keyKeptForSessionOnly ? route + " " + EditorTexts::keyForSessionOnly : route;
}

int providerItemIdFor (const juce::String& provider)
{
    if (provider == "ollama")
        return 3;
    if (provider == "compatible")
        return 2;
    return 1;
}

juce::String providerIdentifierFor (int providerItemId)
{
    if (providerItemId == 3)
        return "ollama";
    if (providerItemId == 2)
        return "compatible";
    return "openai";
}

PluginSettings settingsFromControls (const OptionControls& controls)
{
    PluginSettings s;
    s.genre = controls.genreId;
    s.gate = controls.gate;
    s.aiProvider = providerIdentifierFor (controls.providerItemId);
    s.apiEndpoint = controls.endpoint.trim();
    s.apiKey = controls.apiKey; // a key is taken exactly as typed
    s.aiModel = controls.model.trim();
    return s;
}

bool sameSettings (const PluginSettings& a, const PluginSettings& b)
{
    return a.theme == b.theme && a.layout == b.layout && a.genre == b.genre && a.gate == b.gate
           && a.aiProvider == b.aiProvider && a.apiEndpoint == b.apiEndpoint && a.apiKey == b.apiKey
           && a.aiModel == b.aiModel && a.deliveryTarget == b.deliveryTarget;
}

bool tutorialOpensAtStart (bool shownThisSession, const std::atomic<float>* sessionInitialized)
{
    const bool initialised = sessionInitialized != nullptr && sessionInitialized->load() > 0.5f;
    return !shownThisSession && !initialised;
}

bool healthCheckDue (uint32_t millisecondCounter)
{
    return millisecondCounter % 3000u <= 39u;
}

} // namespace merlox
