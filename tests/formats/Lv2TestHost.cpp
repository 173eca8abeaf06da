/*
 * Loads LV2 plug-ins through lilv, describes one chosen plug-in, and runs audio through it in
 * blocks. The calls depend on each other: select() fills the port table, instantiate() builds
 * features and buffers from that table and connects each port, and process() then copies audio in,
 * runs a block and copies audio out. Buffers are indexed by LV2 port index, and the plug-in holds
 * raw pointers into them and into the feature members, so those must stay put while an instance
 * lives. Parameter changes take another path: they are queued, written as atom events before a
 * block, and then dropped from the queue.
 */
#include "Lv2TestHost.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/resize-port/resize-port.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace merlox::lv2test
{
namespace
{
// Frees lilv's nodes when a lookup goes out of scope.
struct Node
{
    // Takes ownership, so wrap only nodes that the caller must free. Nodes that lilv lends out,
    // such as a port's symbol or a plug-in's URI, go straight to text() instead. A null node is
    // accepted, which lets a failed lookup be stored first and compared with nullptr afterwards.
    explicit Node (LilvNode* n)
        : node (n)
    {
    }
    ~Node() { lilv_node_free (node); }
    // A copy would free the same node twice.
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    operator const LilvNode*() const { return node; }
    LilvNode* node;
};

// Copies the string and leaves the node's ownership alone. A null node gives an empty string, so a
// missing value and an empty one look the same to callers.
std::string text (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : std::string();
}

// Atom buffers of this many bytes hold whatever events a plug-in without MIDI writes; ports that
// ask for more through rsz:minimumSize get what they ask for.
constexpr uint32_t defaultAtomBufferBytes = 8192;

// Used by missingFeatures() to answer what this host lacks. It must list the same URIs as the
// feature array that buildFeatures() hands to the plug-in, since nothing ties the two together.
const char* const offeredFeatures[] = {
    LV2_URID__map,
    LV2_URID__unmap,
    LV2_OPTIONS__options,
    LV2_BUF_SIZE__boundedBlockLength,
};
} // namespace

// Both C callbacks get this object back through their handle, so the map must keep its address for
// as long as a plug-in holds the features.
UridMap::UridMap()
{
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*> (handle)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    // One lock covers both containers, so two threads that map the same new URI get one id and the
    // id always matches the string's place in the list.
    const std::lock_guard guard (lock);
    if (auto found = ids.find (uri); found != ids.end())
        return found->second;
    uris.push_back (std::make_unique<std::string> (uri));
    // The size after the push is the id, so ids start at 1 and 0 stays free as LV2's "no URID".
    // The first URI gets id 1 and sits at uris[0].
    const auto id = (LV2_URID) uris.size();
    ids.emplace (uri, id);
    return id;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    const std::lock_guard guard (lock);
    // Id 0 and ids that were never handed out give null. With three URIs mapped, 1 to 3 are valid
    // and 4 is refused.
    if (urid == 0 || urid > uris.size())
        return nullptr;
    // Each string has its own allocation, so this pointer stays valid when later map() calls make
    // the vector grow.
    return uris[urid - 1]->c_str();
}

Lv2TestHost::Lv2TestHost()
{
    world = lilv_world_new();
    lilv_world_load_all (world);
}

Lv2TestHost::~Lv2TestHost()
{
    // The instance comes from a plug-in that the world owns, so it has to go before the world
    // does.
    shutDown();
    lilv_world_free (world);
}

std::vector<std::string> Lv2TestHost::allPluginUris() const
{
    std::vector<std::string> result;
    const LilvPlugins* plugins = lilv_world_get_all_plugins (world);
    LILV_FOREACH (plugins, i, plugins)
    result.push_back (text (lilv_plugin_get_uri (lilv_plugins_get (plugins, i))));
    return result;
}

int Lv2TestHost::countPlugins (const std::string& uri) const
{
    const auto all = allPluginUris();
    return (int) std::count (all.begin(), all.end(), uri);
}

// Drops the running instance and the old port table before looking anything up, so a failed call
// leaves nothing selected and instantiate() will refuse. Pointers from an earlier audioPorts()
// call point into the cleared table and are no longer usable.
bool Lv2TestHost::select (const std::string& uri)
{
    shutDown();
    selected = nullptr;
    portInfos.clear();

    const Node uriNode (lilv_new_uri (world, uri.c_str()));
    selected = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (selected == nullptr)
        return false;

    const Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    const Node controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    const Node inputClass (lilv_new_uri (world, LV2_CORE__InputPort));
    const Node atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort));
    const Node toggled (lilv_new_uri (world, LV2_CORE__toggled));
    const Node optional (lilv_new_uri (world, LV2_CORE__connectionOptional));
    const Node groupKey (lilv_new_uri (world, LV2_PORT_GROUPS__group));
    const Node designationKey (lilv_new_uri (world, LV2_CORE__designation));

    const uint32_t count = lilv_plugin_get_num_ports (selected);
    std::vector<float> minimums (count), maximums (count), defaults (count);
    // Fills three arrays indexed by port. lilv writes NaN where the description gives no value.
    lilv_plugin_get_port_ranges_float (selected, minimums.data(), maximums.data(), defaults.data());

    for (uint32_t index = 0; index < count; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (selected, index);
        PortInfo info;
        info.index = index;
        info.symbol = text (lilv_port_get_symbol (selected, port));
        const Node name (lilv_port_get_name (selected, port));
        info.name = text (name);
        info.isInput = lilv_port_is_a (selected, port, inputClass);
        info.isAudio = lilv_port_is_a (selected, port, audioClass);
        info.isControl = lilv_port_is_a (selected, port, controlClass);
        info.isAtom = lilv_port_is_a (selected, port, atomClass);
        info.toggled = lilv_port_has_property (selected, port, toggled);
        info.connectionOptional = lilv_port_has_property (selected, port, optional);
        // Group and designation are read alike: the first value found is kept, and the string
        // stays empty when there is none. audioPorts() relies on that empty group.
        for (auto [key, target] : { std::pair{ (const LilvNode*) groupKey, &info.group },
                                    std::pair{ (const LilvNode*) designationKey, &info.designation } })
        {
            if (LilvNodes* values = lilv_port_get_value (selected, port, key))
            {
                if (lilv_nodes_size (values) > 0)
                    *target = text (lilv_nodes_get_first (values));
                lilv_nodes_free (values);
            }
        }
        // A missing default becomes 0 because instantiate() feeds this number to the plug-in.
        // Minimum and maximum keep their NaN, so callers must test for it before using them as a
        // range.
        info.defaultValue = std::isnan (defaults[index]) ? 0.0f : defaults[index];
        info.minimum = minimums[index];
        info.maximum = maximums[index];
        portInfos.push_back (info);
    }
    return true;
}

