#pragma once

#include "processor/PluginSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

namespace merlox
{

// What a project stores of the plug-in. The API key is not part of it.
struct ProjectState
{
    int mode = 0;
    PluginSettings settings;
    bool sessionInitialized = false;
    // How the standard meters follow the host's transport (TransportReset in TransportFollower.h).
    int transportReset = 0;
    // The files the project picked, by full path: REF 1 to REF 5, COMPARE FILE, CHAT FILE; and
    // the reference mixer's five weights (0..100). A state without them restores empty slots.
    std::array<juce::String, 7> filePaths{};
    std::array<double, 5> referenceWeights{ 80.0, 55.0, 55.0, 55.0, 55.0 };
};

// The attribute names of the file paths, in slot order.
extern const std::array<const char*, 7> kFilePathAttributes;

// The "MERLOX_STATE" element with its attributes in their fixed order.
std::unique_ptr<juce::XmlElement> createStateXml (const ProjectState& state);

// Reads a state element over the current values: nullopt for an element of another name;
// otherwise every value clamped or cut into its range, the key left as it is.
std::optional<ProjectState> restoreFromXml (const juce::XmlElement& xml, const ProjectState& current);

// Unwraps the framework's binary wrapping of an XML state (magic number, text length, text)
// and parses the text. Text with more than a few hundred tags is refused unparsed: the state
// is one element, and the recursive parser must never meet a host's deeply nested garbage.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);

// The first non-blank character decides: "1", "t", "T", "y" or "Y" read as true.
bool readsAsTrue (const juce::String& text);

} // namespace merlox
