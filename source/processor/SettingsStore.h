#pragma once

#include "processor/CredentialStore.h"
#include "processor/PluginSettings.h"
#include "processor/SessionHistory.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>

namespace merlox
{

// The per-user settings file shared by every instance, and the API key in the credential
// store. The file is never held open: each call loads the whole file, touches only its own
// keys and saves, so the assistant settings and the session history never overwrite each other.
class SettingsStore
{
public:
    // `folder` replaces the framework's default location of the file (tests use their own).
    explicit SettingsStore (std::shared_ptr<CredentialStore> credentials, juce::File folder = {});

    static juce::PropertiesFile::Options fileOptions();
    juce::File getFile() const;

    // The stored assistant settings and genre over `current`, taken as they stand (no clamping).
    PluginSettings loadAssistantSettings (PluginSettings current);

    // Writes the assistant settings and the genre; the key goes to the credential store only.
    void saveAssistantSettings (const PluginSettings& settings);

    SavedSessionSlots loadSessions() const;
    void saveSessions (const SavedSessionSlots& sessions) const;

private:
    std::unique_ptr<juce::PropertiesFile> openFile() const;

    std::shared_ptr<CredentialStore> credentials;
    juce::File folder;
    std::optional<juce::String> keyKnownInStore; // what the store confirmed holding, if anything
};

} // namespace merlox