std::string Lv2TestHost::pluginName() const
{
    const Node name (lilv_plugin_get_name (selected));
    return text (name);
}

std::string Lv2TestHost::pluginClass() const
{
    return text (lilv_plugin_class_get_uri (lilv_plugin_get_class (selected)));
}

std::string Lv2TestHost::authorName() const
{
    const Node name (lilv_plugin_get_author_name (selected));
    return text (name);
}

std::vector<std::string> Lv2TestHost::requiredFeatures() const
{
    std::vector<std::string> result;
    LilvNodes* required = lilv_plugin_get_required_features (selected);
    LILV_FOREACH (nodes, i, required)
    result.push_back (text (lilv_nodes_get (required, i)));
    lilv_nodes_free (required);
    return result;
}

// Compares whole URI strings. instantiate() does not consult this list, so a caller who wants to
// know why a plug-in refuses to start has to ask here.
std::vector<std::string> Lv2TestHost::missingFeatures() const
{
    std::vector<std::string> missing;
    for (const auto& uri : requiredFeatures())
        if (std::none_of (std::begin (offeredFeatures), std::end (offeredFeatures),
                          [&] (const char* offered) { return uri == offered; }))
            missing.push_back (uri);
    return missing;
}

// Looks up one object of a subject and predicate pair in all data that lilv has loaded, and gives
// an empty string when there is none.
std::string Lv2TestHost::objectOf (const char* subject, const char* predicate) const
{
    const Node s (lilv_new_uri (world, subject));
    const Node p (lilv_new_uri (world, predicate));
    const Node value (lilv_world_get (world, s, p, nullptr));
    return text (value);
}

std::string Lv2TestHost::mainGroup (bool input) const
{
    return objectOf (lilv_node_as_uri (lilv_plugin_get_uri (selected)),
                     input ? LV2_PORT_GROUPS__mainInput : LV2_PORT_GROUPS__mainOutput);
}

std::string Lv2TestHost::groupName (const std::string& groupUri) const
{
    return objectOf (groupUri.c_str(), LV2_CORE__name);
}

