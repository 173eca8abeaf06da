#include "TestSettings.h"
#include "processor/PluginState.h"

#include <gtest/gtest.h>

using merlox::test::IsolatedSettings;

namespace
{
// Wraps raw bytes, which need not be valid UTF-8.
juce::MemoryBlock wrapBytes (const std::string& bytes)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    out.flush();
    return blob;
}

juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return blob;
}

class PluginStateTest : public ::testing::Test
{
protected:
    void restore (const juce::String& xmlText)
    {
        const auto blob = wrap (xmlText);
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    float sessionParameter() const { return processor->parameters.getParameter ("session_initialized")->getValue(); }

    IsolatedSettings isolated;
    std::unique_ptr<merlox::MerloxAudioProcessor> processor = isolated.processor();
};
} // namespace

TEST_F (PluginStateTest, DefaultBlobHoldsEveryAttributeInOrder)
{
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (blob.getData()), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4)), blob.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    const auto xml = merlox::parseStateBlob (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MERLOX_STATE");
    EXPECT_EQ (xml->getNumChildElements(), 0);
    const std::pair<const char*, const char*> expected[] = {
        { "version", "2" },
        { "mode", "0" },
        { "theme", "1" },
        { "layout", "3" },
        { "genre", "1" },
        { "gate", "0.35" },
        { "aiProvider", "ollama" },
        { "apiEndpoint", "http://127.0.0.1:11434" },
        { "aiModel", "merlox:latest" },
        { "session_initialized", "0" },
        { "deliveryTarget", "none" },
        { "transportReset", "0" },
        // The reference mixer's weights follow the fields above; empty slots write no path.
        { "ref1Weight", "80.0" },
        { "ref2Weight", "55.0" },
        { "ref3Weight", "55.0" },
        { "ref4Weight", "55.0" },
        { "ref5Weight", "55.0" },
    };
    ASSERT_EQ (xml->getNumAttributes(), (int) std::size (expected));
    for (int k = 0; k < xml->getNumAttributes(); ++k)
    {
        EXPECT_EQ (xml->getAttributeName (k), expected[k].first);
        EXPECT_EQ (xml->getAttributeValue (k), expected[k].second) << expected[k].first;
    }
}

TEST_F (PluginStateTest, RestoreClampsCutsAndForces)
{
    struct Case
    {
        const char* attributes;
        int mode, genre;
        double gate;
        float session;
    };
    const Case cases[] = {
        { "mode=\"7\" genre=\"0\" gate=\"1.5\"", 2, 1, 1.0, 0.0f },
        { "mode=\"-3\" genre=\"12\" gate=\"-0.2\" session_initialized=\"  yes\"", 0, 6, 0.0, 1.0f },
        { "genre=\"4\" theme=\"4\" layout=\"1\" session_initialized=\"true\"", 0, 4, 0.35, 1.0f },
        { "mode=\"1\" session_initialized=\"1\"", 1, 1, 0.35, 1.0f },
        { "mode=\"2x\" session_initialized=\"false\"", 2, 1, 0.35, 0.0f },
        { "mode=\"abc\" gate=\"nan\" session_initialized=\"no\"", 0, 1, 0.35, 0.0f },
        { "session_initialized=\"0\"", 0, 1, 0.35, 0.0f },
        // Integers beyond the int range (and beyond 64 bits) are held at the nearest end of the
        // field's range, never wrapped.
        { "mode=\"4294967297\" genre=\"3000000000\"", 2, 6, 0.35, 0.0f },
        { "mode=\"-4294967295\" genre=\"-2147483648\"", 0, 1, 0.35, 0.0f },
        { "mode=\"99999999999999999999\" genre=\" 18446744073709551617x\"", 2, 6, 0.35, 0.0f },
    };
    for (const auto& c : cases)
    {
        processor->mode = 1;
        processor->parameters.getParameter ("session_initialized")->setValueNotifyingHost (1.0f);
        restore (juce::String ("<merlox_state ") + c.attributes + "/>");
        EXPECT_EQ (processor->mode.load(), c.mode) << c.attributes;
        EXPECT_EQ (processor->settings.genre, c.genre) << c.attributes;
        EXPECT_DOUBLE_EQ (processor->settings.gate, c.gate) << c.attributes;
        EXPECT_EQ (processor->settings.theme, 1);
        EXPECT_EQ (processor->settings.layout, 3);
        EXPECT_EQ (sessionParameter(), c.session) << c.attributes;
        processor->settings = {};
    }
}

