#include "PluginProcessor.h"

#include "diagnostics/MerloxEngineClient.h"
#include "editor/PluginEditor.h"
#include "processor/PluginState.h"

namespace merlox
{

MerloxAudioProcessor::MerloxAudioProcessor()
    : MerloxAudioProcessor (std::make_shared<SettingsStore> (CredentialStore::createForPlatform()))
{
}

MerloxAudioProcessor::MerloxAudioProcessor (std::shared_ptr<SettingsStore> store)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Mix A", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Mix B", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "MERLOX_PARAMETERS", createParameterLayout())
    , settingsStore (std::move (store))
    , engineClient (MerloxEngineClient::shared())
{
    settings = settingsStore->loadAssistantSettings (settings);
}

MerloxAudioProcessor::~MerloxAudioProcessor()
{
    storeSessionHistory();
}

void MerloxAudioProcessor::pushSettings (const PluginSettings& newSettings)
{
    const auto clean = sanitised (newSettings);
    {
        const juce::ScopedLock lock (settingsLock);
        settings = clean;
    }
    settingsStore->saveAssistantSettings (clean);
}

PluginSettings MerloxAudioProcessor::getSettings() const
{
    const juce::ScopedLock lock (settingsLock);
    return settings;
}

void MerloxAudioProcessor::loadSavedSessions()
{
    const auto ring = ringFromSlots (settingsStore->loadSessions());
    mixAEngine.savedSessions = ring.candles;
    mixAEngine.savedSessionWriteIndex = ring.writeIndex;
    mixAEngine.savedSessionCount = ring.count;
    mixAEngine.publishReading();
    savedSessionsLoaded = true;
}

void MerloxAudioProcessor::storeSessionHistory()
{
    if (!savedSessionsLoaded)
        return;

    // Other instances may have stored their sessions since this one loaded the history: append
    // to what the file holds now, so that overlapping instances keep each other's sessions.
    const auto current = ringFromSlots (settingsStore->loadSessions());
    settingsStore->saveSessions (slotsFromRing (withSessionAppended (current, mixAEngine.sessionCandle)));
}

juce::AudioProcessorValueTreeState::ParameterLayout MerloxAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ sessionInitializedId, 1 },
                                                            "Session Initialized", false));
    return layout;
}

const juce::String MerloxAudioProcessor::getName() const
{
    return "Merlox";
}

void MerloxAudioProcessor::prepareToPlay (double sampleRate, int)
{
    mixAEngine.prepare (sampleRate);
    loadSavedSessions();
    mixBEngine.prepare (sampleRate);
    mixAStandard.prepare (sampleRate);
    mixBStandard.prepare (sampleRate);
}

void MerloxAudioProcessor::releaseResources()
{
    mixBEngine.resetMeasurements();
    mixBStandard.reset();
}

namespace
{
void measureStandard (StandardLoudnessMeter& meter, const juce::AudioBuffer<float>& bus) noexcept
{
    meter.process (bus.getArrayOfReadPointers(), bus.getNumChannels(), bus.getNumSamples());
}
} // namespace

void MerloxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Bus views refer to the host's channels; nothing is copied and nothing is written.
    const auto mixA = getBusBuffer (buffer, true, 0);
    mixAEngine.pushAudioBlock (mixA);
    measureStandard (mixAStandard, mixA);

    if (getBusCount (true) < 2)
        return;

    if (getChannelCountOfBus (true, 1) > 0)
    {
        const auto mixB = getBusBuffer (buffer, true, 1);
        mixBEngine.pushAudioBlock (mixB);
        measureStandard (mixBStandard, mixB);
    }
    else
    {
        mixBEngine.resetMeasurements();
        mixBStandard.reset();
    }
}

double MerloxAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool MerloxAudioProcessor::acceptsMidi() const
{
    return false;
}
bool MerloxAudioProcessor::producesMidi() const
{
    return false;
}
bool MerloxAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* MerloxAudioProcessor::createEditor()
{
    return new MerloxAudioProcessorEditor (*this);
}

bool MerloxAudioProcessor::hasEditor() const
{
    return true;
}
int MerloxAudioProcessor::getNumPrograms()
{
    return 1;
}
int MerloxAudioProcessor::getCurrentProgram()
{
    return 0;
}
void MerloxAudioProcessor::setCurrentProgram (int) {}
const juce::String MerloxAudioProcessor::getProgramName (int)
{
    return {};
}
void MerloxAudioProcessor::changeProgramName (int, const juce::String&) {}

void MerloxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto* sessionParameter = parameters.getRawParameterValue (sessionInitializedId);
    const ProjectState state{ mode.load(), getSettings(),
                              sessionParameter != nullptr && sessionParameter->load() > 0.5f };
    copyXmlToBinary (*createStateXml (state), destData);

    // The state keeps only whether the flag is on, while a host may have left it anywhere
    // between 0 and 1 (validators set every parameter at random) and then compare the value it
    // reads now with the value after restoring this very state. The flag's exact value is kept
    // with the state last handed out, and restoring that state gives it back. (Moving the flag
    // to 0 or 1 here would not reach every host: a host calling from a thread other than the
    // plug-in's message thread hears of a change only with the next processed block.)
    if (auto* flag = parameters.getParameter (sessionInitializedId))
    {
        const juce::ScopedLock lock (settingsLock);
        lastSavedState = destData;
        flagValueAtLastSave = flag->getValue();
    }
}

void MerloxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlob (data, sizeInBytes);
    if (xml == nullptr)
        return;

    bool sessionInitialized = false;
    float flagValue = 0.0f;
    {
        // Read and write under one lock: a key that the editor pushes in between must not be
        // replaced by the one it superseded.
        const juce::ScopedLock lock (settingsLock);
        const auto restored = restoreFromXml (*xml, { mode.load(), settings, false });
        if (!restored)
            return;

        mode.store (restored->mode);
        settings = restored->settings;
        sessionInitialized = restored->sessionInitialized;
        flagValue = sessionInitialized ? 1.0f : 0.0f;
        // The state last handed out gives back the exact value, which reads on from 0.5 as the
        // state counts it.
        if (lastSavedState.matches (data, (size_t) sizeInBytes) && (flagValueAtLastSave >= 0.5f) == sessionInitialized)
            flagValue = flagValueAtLastSave;
    }
    if (auto* sessionParameter = parameters.getParameter (sessionInitializedId))
        sessionParameter->setValueNotifyingHost (flagValue);
}

bool MerloxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();
    if (mainIn != layouts.getMainOutputChannelSet())
        return false;
    if (mainIn != juce::AudioChannelSet::mono() && mainIn != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);
        return sidechain.isDisabled() || sidechain == juce::AudioChannelSet::mono()
               || sidechain == juce::AudioChannelSet::stereo();
    }
    return true;
}

} // namespace merlox

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new merlox::MerloxAudioProcessor();
}
