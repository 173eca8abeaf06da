#pragma once

// The buses a host may connect to the plug-in: Mix A stereo or mono (its output alike), Mix B
// off, stereo or mono. Shared by the tests that drive the processor directly, through the
// VST3 wrapper and through the real-time sweep.

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace merlox::test
{

// The plug-in's buses in the order it declares them: Mix A in, Mix B in; Mix A out.
inline juce::AudioProcessor::BusesLayout busesLayout (const juce::AudioChannelSet& mainIn,
                                                      const juce::AudioChannelSet& sidechain,
                                                      const juce::AudioChannelSet& mainOut)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (mainIn);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (mainOut);
    return layout;
}

struct Buses
{
    juce::AudioChannelSet main, sidechain;

    int channels() const { return main.size() + sidechain.size(); }

    // Mix A in and out on `main`, Mix B on `sidechain`.
    juce::AudioProcessor::BusesLayout layout() const { return busesLayout (main, sidechain, main); }

    std::string name() const
    {
        return ("Mix A " + main.getDescription()
                + (sidechain.isDisabled() ? ", no Mix B" : ", Mix B " + sidechain.getDescription()))
            .toStdString();
    }
};

// Every pair of buses the plug-in accepts.
inline const Buses kAcceptedBuses[] = {
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() },
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() },
    { juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled() },
    { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
    { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
};

// A layout a host may ask about, and whether the plug-in takes it.
struct LayoutRule
{
    juce::AudioChannelSet mainIn, sidechain, mainOut;
    bool accepted;

    juce::AudioProcessor::BusesLayout layout() const { return busesLayout (mainIn, sidechain, mainOut); }

    std::string name() const
    {
        return (mainIn.getDescription() + " / " + sidechain.getDescription() + " / " + mainOut.getDescription())
            .toStdString();
    }
};

inline const LayoutRule kLayoutRules[] = {
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), true },
    { juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono(), true },
    { juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
    { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::disabled(), juce::AudioChannelSet::create5point1(),
      false },
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true },
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
    { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::stereo(), false },
    { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false },
};

} // namespace merlox::test
