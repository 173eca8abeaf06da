// Loads the built VST3 bundle through JUCE's VST3 hosting, as a workstation does, and checks
// what a host sees: identity, buses, parameter, layouts and the untouched audio path.
#include "support/BusLayouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#ifndef MERLOX_VST3_BUNDLE
    #error "MERLOX_VST3_BUNDLE must name the built bundle"
#endif

namespace
{
using Set = juce::AudioChannelSet;

juce::PluginDescription describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, MERLOX_VST3_BUNDLE);
    if (found.size() != 1)
        return {};
    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int blockSize = 4096)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describeBundle(), rate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The class identifier that the codes "Vtrl" and "Merl" give, hashed as JUCE's host does.
int expectedUniqueId()
{
    uint32_t value = 0;
    for (const uint32_t word : { 0xABCDEF01u, 0x9182FAEBu, (uint32_t) 'Vtrl', (uint32_t) 'Merl' })
        value = value * 31 + word;
    return (int) value;
}

class HostedPlugin : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
} // namespace

TEST_F (HostedPlugin, Identity)
{
    const auto desc = describeBundle();
    EXPECT_EQ (desc.name, "Merlox");
    EXPECT_EQ (desc.manufacturerName, "Vantorel");
    EXPECT_EQ (desc.version, "0.3.6");
    EXPECT_EQ (desc.category, "Fx|Analyzer");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_FALSE (desc.isInstrument);
    EXPECT_EQ (desc.uniqueId, expectedUniqueId());
}

TEST_F (HostedPlugin, BusesAndParameter)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Merlox");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());

    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Mix A");
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Mix B");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());

    // The VST3 wrapper adds its own bypass; the plug-in declares exactly one parameter.
    juce::AudioProcessorParameter* session = nullptr;
    int ownParameters = 0;
    for (auto* p : plugin->getParameters())
    {
        if (p->getName (64) == "Session Initialized")
            session = p;
        if (!p->getName (64).containsIgnoreCase ("bypass"))
            ++ownParameters;
    }
    EXPECT_EQ (ownParameters, 1);
    ASSERT_NE (session, nullptr);
    EXPECT_EQ (session->getDefaultValue(), 0.0f);
    EXPECT_EQ (session->getValue(), 0.0f);
    EXPECT_EQ (session->getNumSteps(), 2);
}

TEST_F (HostedPlugin, LayoutRules)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    for (const auto& rule : merlox::test::kLayoutRules)
    {
        // Every bus off is, through VST3, deactivating the buses, which the interface lets a
        // host do whatever layouts the plug-in takes: the host side does not ask about it.
        if (rule.mainIn.isDisabled() && rule.mainOut.isDisabled())
            continue;
        EXPECT_EQ (plugin->checkBusesLayoutSupported (rule.layout()), rule.accepted) << rule.name();
    }
}

TEST_F (HostedPlugin, OutputEqualsInputForEveryBlockSizeAndLayout)
{
    // Every layout the plug-in accepts, mono ones included, as the VST3 wrapper maps the host's
    // channels onto the buses: each channel of the main bus comes back as it went in, whatever
    // the sidechain holds.
    for (const auto& buses : merlox::test::kAcceptedBuses)
    {
        const auto name = buses.name();
        const auto& main = buses.main;
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->setBusesLayout (buses.layout())) << name;
        plugin->prepareToPlay (48000.0, 4096);

        const int channels = plugin->getTotalNumInputChannels();
        ASSERT_EQ (channels, buses.channels()) << name;
        ASSERT_EQ (plugin->getTotalNumOutputChannels(), main.size()) << name;
        juce::Random random (11);
        juce::MidiBuffer midi;
        for (const int n : { 0, 1, 7, 64, 512, 4096 })
        {
            juce::AudioBuffer<float> block (channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
            const juce::AudioBuffer<float> input (block);

            plugin->processBlock (block, midi);

            for (int ch = 0; ch < main.size(); ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i))
                        << name << ", block " << n << ", channel " << ch << ", sample " << i;
        }
        plugin->releaseResources();
    }
}

