#include "TestSettings.h"
#include "TestSignals.h"
#include "processor/SessionHistory.h"

#include <gtest/gtest.h>

using merlox::SavedSessionSlots;
using merlox::SessionCandle;
using merlox::test::IsolatedSettings;

namespace
{
SessionCandle candle (float level)
{
    return { level, level + 0.1f, level - 0.1f, level, false };
}

void playSine (merlox::MerloxAudioProcessor& p, float amplitude, int blocks)
{
    merlox::test::SineSource sine (440.0, 48000.0, amplitude);
    juce::MidiBuffer midi;
    for (int k = 0; k < blocks; ++k)
    {
        auto block = sine.next (512);
        p.processBlock (block, midi);
    }
}
} // namespace

TEST (SessionHistory, LoadingTakesTheNewestSlotsInOrder)
{
    SavedSessionSlots file;
    file.count = 3;
    file.slots[7] = candle (0.3f);
    file.slots[8] = candle (0.4f);
    file.slots[9] = candle (0.5f);
    file.slots[0] = candle (0.9f); // in front of the counted slots: ignored

    const auto ring = merlox::ringFromSlots (file);
    EXPECT_EQ (ring.count, 3);
    EXPECT_EQ (ring.writeIndex, 3);
    EXPECT_EQ (ring.candles[0], candle (0.3f));
    EXPECT_EQ (ring.candles[2], candle (0.5f));
    EXPECT_EQ (ring.candles[3], SessionCandle{});

    // Written back, the file is what it was (apart from the ignored slot).
    auto expected = file;
    expected.slots[0] = {};
    EXPECT_EQ (merlox::slotsFromRing (ring).slots, expected.slots);
}

TEST (SessionHistory, CountsAndValuesAreClamped)
{
    const std::pair<int, int> counts[] = { { 15, 10 }, { -1, 0 }, { 0, 0 }, { 10, 10 } };
    for (const auto& [stored, loaded] : counts)
    {
        SavedSessionSlots file;
        file.count = stored;
        for (auto& slot : file.slots)
            slot = candle (0.5f);
        EXPECT_EQ (merlox::ringFromSlots (file).count, loaded) << stored;
    }

    SavedSessionSlots file;
    file.count = 1;
    file.slots[9] = { -2.0f, 7.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, true };
    EXPECT_EQ (merlox::ringFromSlots (file).candles[0], (SessionCandle{ 0.0f, 1.0f, 0.0f, 0.5f, false }));
}

TEST (SessionHistory, SilentSessionsAreStoredThenSkippedButCounted)
{
    IsolatedSettings isolated;
    {
        const auto p = isolated.processor();
        p->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        juce::MidiBuffer midi;
        for (int k = 0; k < 10; ++k)
            p->processBlock (silence, midi);
    }
    const auto file = isolated.store()->loadSessions();
    EXPECT_EQ (file.count, 1);
    EXPECT_EQ (file.slots[9], SessionCandle{});

    const auto next = isolated.processor();
    next->prepareToPlay (48000.0, 512);
    EXPECT_EQ (next->mixAEngine.savedSessionCount, 1);
    EXPECT_EQ (next->mixAEngine.savedSessionWriteIndex, 0);
}

TEST (SessionHistory, ScanInstancesLeaveTheHistoryAlone)
{
    IsolatedSettings isolated;
    SavedSessionSlots stored;
    stored.count = 2;
    stored.slots[8] = candle (0.4f);
    stored.slots[9] = candle (0.6f);
    isolated.store()->saveSessions (stored);
    const auto before = isolated.file().loadFileAsString();

    isolated.processor().reset(); // never prepared
    EXPECT_EQ (isolated.file().loadFileAsString(), before);

    {
        const auto p = isolated.processor(); // prepared, never processed
        p->prepareToPlay (44100.0, 512);
        const auto snap = p->mixAEngine.snapshot();
        EXPECT_EQ (snap.savedSessionCount, 2);
        EXPECT_FLOAT_EQ (snap.sessionClose[9], 0.6f);
        EXPECT_FLOAT_EQ (snap.sessionClose[8], 0.4f);
    }
    const auto after = isolated.store()->loadSessions();
    EXPECT_EQ (after.count, 2);
    EXPECT_EQ (after.slots, stored.slots);
}

TEST (SessionHistory, OverlappingInstancesKeepBothSessions)
{
    IsolatedSettings isolated;
    auto first = isolated.processor();
    auto second = isolated.processor();
    first->prepareToPlay (48000.0, 512);
    second->prepareToPlay (48000.0, 512);
    playSine (*first, 0.9f, 40);
    playSine (*second, 0.05f, 40);
    const float firstClose = first->mixAEngine.sessionCandle.close;
    const float secondClose = second->mixAEngine.sessionCandle.close;
    ASSERT_NE (firstClose, secondClose);

    first.reset();
    second.reset();
    const auto file = isolated.store()->loadSessions();
    EXPECT_EQ (file.count, 2);
    EXPECT_FLOAT_EQ (file.slots[8].close, firstClose);
    EXPECT_FLOAT_EQ (file.slots[9].close, secondClose);
}

TEST (SessionHistory, TheEleventhSessionReplacesTheOldest)
{
    merlox::SavedSessionRing ring;
    for (int k = 0; k < 11; ++k)
        ring = merlox::withSessionAppended (ring, { 0.0f, 0.5f, 0.0f, (float) (k + 1) / 20.0f, true });
    EXPECT_EQ (ring.count, 10);
    EXPECT_EQ (ring.writeIndex, 1);
    const auto file = merlox::slotsFromRing (ring);
    EXPECT_FLOAT_EQ (file.slots[0].close, 2.0f / 20.0f);
    EXPECT_FLOAT_EQ (file.slots[9].close, 11.0f / 20.0f);
    EXPECT_FALSE (file.slots[9].started);

    // An empty session is not appended.
    EXPECT_EQ (merlox::withSessionAppended (ring, {}).count, 10);
    EXPECT_EQ (merlox::withSessionAppended (merlox::SavedSessionRing{}, {}).count, 0);
}

// The count is held to 0..10 as it is read from the file, before anything can wrap it: the
// framework's own conversion turns 4294967297 into 1 and -4294967295 into 1.
TEST (SessionHistory, TheFilesCountIsHeldToItsRangeWithoutWrapping)
{
    const std::pair<const char*, int> counts[] = {
        { "4294967297", 10 }, { "-4294967295", 0 }, { "99999999999999999999", 10 },
        { "2147483648", 10 }, { "-2147483649", 0 }, { "7", 7 },
        { " 3x", 3 },         { "not a number", 0 }
    };
    IsolatedSettings isolated;
    for (const auto& [stored, loaded] : counts)
    {
        {
            juce::PropertiesFile file (isolated.file(), merlox::SettingsStore::fileOptions());
            file.setValue ("sessionCandleCount", stored);
            for (int k = 0; k < merlox::kCandleSlots; ++k)
                file.setValue ("sessionHigh" + juce::String (k), "0.5");
        }
        EXPECT_EQ (isolated.store()->loadSessions().count, loaded) << stored;
        const auto p = isolated.processor();
        p->prepareToPlay (48000.0, 512);
        EXPECT_EQ (p->mixAEngine.savedSessionCount, loaded) << stored;
    }
}