TEST_F (PluginStateTest, DeliveryTargetAndTransportResetRestore)
{
    struct Case
    {
        const char* attributes;
        const char* target;
        int transportReset;
    };
    const Case cases[] = {
        { "deliveryTarget=\"spotify\" transportReset=\"1\"", "spotify", 1 },
        { "deliveryTarget=\"EBU R 128\" transportReset=\"2\"", "ebu-r128", 2 },
        // A name this build does not know is no target; a mode out of range is held at its end.
        { "deliveryTarget=\"netflix\" transportReset=\"7\"", "none", 2 },
        { "deliveryTarget=\"\" transportReset=\"-1\"", "none", 0 },
        { "deliveryTarget=\"spotify&#10;\" transportReset=\"x\"", "none", 0 },
        // A state from before targets keeps the instance's default and resets on an earlier start.
        { "mode=\"1\"", "tidal", 0 },
    };
    for (const auto& c : cases)
    {
        processor->settings.deliveryTarget = "tidal";
        processor->transportReset = 1;
        restore (juce::String ("<MERLOX_STATE ") + c.attributes + "/>");
        EXPECT_EQ (processor->settings.deliveryTarget, c.target) << c.attributes;
        EXPECT_EQ (processor->transportReset.load(), c.transportReset) << c.attributes;
    }

    processor->settings.deliveryTarget = "apple-music";
    processor->transportReset = 2;
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    auto other = isolated.processor();
    other->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (other->settings.deliveryTarget, "apple-music");
    EXPECT_EQ (other->transportReset.load(), 2);
}

TEST_F (PluginStateTest, TextsAreCutAndTheKeyIsNeverTouched)
{
    const juce::String fakeKey{ "sk-test-NOT-A-REAL-KEY-42" };
    processor->settings.apiKey = fakeKey;
    restore ("<MERLOX_STATE aiProvider=\"" + juce::String::repeatedString ("p", 40) + "\" aiModel=\""
             + juce::String::repeatedString ("m", 100) + "\" apiKey=\"stolen\"/>");
    EXPECT_EQ (processor->settings.aiProvider.length(), 32);
    EXPECT_EQ (processor->settings.aiModel.length(), 80);
    EXPECT_EQ (processor->settings.apiEndpoint, "http://127.0.0.1:11434"); // missing: kept
    EXPECT_TRUE (processor->settings.apiKey == fakeKey);

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    EXPECT_FALSE (blob.toString().contains (fakeKey));
}