namespace
{
// The plug-in's own blob inside the host's VST3 state: the component state, base64 in the
// "IComponent" element. It starts with the plug-in's wrapped XML; the wrapper may add its own
// data behind it, which is kept as it is.
struct ComponentState
{
    std::unique_ptr<juce::XmlElement> pluginXml;
    juce::MemoryBlock tail;
};

ComponentState readComponentState (const juce::MemoryBlock& hostState)
{
    ComponentState result;
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock blob;
    if (component == nullptr || !blob.fromBase64Encoding (component->getAllSubText()) || blob.getSize() < 9)
        return result;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4));
    result.pluginXml =
        juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) juce::jmin (blob.getSize(), length + 9));
    if (blob.getSize() > length + 9)
        result.tail.append (juce::addBytesToPointer (blob.getData(), length + 9), blob.getSize() - length - 9);
    return result;
}

juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const ComponentState& state)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*state.pluginXml, blob);
    blob.append (state.tail.getData(), state.tail.getSize());

    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    head->getChildByName ("IComponent")->deleteAllTextElements();
    head->getChildByName ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

juce::AudioProcessorParameter* sessionParameterOf (juce::AudioPluginInstance& plugin)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == "Session Initialized")
            return p;
    return nullptr;
}
} // namespace

TEST_F (HostedPlugin, StateRoundTripThroughTheHost)
{
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);
    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);

    auto component = readComponentState (hostState);
    ASSERT_NE (component.pluginXml, nullptr);
    EXPECT_EQ (component.pluginXml->getTagName(), "MERLOX_STATE");
    EXPECT_EQ (component.pluginXml->getIntAttribute ("mode", -1), 0);

    component.pluginXml->setAttribute ("mode", 2);
    component.pluginXml->setAttribute ("genre", 5);
    component.pluginXml->setAttribute ("gate", 0.8);
    component.pluginXml->setAttribute ("session_initialized", 1);
    const auto edited = withComponentState (hostState, component);

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (edited.getData(), (int) edited.getSize());
    ASSERT_NE (sessionParameterOf (*second), nullptr);
    EXPECT_EQ (sessionParameterOf (*second)->getValue(), 1.0f);

    juce::MemoryBlock restoredState;
    second->getStateInformation (restoredState);
    const auto restored = readComponentState (restoredState);
    ASSERT_NE (restored.pluginXml, nullptr);
    EXPECT_EQ (restored.pluginXml->getIntAttribute ("mode"), 2);
    EXPECT_EQ (restored.pluginXml->getIntAttribute ("genre"), 5);
    EXPECT_DOUBLE_EQ (restored.pluginXml->getDoubleAttribute ("gate"), 0.8);
    EXPECT_EQ (restored.pluginXml->getIntAttribute ("session_initialized"), 1);
}

// A host may set the tutorial flag to any value between 0 and 1 (a validator sets every
// parameter at random), while the state keeps only whether the flag is on. The validator reads
// the flag after saving the state, sets another value, restores the state and expects the value
// it read, within 0.1.
TEST_F (HostedPlugin, SessionFlagReadsWhatItsStateRestores)
{
    for (const float setByHost : { 0.462f, 0.05f, 0.5f, 0.73f, 0.0f, 1.0f })
    {
        SCOPED_TRACE ("set to " + std::to_string (setByHost));
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        auto* flag = sessionParameterOf (*plugin);
        ASSERT_NE (flag, nullptr);

        flag->setValue (setByHost);
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const float valueWhenSaved = flag->getValue();
        const bool on = valueWhenSaved >= 0.5f;

        const auto component = readComponentState (saved);
        ASSERT_NE (component.pluginXml, nullptr);
        EXPECT_EQ (component.pluginXml->getIntAttribute ("session_initialized", -1), on ? 1 : 0);

        for (const float other : { 0.0f, 0.3f, 0.9f, 1.0f })
        {
            flag->setValue (other);
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_NEAR (flag->getValue(), valueWhenSaved, 0.1f) << "after " << other;
        }

        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        EXPECT_TRUE (again.matches (saved.getData(), saved.getSize())) << "the state changed after a restore";

        // Another instance takes only what the state holds: on or off.
        auto other = loadPlugin();
        ASSERT_NE (other, nullptr);
        other->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (sessionParameterOf (*other)->getValue(), on ? 1.0f : 0.0f);
    }
}

