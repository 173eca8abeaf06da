#include "SettingsLocation.h"

#include "processor/SettingsFileLock.h"

namespace merlox
{
namespace
{
const char* const kFolder = "MERLOX";
const char* const kFileName = "MERLOX.config";
} // namespace

bool createSettingsFolder (const juce::File& folder)
{
    // The framework reports a folder (or one of its parents) that another process made at the
    // same moment as a failure, and then leaves the rest of the path unmade: it is asked again.
    for (int attempt = 0; attempt < 4; ++attempt)
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return true;
    return false;
}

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

    // Two instances starting together (two hosts, or a host that runs each plug-in in a process
    // of its own) both find only the old file: the move happens under the lock of the folder it
    // goes to, and the second finds it moved.
    const auto folder = current.getParentDirectory();
    if (!createSettingsFolder (folder))
        return legacy;
    const SettingsFileLock lock (folder);
    if (current.existsAsFile())
        return current;
    if (!legacy.moveFileTo (current))
    {
        // Another process may have moved it without the lock (one that could not take it, or
        // an older build): use the moved file if it is there now, the old one only when it
        // still is where it was.
        return current.existsAsFile() || !legacy.existsAsFile() ? current : legacy;
    }

    const auto legacyFolder = legacy.getParentDirectory();
    if (legacyFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        legacyFolder.deleteFile();
    return current;
}

} // namespace merlox
