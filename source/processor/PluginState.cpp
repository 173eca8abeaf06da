#include "PluginState.h"

#include "analysis/ClassicNumbers.h"
#include "files/ReferenceSlots.h"
#include "processor/XmlInputCheck.h"

namespace merlox
{
namespace
{
const juce::Identifier stateTag{ "MERLOX_STATE" };
constexpr juce::uint32 stateMagicNumber = 0x21324356; // "VC2!"
constexpr int maxTagsInState = 256;

// An integer attribute held at the nearest end of [minimum, maximum], never wrapped; an absent
// attribute gives `fallback`, held the same way.
int readClampedInt (const juce::XmlElement& xml, juce::StringRef name, int fallback, int minimum, int maximum)
{
    const int value = xml.hasAttribute (name) ? intValueHeldInRange (xml.getStringAttribute (name)) : fallback;
    return juce::jlimit (minimum, maximum, value);
}
} // namespace

const std::array<const char*, 7> kFilePathAttributes{ "ref1Path", "ref2Path",        "ref3Path",    "ref4Path",
                                                      "ref5Path", "compareFilePath", "chatFilePath" };

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != stateMagicNumber)
        return {};

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, textLength);
    if (std::count (text, text + available, '<') > maxTagsInState || !isSafeForXmlParser (text, available))
        return {};

    // The framework's parser accepts a document cut off inside its last tag; a state that does
    // not end its element is refused as truncated.
    const auto xmlText = juce::String::fromUTF8 (text, (int) available);
    if (!xmlText.trimEnd().endsWithChar ('>'))
        return {};

    juce::XmlDocument document (xmlText);
    auto xml = document.getDocumentElement();
    return document.getLastParseError().isEmpty() ? std::move (xml) : nullptr;
}

bool readsAsTrue (const juce::String& text)
{
    const auto trimmed = text.trimStart();
    return trimmed.isNotEmpty() && juce::String ("1tTyY").containsChar (trimmed[0]);
}

std::unique_ptr<juce::XmlElement> createStateXml (const ProjectState& state)
{
    auto xml = std::make_unique<juce::XmlElement> (stateTag);
    xml->setAttribute ("version", 2);
    xml->setAttribute ("mode", state.mode);
    xml->setAttribute ("theme", state.settings.theme);
    xml->setAttribute ("layout", state.settings.layout);
    xml->setAttribute ("genre", state.settings.genre);
    xml->setAttribute ("gate", toClassicString (state.settings.gate));
    xml->setAttribute ("aiProvider", state.settings.aiProvider);
    xml->setAttribute ("apiEndpoint", state.settings.apiEndpoint);
    xml->setAttribute ("aiModel", state.settings.aiModel);
    xml->setAttribute ("session_initialized", state.sessionInitialized ? 1 : 0);
    xml->setAttribute ("deliveryTarget", state.settings.deliveryTarget);
    xml->setAttribute ("transportReset", state.transportReset);
    for (size_t i = 0; i < state.filePaths.size(); ++i)
        if (state.filePaths[i].isNotEmpty())
            xml->setAttribute (kFilePathAttributes[i], state.filePaths[i]);
    for (size_t i = 0; i < state.referenceWeights.size(); ++i)
        xml->setAttribute ("ref" + juce::String ((int) i + 1) + "Weight", toClassicString (state.referenceWeights[i]));
    return xml;
}

std::optional<ProjectState> restoreFromXml (const juce::XmlElement& xml, const ProjectState& current)
{
    if (!xml.getTagName().equalsIgnoreCase (stateTag.toString()))
        return std::nullopt;

    ProjectState restored = current;
    auto& s = restored.settings;
    restored.mode = readClampedInt (xml, "mode", 0, 0, 2);
    s.theme = 1;
    s.layout = 3;
    s.genre = readClampedInt (xml, "genre", s.genre, 1, 6);

    // Text that is not a decimal number (for example "nan") leaves the gate as it was.
    const double gate = xml.getDoubleAttribute ("gate", s.gate);
    s.gate = std::isnan (gate) ? s.gate : juce::jlimit (0.0, 1.0, gate);

    s.aiProvider = xml.getStringAttribute ("aiProvider", s.aiProvider).substring (0, PluginSettings::maxProviderLength);
    s.apiEndpoint =
        xml.getStringAttribute ("apiEndpoint", s.apiEndpoint).substring (0, PluginSettings::maxEndpointLength);
    s.aiModel = xml.getStringAttribute ("aiModel", s.aiModel).substring (0, PluginSettings::maxModelLength);
    restored.sessionInitialized = readsAsTrue (xml.getStringAttribute ("session_initialized"));
    // A state from before targets keeps the instance's own (the settings file's default); a name
    // this build does not know loads as "none".
    if (xml.hasAttribute ("deliveryTarget"))
        s.deliveryTarget = deliveryTargetIdFor (xml.getStringAttribute ("deliveryTarget").substring (0, 64));
    restored.transportReset = readClampedInt (xml, "transportReset", 0, 0, 2);

    // A path that is not an absolute path of sane length without control characters is dropped;
    // a weight that is no number keeps the mixer's default.
    const ProjectState defaults;
    for (size_t i = 0; i < restored.filePaths.size(); ++i)
    {
        const auto path = xml.getStringAttribute (kFilePathAttributes[i]);
        restored.filePaths[i] = files::ReferenceSlots::isUsablePath (path) ? path : juce::String();
    }
    for (size_t i = 0; i < restored.referenceWeights.size(); ++i)
    {
        const double w =
            xml.getDoubleAttribute ("ref" + juce::String ((int) i + 1) + "Weight", defaults.referenceWeights[i]);
        restored.referenceWeights[i] = std::isfinite (w) ? juce::jlimit (0.0, 100.0, w) : defaults.referenceWeights[i];
    }
    return restored;
}

} // namespace merlox