// The host's transport through the VST3 wrapper: a play head the test drives starts, stops,
// locates back, starts again and then reports nonsense; the audio stays untouched throughout,
// and the reset mode and the delivery target travel with the host's state (an unknown target
// comes back as none).
TEST_F (HostedPlugin, TransportPlayHeadAndTheStateItsModeLivesIn)
{
    struct DrivenPlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        juce::Optional<PositionInfo> info;
    } head;

    auto plugin = loadPlugin (48000.0, 4800);
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    auto component = readComponentState (hostState);
    ASSERT_NE (component.pluginXml, nullptr);
    EXPECT_EQ (component.pluginXml->getIntAttribute ("transportReset", -1), 0);
    EXPECT_EQ (component.pluginXml->getStringAttribute ("deliveryTarget"), "none");
    component.pluginXml->setAttribute ("transportReset", 1);
    component.pluginXml->setAttribute ("deliveryTarget", "spotify");
    plugin->setStateInformation (withComponentState (hostState, component).getData(),
                                 (int) withComponentState (hostState, component).getSize());

    plugin->setPlayHead (&head);
    plugin->prepareToPlay (48000.0, 4800);
    juce::Random random (5);
    juce::MidiBuffer midi;
    struct Step
    {
        bool playing;
        double seconds;
        int blocks;
    };
    const Step steps[] = {
        { true, 0.0, 10 }, { false, 1.0, 5 }, { false, 0.2, 2 },
        { true, 0.2, 10 }, { true, -4.0, 3 }, { true, std::numeric_limits<double>::quiet_NaN(), 2 }
    };
    for (const auto& step : steps)
        for (int k = 0; k < step.blocks; ++k)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (step.playing);
            info.setTimeInSeconds (step.seconds + k * 0.1);
            // A position that is not a number has no sample count either (converting it is undefined).
            if (std::isfinite (step.seconds))
                info.setTimeInSamples ((juce::int64) ((step.seconds + k * 0.1) * 48000.0));
            info.setBpm (120.0);
            head.info = info;
            juce::AudioBuffer<float> block (plugin->getTotalNumInputChannels(), 4800);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);
            const juce::AudioBuffer<float> input (block);
            plugin->processBlock (block, midi);
            for (int ch = 0; ch < plugin->getTotalNumOutputChannels(); ++ch)
                ASSERT_EQ (0,
                           std::memcmp (block.getReadPointer (ch), input.getReadPointer (ch), 4800 * sizeof (float)));
        }
    plugin->releaseResources();

    juce::MemoryBlock after;
    plugin->getStateInformation (after);
    const auto restored = readComponentState (after);
    ASSERT_NE (restored.pluginXml, nullptr);
    EXPECT_EQ (restored.pluginXml->getIntAttribute ("transportReset"), 1);
    EXPECT_EQ (restored.pluginXml->getStringAttribute ("deliveryTarget"), "spotify");

    auto unknown = readComponentState (after);
    unknown.pluginXml->setAttribute ("deliveryTarget", "netflix");
    unknown.pluginXml->setAttribute ("transportReset", 9);
    const auto edited = withComponentState (after, unknown);
    plugin->setStateInformation (edited.getData(), (int) edited.getSize());
    juce::MemoryBlock third;
    plugin->getStateInformation (third);
    const auto clamped = readComponentState (third);
    EXPECT_EQ (clamped.pluginXml->getStringAttribute ("deliveryTarget"), "none");
    EXPECT_EQ (clamped.pluginXml->getIntAttribute ("transportReset"), 2);
}
