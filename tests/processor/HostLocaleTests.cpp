// A host may set the process-wide C++ locale to one with a decimal comma and digit grouping.
// The numbers written into the settings file and the host state must still come out in the
// classic form and read back exactly, and what earlier builds wrote must read as it always did.
#include "HostLocale.h"
#include "TestSettings.h"
#include "TestSignals.h"
#include "analysis/ClassicNumbers.h"
#include "processor/PluginState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using merlox::test::IsolatedSettings;
using merlox::test::ScopedDecimalCommaLocale;

namespace
{
// Every character of a number in the classic form.
bool isClassicNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.e+-");
}

juce::String stateXmlText (merlox::MerloxAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}
} // namespace

TEST (HostLocale, ClassicTextReadsBackBitForBit)
{
#if defined(__MINGW32__) && !defined(_UCRT)
    // MinGW's C runtime here is msvcrt, whose strtod, under the framework's reader on Windows,
    // is not correctly rounded: a number may read back one bit off. Builds on Microsoft's
    // Universal C Runtime (Windows 10 and later, MSVC) read back exactly.
    GTEST_SKIP() << "msvcrt's strtod is not correctly rounded";
#endif
    const ScopedDecimalCommaLocale hostLocale;

    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> mantissa (-1.0, 1.0);
    std::uniform_int_distribution<int> exponent (-12, 12);
    std::vector<double> values{ 0.0, 1.0, -1.0, 0.35, 1234567.5, 1.0e-7, 5000.0, (double) 0.8204919f, -0.0 };
    for (int i = 0; i < 2000; ++i)
        values.push_back (std::ldexp (mantissa (random), exponent (random) * 4));

    for (const double v : values)
    {
        const auto text = merlox::toClassicString (v);
        ASSERT_TRUE (isClassicNumber (text)) << text;
        // The framework's reader accepts only the classic form; it must give the same double.
        EXPECT_EQ (text.getDoubleValue(), v) << text;
        EXPECT_EQ (std::signbit (text.getDoubleValue()), std::signbit (v)) << text;
    }
    // Whole numbers look as the framework has always written them.
    EXPECT_EQ (merlox::toClassicString (1.0), "1.0");
    EXPECT_EQ (merlox::toClassicString (0.0), "0.0");
    EXPECT_EQ (merlox::toClassicString (0.35), "0.35");
}

// The next instance finds the session that the last one stored, with its values as they were.
TEST (HostLocale, SavedSessionsSurviveTheNextInstance)
{
    IsolatedSettings isolated;
    const ScopedDecimalCommaLocale hostLocale;

    merlox::SessionCandle played;
    {
        const auto first = isolated.processor();
        first->prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        for (const float amplitude : { 0.3f, 0.05f })
        {
            merlox::test::SineSource sine (440.0, 48000.0, amplitude);
            for (int k = 0; k < 100; ++k)
            {
                auto block = sine.next (512);
                first->processBlock (block, midi);
            }
        }
        played = first->mixAEngine.sessionCandle;
        ASSERT_GT (played.close, 0.0f);
        ASSERT_GT (played.high, played.close); // a loud passage, then a quiet one
    }

    juce::XmlDocument document (isolated.file());
    const auto xml = document.getDocumentElement();
    ASSERT_NE (xml, nullptr);
    for (const auto* value : xml->getChildIterator())
    {
        if (value->getStringAttribute ("name").startsWith ("session"))
            EXPECT_TRUE (isClassicNumber (value->getStringAttribute ("val"))) << value->toString();
    }

    const auto second = isolated.processor();
    second->prepareToPlay (48000.0, 512);
    EXPECT_EQ (second->mixAEngine.savedSessionCount, 1);
    const auto& loaded = second->mixAEngine.savedSessions[0];
    EXPECT_EQ (loaded.open, played.open);
    EXPECT_EQ (loaded.high, played.high);
    EXPECT_EQ (loaded.low, played.low);
    EXPECT_EQ (loaded.close, played.close);
}

// The project's gate comes back from the host state as it was saved.
TEST (HostLocale, GateSurvivesTheHostState)
{
    const ScopedDecimalCommaLocale hostLocale;
    IsolatedSettings isolated;

    for (const double gate : { 0.35, 0.07, 0.5, 1.0, 0.0, 0.123456789 })
    {
        const auto saved = isolated.processor();
        auto settings = saved->getSettings();
        settings.gate = gate;
        saved->pushSettings (settings);
        juce::MemoryBlock blob;
        saved->getStateInformation (blob);

        const auto xml = merlox::parseStateBlob (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (isClassicNumber (xml->getStringAttribute ("gate"))) << xml->toString();

        const auto restored = isolated.processor();
        restored->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (restored->getSettings().gate, gate) << stateXmlText (*saved);
    }
}

// The context document carries the snapshot's summary sentence; its figures take a point too.
TEST (HostLocale, TheSummarySentenceWritesItsFiguresWithAPoint)
{
    const ScopedDecimalCommaLocale hostLocale;
    merlox::test::PreparedEngine engine;
    merlox::test::SineSource sine (440.0, 48000.0, 0.3f);
    for (int k = 0; k < 400; ++k)
        engine.pushAudioBlock (sine.next (512));

    const auto summary = juce::String (engine.snapshot().humanSummary);
    const auto between = [&summary] (int i, juce::juce_wchar c)
    {
        return summary[i] == c && juce::CharacterFunctions::isDigit (summary[i - 1])
               && juce::CharacterFunctions::isDigit (summary[i + 1]);
    };
    int points = 0;
    for (int i = 1; i + 1 < summary.length(); ++i)
    {
        // The figures are listed with ", " between them: a comma between digits is a decimal one.
        EXPECT_FALSE (between (i, ',')) << summary;
        points += between (i, '.') ? 1 : 0;
    }
    EXPECT_GE (points, 7) << summary;
}

// Files and projects written by earlier builds, in the classic form, read as they always did.
TEST (HostLocale, ClassicTextFromEarlierBuildsReadsAsBefore)
{
    IsolatedSettings isolated;
    isolated.file().replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                     "\n<PROPERTIES>\n"
                                     R"(  <VALUE name="sessionCandleCount" val="1"/>)"
                                     R"(  <VALUE name="sessionOpen9" val="0.8204919099807739"/>)"
                                     R"(  <VALUE name="sessionHigh9" val="0.9312345027923584"/>)"
                                     R"(  <VALUE name="sessionLow9" val="0.0"/>)"
                                     R"(  <VALUE name="sessionClose9" val="0.61"/>)"
                                     "\n</PROPERTIES>\n");

    const ScopedDecimalCommaLocale hostLocale;
    const auto p = isolated.processor();
    p->prepareToPlay (48000.0, 512);
    const auto& loaded = p->mixAEngine.savedSessions[0];
    EXPECT_EQ (loaded.open, (float) 0.8204919099807739);
    EXPECT_EQ (loaded.high, (float) 0.9312345027923584);
    EXPECT_EQ (loaded.low, 0.0f);
    EXPECT_EQ (loaded.close, 0.61f);

    const juce::String earlierState (R"(<MERLOX_STATE version="2" mode="1" theme="1" layout="3" genre="2" gate="0.35" )"
                                     R"(aiProvider="ollama" apiEndpoint="e" aiModel="m" session_initialized="0"/>)");
    const auto restored = merlox::restoreFromXml (*juce::parseXML (earlierState), {});
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->settings.gate, 0.35);
}
