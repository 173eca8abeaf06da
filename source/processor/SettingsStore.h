#pragma once

#include "processor/CredentialStore.h"
#include "processor/PluginSettings.h"
#include "processor/SessionHistory.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>

namespace merlox
{

// The per-user settings file shared by every instance, and the API key in the credential
// store. The file is never held open: each call loads the whole file, touches only its own
// keys and saves, so the assistant settings and the session history never overwrite each other.
// Each read-modify-write of the file happens under the file's lock (SettingsFileLock), so that
// instances in other processes, which share the file, cannot undo each other's saves.
class SettingsStore
{
public:
    // `folder` replaces the default location of the file (tests use their own). The default is
    // the framework's per-user folder, except on Linux: $XDG_CONFIG_HOME/MERLOX (~/.config/MERLOX).
    // `clock` gives milliseconds; tests give one of their own.
    using Clock = std::function<double()>;
    explicit SettingsStore (std::shared_ptr<CredentialStore> credentials, juce::File folder = {}, Clock clock = {});

    static juce::PropertiesFile::Options fileOptions();
    juce::File getFile() const;

    // The stored assistant settings and genre over `current`, taken as they stand (no clamping).
    PluginSettings loadAssistantSettings (PluginSettings current);

    // Writes the assistant settings and the genre; the key goes to the credential store only.
    // A store that could not be used is left alone by the saves of the next
    // kCredentialStoreRestMs: every click saves, and a store that hangs would stall each one.
    void saveAssistantSettings (const PluginSettings& settings);

    // The next save asks the credential store even if it failed lately, and writes the key even
    // if the store confirmed holding it (another instance or a keyring tool may have changed it
    // since): the user saves the key on purpose, for the address the settings then name.
    void retryCredentialStore() noexcept;

    // Whether `key` may be sent to `endpoint`. The key the store holds (or the settings file's
    // old plain entry) belongs to the address it was saved for: a project or preset restores the
    // address with the song, and must not send the user's key to an address of its choosing. So
    // does a key kept for this session only, to the address it was saved with. A key typed and
    // not yet saved, or none, goes anywhere the user sends it.
    bool keyMayGoTo (const juce::String& key, const juce::String& endpoint) const;

    // The last save could not store its key, which is not empty: the key lives in memory only
    // and is gone at the next start.
    bool keyKeptForSessionOnly() const noexcept { return keySessionOnly; }

    static constexpr double kCredentialStoreRestMs = 30000.0;

    // The saved sessions as the file holds them, the count held to 0..10.
    SavedSessionSlots loadSessions() const;
    // Replaces the saved sessions.
    void saveSessions (const SavedSessionSlots& sessions) const;
    // Appends a finished session (when it holds data) to the sessions the file holds at this
    // moment, read again under the lock. False when the file could not be saved, or when the save
    // went ahead without the lock (see SettingsFileLock): the session is written then, but a
    // process that hung in its own save may yet write over it.
    bool appendSession (const SessionCandle& session) const;

private:
    std::unique_ptr<juce::PropertiesFile> openFile() const;
    // `read` or `change` gets the file under the lock; a change is then saved, and the result
    // says whether it was saved, under the lock. Never on the audio thread.
    template <typename Read>
    auto readFile (Read&& read) const;
    template <typename Change>
    bool changeFile (Change&& change) const;
    bool credentialStoreResting() const;
    void noteCredentialStoreOutcome (bool usable);

    std::shared_ptr<CredentialStore> credentials;
    juce::File folder;
    juce::File settingsFile;                     // where the file lives when it is not the framework's default
    std::optional<juce::String> keyKnownInStore; // what the store confirmed holding, if anything
    // The store could not be read when the settings were loaded, so the key field started empty
    // whatever the store holds; until a key is typed, an empty field is not a key to clear.
    bool storedKeyUnread = false;
    // The key read from or last written to storage (or kept in memory when the store could not
    // take it), and the address it was saved for.
    std::optional<juce::String> boundKey;
    juce::String boundEndpoint;
    Clock clock;
    std::optional<double> storeFailedAtMs; // when the credential store last could not be used
    bool keySessionOnly = false;
    bool savingOnPurpose = false; // the next save follows retryCredentialStore (SAVE API)
};

} // namespace merlox