// A port counts as main when its group equals the main group of that direction. If the plug-in
// names no main group, mainGroup() is empty and ports without a group match it, so a plain stereo
// plug-in still has main ports. The pointers refer to portInfos and last until the next select().
std::vector<const PortInfo*> Lv2TestHost::audioPorts (bool input, bool sideChain) const
{
    const auto main = mainGroup (input);
    std::vector<const PortInfo*> result;
    for (const auto& port : portInfos)
        if (port.isAudio && port.isInput == input && (port.group != main) == sideChain)
            result.push_back (&port);
    return result;
}

std::vector<ParameterInfo> Lv2TestHost::parameters() const
{
    std::vector<ParameterInfo> result;
    const Node writable (lilv_new_uri (world, LV2_PATCH__writable));
    const Node portProperty (lilv_new_uri (world, LV2_CORE__portProperty));
    const Node toggled (lilv_new_uri (world, LV2_CORE__toggled));
    LilvNodes* uris = lilv_world_find_nodes (world, lilv_plugin_get_uri (selected), writable, nullptr);
    LILV_FOREACH (nodes, i, uris)
    {
        const LilvNode* uri = lilv_nodes_get (uris, i);
        ParameterInfo info;
        info.uri = text (uri);
        info.label = objectOf (info.uri.c_str(), "http://www.w3.org/2000/01/rdf-schema#label");
        // Gives NaN for a property the description leaves out, so a missing limit can be told
        // apart from a limit of 0.
        auto number = [&] (const char* predicate)
        {
            const Node p (lilv_new_uri (world, predicate));
            const Node value (lilv_world_get (world, uri, p, nullptr));
            return value != nullptr ? lilv_node_as_float (value) : std::nanf ("");
        };
        info.defaultValue = number (LV2_CORE__default);
        info.minimum = number (LV2_CORE__minimum);
        info.maximum = number (LV2_CORE__maximum);
        info.toggled = lilv_world_ask (world, uri, portProperty, toggled);
        result.push_back (info);
    }
    lilv_nodes_free (uris);
    return result;
}

// Queues the change without checking the URI or the range. Two changes to one parameter before a
// block are both sent, in call order.
void Lv2TestHost::setParameter (const std::string& parameterUri, float value)
{
    pendingParameterChanges.emplace_back (urids.map (parameterUri.c_str()), value);
}

// The options hold the addresses of the members set here, and the features hold the address of the
// options array. Rebuilding can move that array, which is why instantiate() shuts the old instance
// down first.
void Lv2TestHost::buildFeatures (double sampleRate, uint32_t maxBlock)
{
    optionSampleRate = (float) sampleRate;
    optionMinBlock = 1;
    optionMaxBlock = (int32_t) maxBlock;
    optionNominalBlock = (int32_t) maxBlock;
    optionSequenceSize = (int32_t) defaultAtomBufferBytes;

    const LV2_URID intType = urids.map (LV2_ATOM__Int);
    const LV2_URID floatType = urids.map (LV2_ATOM__Float);
    // One size serves both types, as a float and an int32_t each take four bytes.
    auto option = [&] (const char* key, LV2_URID type, const void* value)
    { return LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, urids.map (key), sizeof (int32_t), type, value }; };
    options = {
        option (LV2_PARAMETERS__sampleRate, floatType, &optionSampleRate),
        option (LV2_BUF_SIZE__minBlockLength, intType, &optionMinBlock),
        option (LV2_BUF_SIZE__maxBlockLength, intType, &optionMaxBlock),
        option (LV2_BUF_SIZE__nominalBlockLength, intType, &optionNominalBlock),
        option (LV2_BUF_SIZE__sequenceSize, intType, &optionSequenceSize),
        LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    // These entries come after the options list is complete, because options.data() is stored and
    // a later reallocation would leave it dangling. The feature array ends with a null pointer, as
    // LV2 requires.
    mapFeature = { LV2_URID__map, &urids.mapFeature };
    unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
}

