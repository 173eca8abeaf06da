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
    mixAStandard.setStepListener (&mixAHistory);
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
    settingsStore->appendSession (mixAEngine.sessionCandle);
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
    transport = {};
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

    // The standard meters follow the host's transport: they hold while it is stopped and start
    // a new pass as the reset mode says.
    const double rate = getSampleRate();
    const auto action =
        transport.next (readTransport (getPlayHead(), rate),
                        (TransportReset) juce::jlimit (0, 2, (int) transportReset.load (std::memory_order_relaxed)),
                        rate > 0.0 ? buffer.getNumSamples() / rate : 0.0);
    if (action == TransportAction::resetThenMeasure)
    {
        mixAStandard.reset();
        mixBStandard.reset();
    }
    const bool measureStandardMeters = action != TransportAction::hold;

    // Bus views refer to the host's channels; nothing is copied and nothing is written.
    const auto mixA = getBusBuffer (buffer, true, 0);
    mixAEngine.pushAudioBlock (mixA);
    if (measureStandardMeters)
        measureStandard (mixAStandard, mixA);
    else
        mixAStandard.applyRequestedReset();

    if (getBusCount (true) < 2)
        return;

    if (getChannelCountOfBus (true, 1) > 0)
    {
        const auto mixB = getBusBuffer (buffer, true, 1);
        mixBEngine.pushAudioBlock (mixB);
        if (measureStandardMeters)
            measureStandard (mixBStandard, mixB);
        else
            mixBStandard.applyRequestedReset();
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
    // The flag is read once: the attribute and the exact value kept below come from the same
    // reading, whatever the host sets meanwhile. The state counts it as the window reads it, by
    // its snapped value (0 or 1).
    auto* flag = parameters.getParameter (sessionInitializedId);
    const float flagValue = flag != nullptr ? flag->getValue() : 0.0f;
    const bool flagOn = flag != nullptr && flag->convertFrom0to1 (flagValue) > 0.5f;
    ProjectState state{ mode.load(), getSettings(), flagOn, (int) transportReset.load() };
    for (int slot = 0; slot < files::ReferenceSlots::slotCount; ++slot)
        state.filePaths[(size_t) slot] = referenceSlots.view (slot).path;
    state.referenceWeights = referenceSlots.weights();
    copyXmlToBinary (*createStateXml (state), destData);

    // The state keeps only whether the flag is on, while a host may have left it anywhere
    // between 0 and 1 (validators set every parameter at random) and then compare the value it
    // reads now with the value after restoring this very state. The flag's exact value is kept
    // with the state last handed out, and restoring that state gives it back. (Moving the flag
    // to 0 or 1 here would not reach every host: a host calling from a thread other than the
    // plug-in's message thread hears of a change only with the next processed block.)
    if (flag != nullptr)
    {
        const juce::ScopedLock lock (settingsLock);
        lastSavedState = destData;
        flagValueAtLastSave = flagValue;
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
        const auto restored = restoreFromXml (*xml, { mode.load(), settings, false, (int) transportReset.load() });
        if (!restored)
            return;

        mode.store (restored->mode);
        transportReset.store (restored->transportReset);
        settings = restored->settings;
        sessionInitialized = restored->sessionInitialized;
        restoreFiles (*restored);
        flagValue = sessionInitialized ? 1.0f : 0.0f;
        // The state last handed out gives back the exact value. Its attribute was decided from
        // that value when it was stored, so it agrees with it by construction; judging the exact
        // value here again would disagree where the stored reading (the parameter's snapped
        // value) and the exact value fall on either side of 0.5, just below it.
        if (lastSavedState.matches (data, (size_t) sizeInBytes))
            flagValue = flagValueAtLastSave;
    }
    if (auto* sessionParameter = parameters.getParameter (sessionInitializedId))
        sessionParameter->setValueNotifyingHost (flagValue);
}

void MerloxAudioProcessor::restoreFiles (const ProjectState& restored)
{
    // A slot whose file is already the one restored keeps its analysis; the others analyse it
    // again (or show it missing).
    for (int slot = 0; slot < files::ReferenceSlots::slotCount; ++slot)
    {
        const auto& path = restored.filePaths[(size_t) slot];
        const auto now = referenceSlots.view (slot);
        if (now.path != path || now.state == files::ReferenceSlots::View::State::empty)
            referenceSlots.pick (slot, path);
    }
    for (int slot = 0; slot < files::kReferenceSlots; ++slot)
        referenceSlots.setWeight (slot, restored.referenceWeights[(size_t) slot]);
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
