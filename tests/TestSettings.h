#pragma once

#include "processor/PluginProcessor.h"
#include "processor/SettingsStore.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace merlox::test
{

// A settings folder and credential store of the test's own, so that no test reads or writes
// the user's real settings. The folder is removed afterwards.
struct IsolatedSettings
{
    IsolatedSettings() { folder.createDirectory(); }
    ~IsolatedSettings() { folder.deleteRecursively(); }

    std::shared_ptr<SettingsStore> store() const { return std::make_shared<SettingsStore> (credentials, folder); }
    std::unique_ptr<MerloxAudioProcessor> processor() const { return std::make_unique<MerloxAudioProcessor> (store()); }
    juce::File file() const { return store()->getFile(); }

    juce::File folder = juce::File::createTempFile ("merlox-settings");
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
};

} // namespace merlox::test
