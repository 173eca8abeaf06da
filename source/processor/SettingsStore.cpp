#include "SettingsStore.h"

#include "analysis/ClassicNumbers.h"
#include "processor/SettingsFileLock.h"
#include "processor/SettingsLocation.h"
#include "processor/XmlInputCheck.h"

namespace merlox
{
namespace
{
const juce::String providerKey{ "aiProvider" }, endpointKey{ "apiEndpoint" }, legacyKeyKey{ "apiKey" },
    modelKey{ "aiModel" }, genreKey{ "genreId" }, sessionCountKey{ "sessionCandleCount" },
    keyEndpointKey{ "apiKeyEndpoint" }, targetKey{ "deliveryTarget" };

// An address as it is compared for the key: without the spaces around it and the slashes after.
juce::String comparableEndpoint (const juce::String& endpoint)
{
    auto trimmed = endpoint.trim();
    while (trimmed.endsWithChar ('/'))
        trimmed = trimmed.dropLastCharacters (1);
    return trimmed;
}

juce::String slotKey (const char* field, int slot)
{
    return juce::String (field) + juce::String (slot);
}
} // namespace

SettingsStore::SettingsStore (std::shared_ptr<CredentialStore> credentialStore, juce::File settingsFolder,
                              Clock millisecondClock)
    : credentials (std::move (credentialStore))
    , folder (std::move (settingsFolder))
    , clock (std::move (millisecondClock))
{
    if (credentials == nullptr)
        credentials = std::make_shared<InMemoryCredentialStore>();
    if (clock == nullptr)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

#if JUCE_LINUX || JUCE_BSD
    // The framework's default on Linux is a visible folder in the home directory; settings
    // belong under the XDG configuration folder, where they move the first time.
    if (folder == juce::File())
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        settingsFile = settingsFileAfterMove (
            legacySettingsFile (home),
            xdgSettingsFile (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}), home));
    }
#endif
}

juce::PropertiesFile::Options SettingsStore::fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "MERLOX";
    options.filenameSuffix = "config";
    options.folderName = "MERLOX";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File SettingsStore::getFile() const
{
    if (settingsFile != juce::File())
        return settingsFile;
    const auto defaultFile = fileOptions().getDefaultFile();
    return folder == juce::File() ? defaultFile : folder.getChildFile (defaultFile.getFileName());
}

std::unique_ptr<juce::PropertiesFile> SettingsStore::openFile() const
{
    const auto file = getFile();

    // A damaged file that the XML parser cannot read safely is kept beside the new one for the
    // user, and the settings start again from the defaults.
    juce::MemoryBlock content;
    if (file.existsAsFile() && file.loadFileAsData (content)
        && !isSafeForXmlParser (static_cast<const char*> (content.getData()), content.getSize()))
        file.moveFileTo (file.getSiblingFile (file.getFileName() + ".damaged"));

    return std::make_unique<juce::PropertiesFile> (file, fileOptions());
}

template <typename Read>
auto SettingsStore::readFile (Read&& read) const
{
    // Reads take the lock too: the file they find damaged is set aside, which must not happen to
    // a whole file another process has just written. A missing folder has no file to read and is
    // not created (nothing to lock).
    const SettingsFileLock lock (getFile().getParentDirectory());
    const auto file = openFile();
    return read (*file);
}

template <typename Change>
bool SettingsStore::changeFile (Change&& change) const
{
    const auto fileFolder = getFile().getParentDirectory();
    createSettingsFolder (fileFolder);
    // The file is read, changed and saved under the lock, and closed before the lock goes (the
    // framework's file saves what is left unsaved when it closes).
    const SettingsFileLock lock (fileFolder);
    bool saved = false;
    {
        const auto file = openFile();
        change (*file);
        saved = file->saveIfNeeded();
    }
    return saved && lock.isHeld();
}

