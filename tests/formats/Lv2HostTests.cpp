// Loads the built LV2 bundle through lilv, as jalv and Ardour do, finds it through LV2_PATH,
// checks what an LV2 host sees of it and plays 32-bit float WAV files through it: the output
// must be the input, bit for bit, however the host slices and connects its buffers.
#include "Lv2TestHost.h"

#include <lv2/core/lv2.h>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifndef MERLOX_LV2_URI
    #error "MERLOX_LV2_URI must name the plug-in's URI"
#endif
#ifndef MERLOX_LV2_BUNDLE
    #error "MERLOX_LV2_BUNDLE must name the built bundle"
#endif
#ifndef MERLOX_FORMATS_WORK_DIR
    #error "MERLOX_FORMATS_WORK_DIR must name a scratch folder"
#endif

namespace
{
namespace fs = std::filesystem;
using merlox::lv2test::Lv2TestHost;
using Channels = std::vector<std::vector<float>>;

const std::string pluginUri = MERLOX_LV2_URI;

// A deterministic stereo test programme whose samples a faulty pass-through would betray: noise
// and tones, a silent stretch, full-scale and over-full-scale values (legal in float files),
// negative zero and denormals (which arithmetic under flush-to-zero would change).
Channels testProgramme (double sampleRate, double seconds, uint32_t seed)
{
    const auto frames = (size_t) (sampleRate * seconds);
    Channels out (2, std::vector<float> (frames));
    uint32_t state = seed;
    auto noise = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0);
    };
    const double twoPi = 6.283185307179586;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = (double) i / sampleRate;
        out[0][i] = (float) (0.5 * std::sin (twoPi * 997.0 * t)) + 0.1f * noise();
        out[1][i] = (float) (0.4 * std::sin (twoPi * 61.0 * t + 1.0)) + 0.2f * noise();
    }
    const size_t mark = frames / 3;
    for (size_t i = mark; i < mark + 4800 && i < frames; ++i)
        out[0][i] = out[1][i] = 0.0f;
    const float specials[] = { 1.0f, -1.0f, 1.5f, -2.0f, -0.0f, 1.0e-40f, -3.0e-39f, 1.0e-30f };
    for (size_t k = 0; k < std::size (specials); ++k)
        for (size_t ch = 0; ch < 2; ++ch)
            out[ch][(2 * mark + 97 * k + ch) % frames] = specials[k];
    return out;
}

void writeFloatWav (const fs::path& path, const Channels& channels, int sampleRate)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = (int) channels.size();
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
    const size_t frames = channels[0].size();
    std::vector<float> interleaved (frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t ch = 0; ch < channels.size(); ++ch)
            interleaved[i * channels.size() + ch] = channels[ch][i];
    EXPECT_EQ (sf_writef_float (file, interleaved.data(), (sf_count_t) frames), (sf_count_t) frames);
    sf_close (file);
}

Channels readWav (const fs::path& path, int* sampleRate = nullptr, int* format = nullptr)
{
    SF_INFO info{};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> interleaved ((size_t) (info.frames * info.channels));
    sf_readf_float (file, interleaved.data(), info.frames);
    sf_close (file);
    if (sampleRate != nullptr)
        *sampleRate = info.samplerate;
    if (format != nullptr)
        *format = info.format;
    Channels channels ((size_t) info.channels, std::vector<float> ((size_t) info.frames));
    for (size_t i = 0; i < (size_t) info.frames; ++i)
        for (size_t ch = 0; ch < channels.size(); ++ch)
            channels[ch][i] = interleaved[i * channels.size() + ch];
    return channels;
}

// The first frame at which two programmes differ in any bit, or -1 when they are identical.
long firstDifference (const Channels& a, const Channels& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t ch = 0; ch < a.size(); ++ch)
    {
        if (a[ch].size() != b[ch].size())
            return 0;
        for (size_t i = 0; i < a[ch].size(); ++i)
            if (std::memcmp (&a[ch][i], &b[ch][i], sizeof (float)) != 0)
                return (long) i;
    }
    return -1;
}