// Returns false with no instance left when nothing is selected, the plug-in refuses, or a port
// kind is unsupported. It can be called again for a new rate or block size without another
// select().
bool Lv2TestHost::instantiate (double sampleRate, uint32_t maxBlock)
{
    shutDown();
    if (selected == nullptr)
        return false;

    buildFeatures (sampleRate, maxBlock);
    instance = lilv_plugin_instantiate (selected, sampleRate, features.data());
    if (instance == nullptr)
        return false;

    // process() cuts its blocks to this size, which is also the length of each audio buffer.
    maxBlockSize = maxBlock;
    const auto count = portInfos.size();
    // The outer vectors get their full size before any port is connected, since the plug-in keeps
    // the addresses and a later resize would break them.
    audioBuffers.assign (count, {});
    atomBuffers.assign (count, {});
    controlOutputs.assign (count, 0.0f);
    controlValues.assign (count, 0.0f);

    const Node minimumSize (lilv_new_uri (world, LV2_RESIZE_PORT__minimumSize));
    for (const auto& port : portInfos)
    {
        if (port.isAudio)
        {
            audioBuffers[port.index].assign (maxBlock, 0.0f);
            lilv_instance_connect_port (instance, port.index, audioBuffers[port.index].data());
        }
        else if (port.isControl)
        {
            // Control inputs restart at their defaults here, so a test sets controlValues after
            // this call. Elements may be changed between blocks, but the vector must not be
            // resized because the plug-in reads from its storage.
            controlValues[port.index] = port.defaultValue;
            lilv_instance_connect_port (instance, port.index,
                                        port.isInput ? &controlValues[port.index] : &controlOutputs[port.index]);
        }
        else if (port.isAtom)
        {
            uint32_t bytes = defaultAtomBufferBytes;
            const LilvPort* lilvPort = lilv_plugin_get_port_by_index (selected, port.index);
            if (LilvNode* min = lilv_port_get (selected, lilvPort, minimumSize))
            {
                // The plug-in's request can only raise the size, never lower it below the default.
                bytes = std::max (bytes, (uint32_t) lilv_node_as_int (min));
                lilv_node_free (min);
            }
            // Rounds up to whole 8-byte words, which gives atoms the alignment they need. 8192
            // bytes take 1024 words, and 10001 bytes take 1251 words, or 10008 bytes.
            atomBuffers[port.index].assign ((bytes + 7) / 8, 0);
            lilv_instance_connect_port (instance, port.index, atomBuffers[port.index].data());
        }
        else
        {
            // A port kind this host cannot feed (CV, for instance): refuse rather than leave it
            // dangling.
            lilv_instance_free (instance);
            instance = nullptr;
            return false;
        }
    }

    prepareAtomPorts();
    // Comes after the loop because the ports should be connected before the plug-in is activated.
    lilv_instance_activate (instance);
    active = true;
    return true;
}

// Must run before each block: the plug-in overwrites its output buffers, and input buffers would
// otherwise repeat the last block's events.
void Lv2TestHost::prepareAtomPorts()
{
    const LV2_URID chunkType = urids.map (LV2_ATOM__Chunk);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    const LV2_URID patchSet = urids.map (LV2_PATCH__Set);
    const LV2_URID patchProperty = urids.map (LV2_PATCH__property);
    const LV2_URID patchValue = urids.map (LV2_PATCH__value);

    for (const auto& port : portInfos)
    {
        if (!port.isAtom)
            continue;
        auto& storage = atomBuffers[port.index];
        const auto bytes = (uint32_t) (storage.size() * sizeof (uint64_t));
        if (port.isInput)
        {
            // This block's events: the pending parameter changes, all at frame 0.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (storage.data()), bytes);
            LV2_Atom_Forge_Frame sequence;
            // Unit 0 means that the event times count audio frames.
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            for (const auto& [property, value] : pendingParameterChanges)
            {
                lv2_atom_forge_frame_time (&forge, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, property);
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, value);
                // Closes the object before the next event begins. The forge adds sizes to each
                // open frame, so frames must be popped innermost first.
                lv2_atom_forge_pop (&forge, &object);
            }
            lv2_atom_forge_pop (&forge, &sequence);
        }
        else
        {
            // Output atom ports start each block as a chunk announcing the space available.
            auto* atom = reinterpret_cast<LV2_Atom*> (storage.data());
            // An atom's size leaves out its own 8-byte header, so a buffer of 8192 bytes announces
            // 8184.
            atom->size = bytes - (uint32_t) sizeof (LV2_Atom);
            atom->type = chunkType;
        }
    }
    // Cleared after the loop, so a plug-in with several atom inputs gets the same changes on each
    // of them, and the next block does not send them again.
    pendingParameterChanges.clear();
}

