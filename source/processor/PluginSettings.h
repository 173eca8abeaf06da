#pragma once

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

    static constexpr int maxProviderLength = 32;
    static constexpr int maxEndpointLength = 256;
    static constexpr int maxApiKeyLength = 256;
    static constexpr int maxModelLength = 80;
};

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
    return s;
}

} // namespace merlox