PluginSettings SettingsStore::loadAssistantSettings (PluginSettings s)
{
    // What the file holds is read under its lock; the credential store, which may take seconds
    // to answer, is asked after the lock has gone.
    struct Stored
    {
        std::optional<juce::String> provider, endpoint, model, keyEndpoint, legacyKey, target;
        juce::String genre;
    };
    const auto stored = readFile (
        [] (juce::PropertiesFile& file)
        {
            const auto value = [&file] (const juce::String& key)
            { return file.containsKey (key) ? std::optional<juce::String> (file.getValue (key)) : std::nullopt; };
            return Stored{ value (providerKey),  value (endpointKey), value (modelKey),        value (keyEndpointKey),
                           value (legacyKeyKey), value (targetKey),   file.getValue (genreKey) };
        });

    for (auto [value, field] :
         { std::pair{ &stored.provider, &s.aiProvider }, std::pair{ &stored.endpoint, &s.apiEndpoint },
           std::pair{ &stored.model, &s.aiModel } })
        if (value->has_value())
            *field = **value;
    // A "genreId" that is not a whole number reads as if it were absent: the framework's
    // conversion would make it 0, which no genre has.
    const auto genreText = stored.genre.trim();
    const auto digits =
        genreText.startsWithChar ('-') || genreText.startsWithChar ('+') ? genreText.substring (1) : genreText;
    // A number beyond the int range stands at its end, which the push then clamps like any other.
    if (digits.isNotEmpty() && digits.containsOnly ("0123456789"))
        s.genre = intValueHeldInRange (genreText);
    if (stored.target.has_value())
        s.deliveryTarget = deliveryTargetIdFor (stored.target->substring (0, 64));

    const auto lookup = credentials->readApiKey();
    noteCredentialStoreOutcome (lookup.status != CredentialStore::Status::unavailable);
    storedKeyUnread = lookup.status == CredentialStore::Status::unavailable;
    // A key saved by a build that did not record its address belongs to the address of the
    // user's own settings file.
    boundEndpoint = comparableEndpoint (stored.keyEndpoint.value_or (s.apiEndpoint));
    boundKey.reset();
    if (lookup.status == CredentialStore::Status::found)
    {
        s.apiKey = lookup.secret;
        keyKnownInStore = lookup.secret;
        boundKey = lookup.secret;
        return s;
    }

    keyKnownInStore = lookup.status == CredentialStore::Status::notFound ? std::optional<juce::String> (juce::String())
                                                                         : std::nullopt;
    // A file from an older build may still hold the key in the clear; it moves into the
    // credential store with the next save.
    if (stored.legacyKey.has_value())
    {
        s.apiKey = *stored.legacyKey;
        boundKey = s.apiKey;
    }
    return s;
}

void SettingsStore::saveAssistantSettings (const PluginSettings& s)
{
    // The old plain key entry decides what the credential store is asked; the store is asked
    // outside the file's lock (it may take seconds), and the file is then read again, changed
    // and saved under the lock.
    const auto legacyEntry = readFile (
        [] (juce::PropertiesFile& file)
        {
            return file.containsKey (legacyKeyKey) ? std::optional<juce::String> (file.getValue (legacyKeyKey))
                                                   : std::nullopt;
        });

    // The key is never written to the file. A plain entry left by an older build is removed
    // once the store has confirmed that it holds the key, so that the key is never lost, or once
    // the user has replaced that key, so that the old one does not come back at the next start.
    const bool hasLegacyEntry = legacyEntry.has_value();
    const bool legacyEntryHoldsKey = hasLegacyEntry && *legacyEntry == s.apiKey;
    // A key field left empty since a load that could not read the store would otherwise clear
    // the key the store holds, once the store answers again.
    storedKeyUnread = storedKeyUnread && s.apiKey.isEmpty();
    const bool keyUntouched = storedKeyUnread && !hasLegacyEntry;
    // A key moves to the address the settings name with it only when it is new or saved on
    // purpose: the save of an ordinary click after a preset brought another address (or once
    // the store answers again) leaves the key with the address it belongs to.
    const bool bindToThisAddress = savingOnPurpose || !boundKey.has_value() || *boundKey != s.apiKey;
    savingOnPurpose = false;
    enum class KeyAddress
    {
        keep,
        remove,
        record
    } keyAddress = KeyAddress::keep;
    bool removeLegacyEntry = false;
    if (!keyUntouched && (keyKnownInStore != s.apiKey || hasLegacyEntry))
    {
        bool confirmed = keyKnownInStore == s.apiKey;
        bool written = false;
        if (!confirmed && !credentialStoreResting())
        {
            confirmed = written = s.apiKey.isEmpty() ? credentials->clearApiKey() : credentials->writeApiKey (s.apiKey);
            noteCredentialStoreOutcome (confirmed);
        }
        if (confirmed)
            keyKnownInStore = s.apiKey;
        else
            keyKnownInStore.reset();
        // A key written now belongs to the address the settings name with it.
        if (written)
        {
            if (s.apiKey.isEmpty())
            {
                boundKey.reset();
                keyAddress = KeyAddress::remove;
            }
            else
            {
                if (bindToThisAddress)
                {
                    boundKey = s.apiKey;
                    boundEndpoint = comparableEndpoint (s.apiEndpoint);
                }
                keyAddress = KeyAddress::record;
            }
        }
        removeLegacyEntry = hasLegacyEntry && (confirmed || !legacyEntryHoldsKey);
    }
    keySessionOnly = s.apiKey.isNotEmpty() && keyKnownInStore != s.apiKey && !legacyEntryHoldsKey;
    // A key kept in memory belongs to the address it was entered for, as a stored one does; only
    // the file records nothing for it.
    if (keySessionOnly && bindToThisAddress)
    {
        boundKey = s.apiKey;
        boundEndpoint = comparableEndpoint (s.apiEndpoint);
    }

    changeFile (
        [&] (juce::PropertiesFile& file)
        {
            file.setValue (providerKey, s.aiProvider);
            file.setValue (endpointKey, s.apiEndpoint);
            if (keyAddress == KeyAddress::remove)
                file.removeValue (keyEndpointKey);
            else if (keyAddress == KeyAddress::record)
                file.setValue (keyEndpointKey, boundEndpoint);
            // Only the entry this save judged: a key another process wrote there since is left.
            if (removeLegacyEntry && file.getValue (legacyKeyKey) == *legacyEntry)
                file.removeValue (legacyKeyKey);
            file.setValue (modelKey, s.aiModel);
            file.setValue (genreKey, s.genre);
            file.setValue (targetKey, s.deliveryTarget);
        });
}

