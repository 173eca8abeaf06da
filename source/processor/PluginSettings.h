#pragma once

#include "analysis/DeliveryTargets.h"

#include <juce_core/juce_core.h>

namespace merlox
{

// The user's choices that live outside any project.
struct PluginSettings
{
    int theme = 1;
    int layout = 3;
    int genre = 1;
    double gate = 0.35;
    juce::String aiProvider{ "ollama" };
    juce::String apiEndpoint{ "http://127.0.0.1:11434" };
    juce::String apiKey;
    juce::String aiModel{ "merlox:latest" };
    // The delivery target's id (see DeliveryTargets.h); the host state keeps it with the song and
    // the settings file as the default for new instances.
    juce::String deliveryTarget{ kNoTargetId };

    static constexpr int maxProviderLength = 32;
    static constexpr int maxEndpointLength = 256;
    static constexpr int maxApiKeyLength = 256;
    static constexpr int maxModelLength = 80;
};

// The id of the target that `text` names (its id or name, ignoring case); "none" for any other text.
inline juce::String deliveryTargetIdFor (const juce::String& text)
{
    const auto* target = findDeliveryTarget (text.toStdString());
    return target != nullptr ? juce::String (target->id) : juce::String (kNoTargetId);
}

// Clamps the numbers into their ranges and cuts the texts to their lengths (in code points).
inline PluginSettings sanitised (PluginSettings s)
{
    s.theme = 1;
    s.layout = 3;
    s.genre = juce::jlimit (1, 6, s.genre);
    s.gate = std::isnan (s.gate) ? 0.0 : juce::jlimit (0.0, 1.0, s.gate);
    s.aiProvider = s.aiProvider.substring (0, PluginSettings::maxProviderLength);
    s.apiEndpoint = s.apiEndpoint.substring (0, PluginSettings::maxEndpointLength);
    s.apiKey = s.apiKey.substring (0, PluginSettings::maxApiKeyLength);
    s.aiModel = s.aiModel.substring (0, PluginSettings::maxModelLength);
    s.deliveryTarget = deliveryTargetIdFor (s.deliveryTarget);
    return s;
}

} // namespace merlox
