#include "SettingsLocation.h"

namespace merlox
{
namespace
{
const char* const kFolder = "MERLOX";
const char* const kFileName = "MERLOX.config";
} // namespace

juce::File xdgSettingsFile (const juce::String& xdgConfigHome, const juce::File& home)
{
    // Only an absolute path counts; "~" is not expanded there (the framework would take it as home).
    const auto configHome =
        xdgConfigHome.startsWithChar ('/') ? juce::File (xdgConfigHome) : home.getChildFile (".config");
    return configHome.getChildFile (kFolder).getChildFile (kFileName);
}

juce::File legacySettingsFile (const juce::File& home)
{
    return home.getChildFile (kFolder).getChildFile (kFileName);
}

juce::File settingsFileAfterMove (const juce::File& legacy, const juce::File& current)
{
    if (current.existsAsFile() || !legacy.existsAsFile() || legacy == current)
        return current;

    const auto folder = current.getParentDirectory();
    if (!folder.createDirectory() || !legacy.moveFileTo (current))
        return legacy;

    const auto legacyFolder = legacy.getParentDirectory();
    if (legacyFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        legacyFolder.deleteFile();
    return current;
}

} // namespace merlox
