// Feeds arbitrary bytes to setStateInformation, as a host restoring a damaged project would,
// then checks that every restored value is inside its range and that the state saved next
// reads back the same.
#include "processor/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

namespace
{
struct Fixture
{
    Fixture() { folder.createDirectory(); }
    ~Fixture() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("merlox-fuzz-settings");
    merlox::MerloxAudioProcessor processor{ std::make_shared<merlox::SettingsStore> (
        std::make_shared<merlox::InMemoryCredentialStore>(), folder) };
};

void require (bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;
    auto& p = fixture.processor;

    p.setStateInformation (data, (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max()));

    const auto& s = p.settings;
    require (p.mode.load() >= 0 && p.mode.load() <= 2);
    require (s.theme == 1 && s.layout == 3);
    require (s.genre >= 1 && s.genre <= 6);
    require (s.gate >= 0.0 && s.gate <= 1.0);
    require (s.aiProvider.length() <= 32 && s.apiEndpoint.length() <= 256 && s.aiModel.length() <= 80);
    require (p.transportReset.load() >= 0 && p.transportReset.load() <= 2);
    const auto* target = merlox::findDeliveryTarget (s.deliveryTarget.toStdString());
    require (target != nullptr && s.deliveryTarget == target->id);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto before = s;
    const int modeBefore = p.mode.load();
    const int transportBefore = p.transportReset.load();
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    require (p.mode.load() == modeBefore && p.settings.genre == before.genre && p.settings.gate == before.gate);
    require (p.settings.aiProvider == before.aiProvider && p.settings.aiModel == before.aiModel);
    require (p.settings.deliveryTarget == before.deliveryTarget && p.transportReset.load() == transportBefore);
    return 0;
}
