#include "SettingsStore.h"

#include "analysis/ClassicNumbers.h"
#include "processor/SettingsLocation.h"
#include "processor/XmlInputCheck.h"

namespace merlox
{
namespace
{
const juce::String providerKey{ "aiProvider" }, endpointKey{ "apiEndpoint" }, legacyKeyKey{ "apiKey" },
    modelKey{ "aiModel" }, genreKey{ "genreId" }, sessionCountKey{ "sessionCandleCount" },
    keyEndpointKey{ "apiKeyEndpoint" };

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

PluginSettings SettingsStore::loadAssistantSettings (PluginSettings s)
{
    const auto file = openFile();
    for (auto [key, field] : { std::pair{ &providerKey, &s.aiProvider }, std::pair{ &endpointKey, &s.apiEndpoint },
                               std::pair{ &modelKey, &s.aiModel } })
        if (file->containsKey (*key))
            *field = file->getValue (*key);
    // A "genreId" that is not a whole number reads as if it were absent: the framework's
    // conversion would make it 0, which no genre has.
    const auto genreText = file->getValue (genreKey).trim();
    const auto digits =
        genreText.startsWithChar ('-') || genreText.startsWithChar ('+') ? genreText.substring (1) : genreText;
    // A number beyond the int range stands at its end, which the push then clamps like any other.
    if (digits.isNotEmpty() && digits.containsOnly ("0123456789"))
        s.genre = intValueHeldInRange (genreText);

    const auto lookup = credentials->readApiKey();
    noteCredentialStoreOutcome (lookup.status != CredentialStore::Status::unavailable);
    storedKeyUnread = lookup.status == CredentialStore::Status::unavailable;
    // A key saved by a build that did not record its address belongs to the address of the
    // user's own settings file.
    boundEndpoint =
        comparableEndpoint (file->containsKey (keyEndpointKey) ? file->getValue (keyEndpointKey) : s.apiEndpoint);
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
    if (file->containsKey (legacyKeyKey))
    {
        s.apiKey = file->getValue (legacyKeyKey);
        boundKey = s.apiKey;
    }
    return s;
}

void SettingsStore::saveAssistantSettings (const PluginSettings& s)
{
    const auto file = openFile();
    file->setValue (providerKey, s.aiProvider);
    file->setValue (endpointKey, s.apiEndpoint);

    // The key is never written to the file. A plain entry left by an older build is removed
    // once the store has confirmed that it holds the key, so that the key is never lost, or once
    // the user has replaced that key, so that the old one does not come back at the next start.
    const bool hasLegacyEntry = file->containsKey (legacyKeyKey);
    const bool legacyEntryHoldsKey = hasLegacyEntry && file->getValue (legacyKeyKey) == s.apiKey;
    // A key field left empty since a load that could not read the store would otherwise clear
    // the key the store holds, once the store answers again.
    storedKeyUnread = storedKeyUnread && s.apiKey.isEmpty();
    const bool keyUntouched = storedKeyUnread && !hasLegacyEntry;
    // A key moves to the address the settings name with it only when it is new or saved on
    // purpose: the save of an ordinary click after a preset brought another address (or once
    // the store answers again) leaves the key with the address it belongs to.
    const bool bindToThisAddress = savingOnPurpose || !boundKey.has_value() || *boundKey != s.apiKey;
    savingOnPurpose = false;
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
                file->removeValue (keyEndpointKey);
            }
            else
            {
                if (bindToThisAddress)
                {
                    boundKey = s.apiKey;
                    boundEndpoint = comparableEndpoint (s.apiEndpoint);
                }
                file->setValue (keyEndpointKey, boundEndpoint);
            }
        }
        if (hasLegacyEntry && (confirmed || !legacyEntryHoldsKey))
            file->removeValue (legacyKeyKey);
    }
    keySessionOnly = s.apiKey.isNotEmpty() && keyKnownInStore != s.apiKey && !legacyEntryHoldsKey;
    // A key kept in memory belongs to the address it was entered for, as a stored one does; only
    // the file records nothing for it.
    if (keySessionOnly && bindToThisAddress)
    {
        boundKey = s.apiKey;
        boundEndpoint = comparableEndpoint (s.apiEndpoint);
    }

    file->setValue (modelKey, s.aiModel);
    file->setValue (genreKey, s.genre);
    file->saveIfNeeded();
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

SavedSessionSlots SettingsStore::loadSessions() const
{
    const auto file = openFile();
    SavedSessionSlots sessions;
    sessions.count = file->getIntValue (sessionCountKey, 0);
    for (int k = 0; k < kCandleSlots; ++k)
    {
        auto& slot = sessions.slots[(size_t) k];
        slot.open = (float) file->getDoubleValue (slotKey ("sessionOpen", k), 0.0);
        slot.high = (float) file->getDoubleValue (slotKey ("sessionHigh", k), 0.0);
        slot.low = (float) file->getDoubleValue (slotKey ("sessionLow", k), 0.0);
        slot.close = (float) file->getDoubleValue (slotKey ("sessionClose", k), 0.0);
    }
    return sessions;
}

void SettingsStore::saveSessions (const SavedSessionSlots& sessions) const
{
    const auto file = openFile();
    file->setValue (sessionCountKey, sessions.count);
    for (int k = 0; k < kCandleSlots; ++k)
    {
        const auto& slot = sessions.slots[(size_t) k];
        file->setValue (slotKey ("sessionOpen", k), toClassicString (slot.open));
        file->setValue (slotKey ("sessionHigh", k), toClassicString (slot.high));
        file->setValue (slotKey ("sessionLow", k), toClassicString (slot.low));
        file->setValue (slotKey ("sessionClose", k), toClassicString (slot.close));
    }
    file->saveIfNeeded();
}

} // namespace merlox