TEST_F (PluginStateTest, MalformedBlobsChangeNothing)
{
    processor->mode = 1;
    processor->settings.genre = 4;

    std::vector<juce::MemoryBlock> blobs;
    blobs.emplace_back();
    blobs.emplace_back (8, true);
    blobs.push_back (wrap ("<OTHER_STATE mode=\"2\" genre=\"2\"/>"));
    blobs.push_back (wrap ("<MERLOX_STATE mode=\"2\" genre=\"2\""));
    blobs.push_back (wrap ("not xml at all"));
    auto wrongMagic = wrap ("<MERLOX_STATE mode=\"2\"/>");
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;
    blobs.push_back (wrongMagic);
    for (const int length : { 0, -5 })
    {
        auto b = wrap ("<MERLOX_STATE mode=\"2\"/>");
        static_cast<juce::int32*> (b.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::int32) length);
        blobs.push_back (b);
    }
    blobs.push_back (wrap ("<MERLOX_STATE mode=\"2\">" + juce::String::repeatedString ("<a>", 200000)
                           + juce::String::repeatedString ("</a>", 200000) + "</MERLOX_STATE>"));
    blobs.push_back (wrapBytes ("<MERLOX_STATE mode=\"2\"><a><b/></a\xff\xff\xff\xff>=/MERLOX_STATE>"));
    blobs.push_back (wrapBytes ("<MERLOX_STATE mode=\"2\" aiModel=\"\xf0\x9f\"/>"));
    // A processing instruction followed by text inside an element: the framework's parser would
    // never return.
    blobs.push_back (wrap ("<MERLOX_STATE mode=\"2\"><a><?pi?>text</a></MERLOX_STATE>"));
    blobs.push_back (wrap ("<?xml version=\"1.0\"?>\n<MERLOX_STATE mode=\"2\"><?pi?>text</MERLOX_STATE>"));
    // A self-referencing entity: the framework's parser would expand it until the stack
    // overflows. A document type of any kind is refused, as no state ever holds one.
    blobs.push_back (wrap ("<!DOCTYPE x [<!ENTITY a \"&xa;\">]><MERLOX_STATE mode=\"&a;\" genre=\"2\"/>"));
    blobs.push_back (wrap ("<?xml version=\"1.0\"?>\n<!DOCTYPE MERLOX_STATE>\n<MERLOX_STATE mode=\"2\" genre=\"2\"/>"));
    juce::Random random (1);
    juce::MemoryBlock garbage (4096);
    for (size_t k = 0; k < garbage.getSize(); ++k)
        garbage[k] = (char) random.nextInt (256);
    blobs.push_back (garbage);

    for (size_t k = 0; k < blobs.size(); ++k)
    {
        const auto& blob = blobs[k];
        SCOPED_TRACE ("blob " + std::to_string (k));
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (processor->mode.load(), 1);
        EXPECT_EQ (processor->settings.genre, 4);
    }

    // A length beyond the blob reads the text up to the blob's end.
    auto longer = wrap ("<MERLOX_STATE mode=\"2\"/>");
    static_cast<juce::int32*> (longer.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::int32) 1 << 30);
    processor->setStateInformation (longer.getData(), (int) longer.getSize());
    EXPECT_EQ (processor->mode.load(), 2);
}

TEST_F (PluginStateTest, RoundTripBetweenInstances)
{
    processor->mode = 2;
    processor->settings.genre = 5;
    processor->settings.gate = 0.8;
    processor->parameters.getParameter ("session_initialized")->setValueNotifyingHost (1.0f);
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    const auto other = isolated.processor();
    other->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (other->mode.load(), 2);
    EXPECT_EQ (other->settings.genre, 5);
    EXPECT_DOUBLE_EQ (other->settings.gate, 0.8);
    EXPECT_EQ (other->parameters.getParameter ("session_initialized")->getValue(), 1.0f);
}

// Hosts (and validators that set every parameter at random) leave the flag anywhere between 0
// and 1, save the state, restore that very state and compare the flag with what it was.
// Restoring the state last handed out gives back the exact value, whichever way the state
// counted it: the flag reads as the parameter's snapped value, which is 1 from 0.5 and from the
// float just below it (0.5 + 0.5 rounds to 1 there), where a restore that judged the exact value
// against 0.5 on its own set the flag to 1. Another instance reads the attribute as 0 or 1.
TEST_F (PluginStateTest, TheFlagsExactValueComesBackFromItsOwnState)
{
    const float half = 0.5f;
    const struct
    {
        float value;
        int stored; // -1: either, as long as the restores agree with it
    } cases[] = { { 0.0f, 0 },
                  { 0.25f, 0 },
                  { std::nextafter (std::nextafter (half, 0.0f), 0.0f), 0 },
                  { std::nextafter (half, 0.0f), -1 },
                  { half, 1 },
                  { std::nextafter (half, 1.0f), 1 },
                  { 0.75f, 1 },
                  { 1.0f, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value, 9));
        auto* flag = processor->parameters.getParameter ("session_initialized");
        flag->setValueNotifyingHost (c.value);
        ASSERT_EQ (flag->getValue(), c.value);

        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        const auto xml = merlox::parseStateBlob (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr);
        const int stored = xml->getIntAttribute ("session_initialized", -1);
        EXPECT_TRUE (stored == 0 || stored == 1) << stored;
        if (c.stored >= 0)
            EXPECT_EQ (stored, c.stored);

        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (flag->getValue(), c.value);

        const auto other = isolated.processor();
        other->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (other->parameters.getParameter ("session_initialized")->getValue(), (float) stored);
    }
}
