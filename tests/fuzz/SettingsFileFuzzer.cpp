// The fuzz input becomes the per-user settings file, as a damaged disk, an older or newer build
// or a hand edit might leave it: malformed XML, values of the wrong type, huge numbers, missing
// keys. A processor is built and prepared on it, pushes its settings, and goes away. Checked:
// the saved sessions it loads are inside their ranges; what it pushes reads back from the file
// as pushed, sanitised; the key never reaches the file; the sessions it stores are in range and
// count at most ten.
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{
const juce::String fakeKey{ "sk-fuzz-NOT-A-REAL-KEY-42" };

void require (bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool inUnitRange (float v)
{
    return std::isfinite (v) && v >= 0.0f && v <= 1.0f;
}

void requireSessionsInRange (const merlox::AnalysisEngine& engine)
{
    require (engine.savedSessionCount >= 0 && engine.savedSessionCount <= merlox::kCandleSlots);
    require (engine.savedSessionWriteIndex >= 0 && engine.savedSessionWriteIndex < merlox::kCandleSlots);
    for (const auto& c : engine.savedSessions)
        require (inUnitRange (c.open) && inUnitRange (c.high) && inUnitRange (c.low) && inUnitRange (c.close));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File folder = juce::File::createTempFile ("merlox-fuzz-settings-file");
    folder.deleteRecursively();
    folder.createDirectory();

    // An input that spells the key itself may keep it in the file as some other value.
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    const bool inputHoldsKey = bytes.find (fakeKey.toStdString()) != std::string_view::npos;

    auto credentials = std::make_shared<merlox::InMemoryCredentialStore>();
    auto store = std::make_shared<merlox::SettingsStore> (credentials, folder);
    const auto file = store->getFile();
    require (file.replaceWithData (data, size));

    {
        merlox::MerloxAudioProcessor processor (store);
        processor.prepareToPlay (48000.0, 512);
        requireSessionsInRange (processor.mixAEngine);
        const auto shown = processor.mixAEngine.snapshot();
        require (shown.savedSessionCount >= 0 && shown.savedSessionCount <= merlox::kCandleSlots);

        // One block of audio, so that the processor has a session of its own to store.
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.25f * std::sin (0.13f * (float) i));
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        // What the editor pushes is whatever the file gave it, plus a key.
        auto pushed = processor.getSettings();
        pushed.apiKey = fakeKey;
        processor.pushSettings (pushed);

        const auto kept = processor.getSettings();
        require (kept.theme == 1 && kept.layout == 3 && kept.genre >= 1 && kept.genre <= 6);
        require (kept.gate >= 0.0 && kept.gate <= 1.0);
        require (kept.aiProvider.length() <= merlox::PluginSettings::maxProviderLength
                 && kept.apiEndpoint.length() <= merlox::PluginSettings::maxEndpointLength
                 && kept.aiModel.length() <= merlox::PluginSettings::maxModelLength);

        const auto reread = merlox::SettingsStore (credentials, folder).loadAssistantSettings ({});
        require (reread.aiProvider == kept.aiProvider && reread.apiEndpoint == kept.apiEndpoint
                 && reread.aiModel == kept.aiModel && reread.genre == kept.genre);
        require (reread.apiKey == fakeKey);
        require (inputHoldsKey || !file.loadFileAsString().contains (fakeKey));
    }

    // The processor stored its session on the way out: the file's sessions load back in range.
    const auto ring = merlox::ringFromSlots (store->loadSessions());
    const auto slots = store->loadSessions();
    require (slots.count >= 1 && slots.count <= merlox::kCandleSlots);
    require (ring.count == slots.count);
    require (inUnitRange (slots.slots[merlox::kCandleSlots - 1].high));
    require (inputHoldsKey || !file.loadFileAsString().contains (fakeKey));
    return 0;
}
