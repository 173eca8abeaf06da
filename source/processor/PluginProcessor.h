#pragma once

#include "analysis/AnalysisEngine.h"
#include "analysis/LoudnessHistory.h"
#include "analysis/StandardLoudnessMeter.h"
#include "files/ReferenceSlots.h"
#include "processor/PluginSettings.h"
#include "processor/SettingsStore.h"
#include "processor/TransportFollower.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace merlox
{
class MerloxEngineClient;

// The plug-in's audio object: passes audio through untouched and feeds the two analysis
// engines. Its members are public to the editor.
struct ProjectState;

class MerloxAudioProcessor : public juce::AudioProcessor
{
public:
    static inline const juce::String sessionInitializedId{ "session_initialized" };

    // Reads and writes the user's settings file and credential store.
    MerloxAudioProcessor();
    // Uses the given store instead (tests give one with its own folder and credential store).
    explicit MerloxAudioProcessor (std::shared_ptr<SettingsStore> store);
    ~MerloxAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    AnalysisEngine mixAEngine;
    AnalysisEngine mixBEngine;
    // The standard loudness meters beside the engines: fed by the same blocks, reset with them
    // in prepareToPlay, and alone through requestReset() from the window.
    StandardLoudnessMeter mixAStandard;
    StandardLoudnessMeter mixBStandard;
    // Mix A's standard meter step by step since its last reset, for the window's history view.
    LoudnessHistory mixAHistory;
    std::atomic<int32_t> mode{ 0 };
    // How the standard meters follow the host's transport (a TransportReset), kept with the host
    // state; read by the audio thread.
    std::atomic<int32_t> transportReset{ 0 };
    PluginSettings settings;
    juce::AudioProcessorValueTreeState parameters;
    // The files the project picked and their profiles, analysed in the background; kept with the
    // project's state and joined when the plug-in goes away.
    files::ReferenceSlots referenceSlots;

    // Sanitises `newSettings`, keeps them and writes them to the settings file.
    void pushSettings (const PluginSettings& newSettings);

    // A copy of `settings`, safe on any thread but the audio thread: hosts save and restore
    // the state from threads of their own (autosave) while the editor pushes its settings.
    PluginSettings getSettings() const;

    SettingsStore& getSettingsStore() noexcept { return *settingsStore; }

    // The assistant's engine client, shared by every instance in the process; the last instance
    // to go ends it (see MerloxEngineClient::shared()).
    MerloxEngineClient& getEngineClient() const noexcept { return *engineClient; }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void loadSavedSessions();
    void restoreFiles (const ProjectState& restored);
    void storeSessionHistory();

    std::shared_ptr<SettingsStore> settingsStore;
    std::shared_ptr<MerloxEngineClient> engineClient;
    // The audio thread's alone.
    TransportFollower transport;
    // Guards `settings` between the message thread and the host's state calls; the audio
    // thread never reads the settings, so it never waits here.
    mutable juce::CriticalSection settingsLock;
    // Hosts create and destroy instances just to scan them; only an instance that loaded the
    // saved sessions may write them back.
    bool savedSessionsLoaded = false;
    // The state last handed to the host and the tutorial flag's exact value then, under
    // `settingsLock` (see getStateInformation).
    juce::MemoryBlock lastSavedState;
    float flagValueAtLastSave = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MerloxAudioProcessor)
};

} // namespace merlox