fs::path workDir()
{
    const fs::path dir = fs::path (MERLOX_FORMATS_WORK_DIR) / "lv2-host";
    fs::create_directories (dir);
    return dir;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The comparison itself: it must see changes that == on floats would miss.

TEST (BitExactComparison, SeesSignOfZeroFlushedDenormalsAndOneUlp)
{
    const Channels reference = { { 0.25f, -0.0f, 1.0e-40f, 0.5f } };
    EXPECT_EQ (firstDifference (reference, reference), -1);
    struct Case
    {
        size_t index;
        float replacement;
    };
    for (const auto& c : { Case{ 1, 0.0f }, Case{ 2, 0.0f }, Case{ 3, std::nextafter (0.5f, 1.0f) } })
    {
        auto changed = reference;
        changed[0][c.index] = c.replacement;
        EXPECT_EQ (firstDifference (reference, changed), (long) c.index);
    }
    EXPECT_EQ (firstDifference (reference, Channels{ { 0.25f, -0.0f, 1.0e-40f } }), 0);
}

// ---------------------------------------------------------------------------------------------
// Discovery and description

TEST (Lv2Discovery, LV2PathNamesTheFolderHoldingTheBundle)
{
    const char* path = std::getenv ("LV2_PATH");
    ASSERT_NE (path, nullptr) << "the test must run with LV2_PATH set";
    EXPECT_TRUE (fs::is_directory (fs::path (path) / "Merlox.lv2")) << path;
    EXPECT_EQ (fs::canonical (fs::path (path) / "Merlox.lv2"), fs::canonical (MERLOX_LV2_BUNDLE));
    EXPECT_TRUE (fs::is_regular_file (fs::path (MERLOX_LV2_BUNDLE) / "manifest.ttl"));
}

TEST (Lv2Discovery, TheBundleHoldsExactlyOnePluginUnderItsStableUri)
{
    Lv2TestHost host;
    EXPECT_EQ (host.countPlugins (pluginUri), 1);
    // The URI must not be the product name alone, as some JUCE builds make it.
    EXPECT_EQ (host.countPlugins ("Merlox"), 0);
    ASSERT_TRUE (host.select (pluginUri));
}

TEST (Lv2Description, IdentityMatchesTheOtherFormats)
{
    Lv2TestHost host;
    ASSERT_TRUE (host.select (pluginUri));
    EXPECT_EQ (host.pluginName(), "Merlox");
    EXPECT_EQ (host.authorName(), "Vantorel");
    // An effect, not an instrument: JUCE describes every non-synth as a plain lv2:Plugin.
    EXPECT_EQ (host.pluginClass(), LV2_CORE__Plugin);

    // LV2 carries the version as lv2:minorVersion and lv2:microVersion: 0.3.6 -> 3 and 6.
    LilvWorld* world = host.lilvWorld();
    auto versionPart = [&] (const char* predicate)
    {
        LilvNode* key = lilv_new_uri (world, predicate);
        LilvNode* value = lilv_world_get (world, lilv_plugin_get_uri (host.plugin()), key, nullptr);
        const int result = value != nullptr ? lilv_node_as_int (value) : -1;
        lilv_node_free (value);
        lilv_node_free (key);
        return result;
    };
    EXPECT_EQ (versionPart (LV2_CORE__minorVersion), 3);
    EXPECT_EQ (versionPart (LV2_CORE__microVersion), 6);
}

TEST (Lv2Description, BusesBecomeStereoPortGroupsNamedAsTheBuses)
{
    Lv2TestHost host;
    ASSERT_TRUE (host.select (pluginUri));
    EXPECT_EQ (host.groupName (host.mainGroup (true)), "Mix A");
    EXPECT_EQ (host.groupName (host.mainGroup (false)), "Output");

    const auto mainIn = host.audioPorts (true, false);
    const auto sideIn = host.audioPorts (true, true);
    const auto mainOut = host.audioPorts (false, false);
    const auto sideOut = host.audioPorts (false, true);
    ASSERT_EQ (mainIn.size(), 2u);
    ASSERT_EQ (sideIn.size(), 2u);
    EXPECT_EQ (mainOut.size(), 2u);
    EXPECT_EQ (sideOut.size(), 0u);

    // The sidechain is its own group, "Mix B", and optional: a host may leave it unconnected.
    EXPECT_EQ (sideIn[0]->group, sideIn[1]->group);
    EXPECT_EQ (host.groupName (sideIn[0]->group), "Mix B");
    for (const auto* port : sideIn)
        EXPECT_TRUE (port->connectionOptional) << port->symbol;
    for (const auto* port : mainIn)
        EXPECT_FALSE (port->connectionOptional) << port->symbol;

    // Left and right are designated, so hosts wire stereo the right way round.
    for (const auto& ports : { mainIn, sideIn, mainOut })
    {
        EXPECT_EQ (ports[0]->designation, "http://lv2plug.in/ns/ext/port-groups#left");
        EXPECT_EQ (ports[1]->designation, "http://lv2plug.in/ns/ext/port-groups#right");
    }
}

TEST (Lv2Description, TheOneParameterIsAToggleThatStartsOff)
{
    Lv2TestHost host;
    ASSERT_TRUE (host.select (pluginUri));
    const auto parameters = host.parameters();
    ASSERT_EQ (parameters.size(), 1u);
    const auto& session = parameters[0];
    EXPECT_EQ (session.uri, pluginUri + ":session_initialized");
    EXPECT_EQ (session.label, "Session Initialized");
    EXPECT_EQ (session.defaultValue, 0.0f);
    EXPECT_EQ (session.minimum, 0.0f);
    EXPECT_EQ (session.maximum, 1.0f);
    EXPECT_TRUE (session.toggled);

    // The control ports are LV2's own designations, which the wrapper adds: none is a parameter
    // of the plug-in's.
    for (const auto& port : host.ports())
        if (port.isControl)
            EXPECT_TRUE (port.designation == LV2_CORE__enabled || port.designation == LV2_CORE__freeWheeling
                         || port.designation == LV2_CORE__latency)
                << port.symbol << " " << port.designation;
}

TEST (Lv2Description, EveryRequiredFeatureIsOneACommonHostOffers)
{
    Lv2TestHost host;
    ASSERT_TRUE (host.select (pluginUri));
    const auto missing = host.missingFeatures();
    std::string list;
    for (const auto& uri : missing)
        list += uri + " ";
    EXPECT_TRUE (missing.empty()) << list;
}

// ---------------------------------------------------------------------------------------------
// Audio through WAV files

struct PassCase
{
    const char* name;
    int sampleRate;
    uint32_t maxBlock;
    std::vector<uint32_t> blocks;
    bool inPlace;
    bool sideChainSignal;
    bool setSessionInitialized; // sends patch:Set session_initialized = 1 in the first block
    float enabled;              // lv2:enabled; 0 asks the plug-in to bypass itself
};

void PrintTo (const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lv2PassThrough : public ::testing::TestWithParam<PassCase>
{
};

TEST_P (Lv2PassThrough, OutputWavEqualsInputWavBitForBit)
{
    const auto& c = GetParam();
    const fs::path inPath = workDir() / (std::string (c.name) + "-in.wav");
    const fs::path outPath = workDir() / (std::string (c.name) + "-out.wav");

    const auto programme = testProgramme (c.sampleRate, 2.5, 0x5eed1u + (uint32_t) c.sampleRate);
    writeFloatWav (inPath, programme, c.sampleRate);
    int fileRate = 0, format = 0;
    const auto input = readWav (inPath, &fileRate, &format);
    ASSERT_EQ (fileRate, c.sampleRate);
    ASSERT_EQ (format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The file itself must carry the programme exactly, or the comparison below means nothing.
    ASSERT_EQ (firstDifference (input, programme), -1);

    Lv2TestHost host;
    ASSERT_TRUE (host.select (pluginUri));
    ASSERT_TRUE (host.instantiate (c.sampleRate, c.maxBlock));
    if (c.setSessionInitialized)
        host.setParameter (pluginUri + ":session_initialized", 1.0f);
    for (const auto& port : host.ports())
        if (port.designation == LV2_CORE__enabled)
            host.controlValues[port.index] = c.enabled;

    Channels sideChain;
    if (c.sideChainSignal)
        sideChain = testProgramme (c.sampleRate, 2.5, 0xbadc0deu);
    const auto output = host.process (input, sideChain, c.blocks, c.inPlace);
    EXPECT_EQ (host.malformedOutputSequences, 0);
    host.shutDown();

    writeFloatWav (outPath, output, c.sampleRate);
    const auto written = readWav (outPath, &fileRate);
    EXPECT_EQ (fileRate, c.sampleRate);
    ASSERT_EQ (written.size(), input.size());
    EXPECT_EQ (firstDifference (written, input), -1) << "output differs from " << inPath;
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, Lv2PassThrough,
    ::testing::Values (
        // name, rate, largest block, block sizes in turn, in place, sidechain fed, parameter set, enabled
        PassCase{ "blocks512", 48000, 512, { 512 }, false, false, false, 1.0f },
        PassCase{ "inPlace", 48000, 512, { 512 }, true, false, false, 1.0f },
        PassCase{ "ragged", 44100, 4096, { 1, 7, 64, 333, 4096, 2 }, false, true, false, 1.0f },
        PassCase{ "raggedInPlace", 96000, 1024, { 1024, 13, 1000, 3 }, true, true, true, 1.0f },
        PassCase{ "sidechainAndParameter", 48000, 256, { 256 }, false, true, true, 1.0f },
        PassCase{ "hostBypass", 48000, 512, { 512, 100 }, false, true, false, 0.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Lv2Lifecycle, TwoInstancesRunSideBySideAndStayIndependent)
{
    Lv2TestHost first, second;
    ASSERT_TRUE (first.select (pluginUri));
    ASSERT_TRUE (second.select (pluginUri));
    ASSERT_TRUE (first.instantiate (48000.0, 512));
    ASSERT_TRUE (second.instantiate (48000.0, 512));
    const auto a = testProgramme (48000.0, 1.0, 11u);
    const auto b = testProgramme (48000.0, 1.0, 22u);
    EXPECT_EQ (firstDifference (first.process (a, {}, { 512 }), a), -1);
    EXPECT_EQ (firstDifference (second.process (b, a, { 300 }), b), -1);
    EXPECT_EQ (firstDifference (first.process (b, {}, { 64 }), b), -1);
}

TEST (Lv2Lifecycle, ReactivationAtAnotherRateKeepsPassingAudio)
{
    Lv2TestHost host;
    ASSERT_TRUE (host.select (pluginUri));
    for (const double rate : { 44100.0, 96000.0, 48000.0 })
    {
        ASSERT_TRUE (host.instantiate (rate, 2048));
        const auto programme = testProgramme (rate, 0.5, (uint32_t) rate);
        EXPECT_EQ (firstDifference (host.process (programme, {}, { 2048, 17 }), programme), -1) << rate;
        host.shutDown();
    }
}