// Looks at the header alone: the type must be a sequence and the size must fit the buffer. A
// plug-in that leaves the port untouched still shows the chunk type and is counted. In 8192 bytes,
// a size of 8184 passes and 8185 fails. The count rises per port, so two bad ports in one block
// add 2.
void Lv2TestHost::checkAtomOutputs()
{
    const LV2_URID sequenceType = urids.map (LV2_ATOM__Sequence);
    for (const auto& port : portInfos)
    {
        if (!port.isAtom || port.isInput)
            continue;
        const auto& storage = atomBuffers[port.index];
        const auto* atom = reinterpret_cast<const LV2_Atom*> (storage.data());
        if (atom->type != sequenceType || atom->size + sizeof (LV2_Atom) > storage.size() * sizeof (uint64_t))
            ++malformedOutputSequences;
    }
}

void Lv2TestHost::shutDown()
{
    if (instance == nullptr)
        return;
    // LV2 wants an active instance deactivated before it is freed. The selection and port table
    // are kept for the next instantiate().
    if (active)
        lilv_instance_deactivate (instance);
    active = false;
    lilv_instance_free (instance);
    instance = nullptr;
}

// The length of the first main channel sets the run, so the other channels passed in must be at
// least that long. With no main input the loop never runs and the outputs come back empty. Input
// ports with no matching channel get silence, and surplus channels are ignored. Outputs outside
// the main group are not returned.
std::vector<std::vector<float>> Lv2TestHost::process (const std::vector<std::vector<float>>& mainIn,
                                                      const std::vector<std::vector<float>>& sideChainIn,
                                                      const std::vector<uint32_t>& blockSizes, bool inPlace)
{
    if (instance == nullptr || blockSizes.empty())
        throw std::logic_error ("process() needs an instantiated plug-in and block sizes");

    const auto inputs = audioPorts (true, false);
    const auto sideInputs = audioPorts (true, true);
    const auto outputs = audioPorts (false, false);
    const size_t frames = mainIn.empty() ? 0 : mainIn[0].size();

    // In place: each main output port is connected to the buffer of the main input port of the
    // same channel, so the plug-in reads and writes one array.
    for (size_t ch = 0; ch < outputs.size(); ++ch)
    {
        const auto outIndex = outputs[ch]->index;
        // An output with no input of the same number keeps its own buffer. With one input and two
        // outputs in place, the first shares and the second does not.
        float* target =
            (inPlace && ch < inputs.size()) ? audioBuffers[inputs[ch]->index].data() : audioBuffers[outIndex].data();
        lilv_instance_connect_port (instance, outIndex, target);
    }

    std::vector<std::vector<float>> result (outputs.size(), std::vector<float> (frames, 0.0f));
    size_t position = 0;
    for (size_t block = 0; position < frames; ++block)
    {
        const uint32_t wanted = std::min (blockSizes[block % blockSizes.size()], maxBlockSize);
        // The last block is cut to what remains. With sizes 64 and 100, a limit of 128 and 200
        // frames, the blocks are 64, 100 and 36.
        const auto n = (uint32_t) std::min<size_t> (wanted, frames - position);

        for (size_t ch = 0; ch < inputs.size(); ++ch)
        {
            auto* dest = audioBuffers[inputs[ch]->index].data();
            if (ch < mainIn.size())
                std::memcpy (dest, mainIn[ch].data() + position, n * sizeof (float));
            else
                std::fill (dest, dest + n, 0.0f);
        }
        for (size_t ch = 0; ch < sideInputs.size(); ++ch)
        {
            auto* dest = audioBuffers[sideInputs[ch]->index].data();
            if (ch < sideChainIn.size())
                std::memcpy (dest, sideChainIn[ch].data() + position, n * sizeof (float));
            else
                std::fill (dest, dest + n, 0.0f);
        }

        // Keep this order: events go in before the run, and the output headers are checked before
        // the next block resets them.
        prepareAtomPorts();
        lilv_instance_run (instance, n);
        checkAtomOutputs();

        for (size_t ch = 0; ch < outputs.size(); ++ch)
        {
            // Must choose the buffer by the same test as the connection above, or an in-place run
            // would return an array the plug-in never wrote.
            const float* src = (inPlace && ch < inputs.size()) ? audioBuffers[inputs[ch]->index].data()
                                                               : audioBuffers[outputs[ch]->index].data();
            std::memcpy (result[ch].data() + position, src, n * sizeof (float));
        }
        position += n;
    }

    // Puts back the connections that instantiate() made, so an in-place run leaves no output tied
    // to an input buffer.
    for (const auto* out : outputs)
        lilv_instance_connect_port (instance, out->index, audioBuffers[out->index].data());
    return result;
}
} // namespace merlox::lv2test