void SettingsStore::retryCredentialStore() noexcept
{
    storeFailedAtMs.reset();
    keyKnownInStore.reset();
    savingOnPurpose = true;
}

bool SettingsStore::keyMayGoTo (const juce::String& key, const juce::String& endpoint) const
{
    if (key.isEmpty() || !boundKey.has_value() || key != *boundKey)
        return true;
    return comparableEndpoint (endpoint) == boundEndpoint;
}

bool SettingsStore::credentialStoreResting() const
{
    return storeFailedAtMs.has_value() && clock() - *storeFailedAtMs < kCredentialStoreRestMs;
}

void SettingsStore::noteCredentialStoreOutcome (bool usable)
{
    if (usable)
        storeFailedAtMs.reset();
    else
        storeFailedAtMs = clock();
}

namespace
{
SavedSessionSlots readSessions (const juce::PropertiesFile& file)
{
    SavedSessionSlots sessions;
    // Held to 0..10 as it is read: the framework's conversion would wrap a count beyond the int
    // range into it first.
    sessions.count = juce::jlimit (0, kCandleSlots, intValueHeldInRange (file.getValue (sessionCountKey, "0")));
    for (int k = 0; k < kCandleSlots; ++k)
    {
        auto& slot = sessions.slots[(size_t) k];
        slot.open = (float) file.getDoubleValue (slotKey ("sessionOpen", k), 0.0);
        slot.high = (float) file.getDoubleValue (slotKey ("sessionHigh", k), 0.0);
        slot.low = (float) file.getDoubleValue (slotKey ("sessionLow", k), 0.0);
        slot.close = (float) file.getDoubleValue (slotKey ("sessionClose", k), 0.0);
    }
    return sessions;
}

void writeSessions (juce::PropertiesFile& file, const SavedSessionSlots& sessions)
{
    file.setValue (sessionCountKey, sessions.count);
    for (int k = 0; k < kCandleSlots; ++k)
    {
        const auto& slot = sessions.slots[(size_t) k];
        file.setValue (slotKey ("sessionOpen", k), toClassicString (slot.open));
        file.setValue (slotKey ("sessionHigh", k), toClassicString (slot.high));
        file.setValue (slotKey ("sessionLow", k), toClassicString (slot.low));
        file.setValue (slotKey ("sessionClose", k), toClassicString (slot.close));
    }
}
} // namespace

SavedSessionSlots SettingsStore::loadSessions() const
{
    return readFile ([] (juce::PropertiesFile& file) { return readSessions (file); });
}

void SettingsStore::saveSessions (const SavedSessionSlots& sessions) const
{
    changeFile ([&] (juce::PropertiesFile& file) { writeSessions (file, sessions); });
}

bool SettingsStore::appendSession (const SessionCandle& session) const
{
    return changeFile (
        [&] (juce::PropertiesFile& file)
        { writeSessions (file, slotsFromRing (withSessionAppended (ringFromSlots (readSessions (file)), session))); });
}

} // namespace merlox
