#pragma once

#include <juce_core/juce_core.h>

namespace merlox
{

// The assistant route as the editor's controls hold it, untrimmed.
struct AssistantRoute
{
    juce::String provider;
    juce::String endpoint;
    juce::String apiKey;
    juce::String model;

    bool operator== (const AssistantRoute&) const = default;
};

} // namespace merlox
