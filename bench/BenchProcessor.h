#pragma once

#include "BenchAudio.h"
#include "processor/PluginProcessor.h"

#include <memory>

namespace merlox::bench
{

inline constexpr int kHostBlock = 512;

// A prepared processor with the sidechain connected, whose settings live in a folder of its own
// (removed afterwards), so a benchmark never reads or writes the user's settings file.
struct BenchProcessor
{
    BenchProcessor()
    {
        folder.createDirectory();
        processor = std::make_unique<MerloxAudioProcessor> (
            std::make_shared<SettingsStore> (std::make_shared<InMemoryCredentialStore>(), folder));
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor->setBusesLayout (layout);
        processor->prepareToPlay (Programme::kRate, kHostBlock);
    }

    ~BenchProcessor()
    {
        processor.reset();
        folder.deleteRecursively();
    }

    juce::File folder = juce::File::createTempFile ("merlox-bench-settings");
    std::unique_ptr<MerloxAudioProcessor> processor;
};

// The programme on Mix A and, half a second later, on Mix B: four channels, as the host's
// buffer holds them when the sidechain is connected.
inline juce::AudioBuffer<float> fourChannelProgramme()
{
    static Programme programme;
    juce::AudioBuffer<float> audio (4, Programme::kFrames);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < Programme::kFrames; ++i)
            audio.setSample (ch, i, programme.planar.getSample (ch % 2, (i + (ch / 2) * 24000) % Programme::kFrames));
    return audio;
}

// Ten seconds of the programme through the processor in host-sized blocks: both engines
// measure, and the candle rings hold readings.
inline void playTenSeconds (MerloxAudioProcessor& processor)
{
    auto audio = fourChannelProgramme();
    juce::MidiBuffer midi;
    for (int k = 0; k < 10 * (int) Programme::kRate / kHostBlock; ++k)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 4,
                                        (k * kHostBlock) % (Programme::kFrames - kHostBlock), kHostBlock);
        processor.processBlock (block, midi);
    }
}

} // namespace merlox::bench
