// A small offline LV2 host on lilv, the library that jalv and Ardour load plug-ins with. It
// finds a plug-in through LV2_PATH, offers the features a JUCE-built plug-in asks for, and runs
// planar float audio through it block by block, as a workstation's engine would.
#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace merlox::lv2test
{
// One port as the plug-in's description gives it.
struct PortInfo
{
    uint32_t index = 0;
    std::string symbol, name;
    bool isInput = false, isAudio = false, isControl = false, isAtom = false;
    bool toggled = false, connectionOptional = false;
    std::string group, designation; // URIs, empty when the port has none
    float defaultValue = 0.0f, minimum = 0.0f, maximum = 0.0f;
};

// A parameter that the plug-in takes through patch:Set messages (patch:writable).
struct ParameterInfo
{
    std::string uri, label;
    float defaultValue = 0.0f, minimum = 0.0f, maximum = 0.0f;
    bool toggled = false;
};

// The urid:map and urid:unmap features; plug-ins may call them from any non-audio thread.
class UridMap
{
public:
    UridMap();
    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};

private:
    mutable std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // index = urid - 1
};

class Lv2TestHost
{
public:
    // Loads every bundle on LV2_PATH (lilv's own search path when it is unset).
    Lv2TestHost();
    ~Lv2TestHost();
    Lv2TestHost (const Lv2TestHost&) = delete;
    Lv2TestHost& operator= (const Lv2TestHost&) = delete;

    // All plug-ins lilv found whose URI is `uri` (a well-installed plug-in appears exactly once).
    int countPlugins (const std::string& uri) const;
    std::vector<std::string> allPluginUris() const;

    // Selects the plug-in and reads its description; false when it is not there.
    bool select (const std::string& uri);
    std::string pluginName() const;
    std::string pluginClass() const;
    std::string authorName() const;
    std::vector<std::string> requiredFeatures() const;
    std::vector<std::string> missingFeatures() const; // required but not offered by this host
    const std::vector<PortInfo>& ports() const { return portInfos; }
    const LilvPlugin* plugin() const { return selected; }
    LilvWorld* lilvWorld() const { return world; }

    std::vector<ParameterInfo> parameters() const;
    std::string mainGroup (bool input) const; // pg:mainInput / pg:mainOutput
    std::string groupName (const std::string& groupUri) const;

    // Audio ports in index order: those of the main group of that direction, or all others.
    std::vector<const PortInfo*> audioPorts (bool input, bool sideChain) const;

    // Instantiates and activates the plug-in for blocks of at most maxBlock samples.
    bool instantiate (double sampleRate, uint32_t maxBlock);
    void shutDown(); // deactivate and free; safe to call twice

    // Runs planar audio through the instance: main input channels, optional sidechain channels,
    // returns the main output channels. Block sizes cycle through `blockSizes` (each at most
    // maxBlock). With `inPlace` the main outputs share the main inputs' buffers, which LV2 allows
    // unless the plug-in declares lv2:inPlaceBroken.
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& mainIn,
                                             const std::vector<std::vector<float>>& sideChainIn,
                                             const std::vector<uint32_t>& blockSizes, bool inPlace = false);

    // Sends patch:Set for a parameter at the start of the next block, as a host's automation or
    // generic UI does.
    void setParameter (const std::string& parameterUri, float value);

    // Control values the host feeds (index -> value); starts at each port's default.
    std::vector<float> controlValues;

    // Blocks after which the plug-in's output port did not hold a valid atom sequence.
    int malformedOutputSequences = 0;

private:
    void buildFeatures (double sampleRate, uint32_t maxBlock);
    void prepareAtomPorts();
    void checkAtomOutputs();
    std::string objectOf (const char* subject, const char* predicate) const;

    LilvWorld* world = nullptr;
    const LilvPlugin* selected = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<PortInfo> portInfos;

    UridMap urids;
    float optionSampleRate = 0.0f;
    int32_t optionMinBlock = 0, optionMaxBlock = 0, optionNominalBlock = 0, optionSequenceSize = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;

    uint32_t maxBlockSize = 0;
    std::vector<std::vector<float>> audioBuffers;   // per port index, empty for non-audio ports
    std::vector<std::vector<uint64_t>> atomBuffers; // 8-byte aligned, per port index
    std::vector<float> controlOutputs;
    std::vector<std::pair<LV2_URID, float>> pendingParameterChanges;
};
} // namespace merlox::lv2test
