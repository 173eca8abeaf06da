// The blended reference, Mix A against it, the project's file fields, and the slots' background
// analysis (progress, a new pick cancelling the old, destruction while an analysis runs).
#include "files/AudioFileWriters.h"

#include "files/ReferenceProfile.h"
#include "files/ReferenceSlots.h"
#include "TestSettings.h"
#include "processor/PluginProcessor.h"
#include "processor/PluginState.h"

#include <gtest/gtest.h>

#include <thread>

namespace merlox::files
{
namespace
{
ReferenceProfile flat (const char* name, double lufs, double bandDb, double width)
{
    ReferenceProfile p;
    p.name = name;
    p.integratedLufs = lufs;
    p.truePeakDbtp = lufs + 10.0;
    p.plrDb = 10.0;
    p.loudnessRangeLu = 5.0;
    p.bandDb.fill (bandDb);
    p.width = width;
    return p;
}

TEST (ReferenceBlend, WeightsDecideWhichSlotsCountAndHowMuch)
{
    const auto a = flat ("a", -10.0, -6.0, 0.2), b = flat ("b", -14.0, -12.0, 0.6);
    const struct
    {
        std::array<const ReferenceProfile*, kReferenceSlots> slots;
        std::array<double, kReferenceSlots> weights;
        std::optional<double> lufs; // the blend's integrated loudness; none: no blend
    } cases[] = {
        { { &a, &b }, { 100, 100 }, -12.0 },
        { { &a, &b }, { 75, 25 }, -11.0 },
        { { &a, &b }, { 0, 40 }, -14.0 },               // a slider at 0 leaves its slot out
        { { &a, &b }, { 0, 0, 90 }, -12.0 },            // all loaded at 0: equal; an empty slot's weight counts nothing
        { { nullptr, &b }, { 100, 0 }, -14.0 },         // the only loaded slot, at 0, counts alone
        { { &a, nullptr, &b }, { NAN, 0, 50 }, -14.0 }, // a weight that is no number counts 0
        { {}, { 100, 100 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto blend = blendProfiles (c.slots, c.weights);
        ASSERT_EQ (blend.has_value(), c.lufs.has_value());
        if (blend)
            EXPECT_NEAR (blend->integratedLufs, *c.lufs, 1e-9) << blend->name;
    }
}

TEST (ReferenceBlend, MixAAgainstTheReference)
{
    const auto mix = flat ("mix", -14.0, -9.0, 0.3);
    const auto same = compareWithReference (mix, mix);
    EXPECT_DOUBLE_EQ (same.matchPercent, 100.0);

    const auto louder = flat ("ref", -8.0, -12.0, 0.55);
    const auto c = compareWithReference (mix, louder);
    EXPECT_DOUBLE_EQ (c.levelMatchDb, 6.0); // reference less Mix A
    EXPECT_DOUBLE_EQ (c.bandDifferenceDb[2], 3.0);
    EXPECT_NEAR (c.widthDifference, -0.25, 1e-12);
    // Tonal 3 of 12 dB, loudness 6 of 12 dB, PLR 0, width 0.25 of 0.5: (0.75 + 0.5 + 1 + 0.5) / 4.
    EXPECT_NEAR (c.matchPercent, 68.75, 1e-9);

    // A silent mix (nothing measured) still compares on what is known.
    auto silent = mix;
    silent.integratedLufs = silent.plrDb = StandardLoudnessReading::unmeasured;
    EXPECT_TRUE (std::isfinite (compareWithReference (silent, louder).matchPercent));
}

TEST (ReferenceState, PathsAndWeightsRoundTripAndOldStatesLoadEmpty)
{
    ProjectState state;
    state.filePaths[0] = "/music/refs/first.flac";
    state.filePaths[4] = "/music/refs/fifth.mp3";
    state.filePaths[5] = "/music/compare.wav";
    state.filePaths[6] = "/music/chat.opus";
    state.referenceWeights = { 100.0, 0.0, 25.0, 55.0, 12.5 };
    const auto restored = restoreFromXml (*createStateXml (state), {});
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->filePaths, state.filePaths);
    EXPECT_EQ (restored->referenceWeights, state.referenceWeights);

    // An older state has none of the fields: empty slots, default weights.
    auto old = createStateXml ({});
    for (const auto* name : kFilePathAttributes)
        old->removeAttribute (name);
    for (int i = 1; i <= 5; ++i)
        old->removeAttribute ("ref" + juce::String (i) + "Weight");
    const auto fromOld = restoreFromXml (*old, {});
    ASSERT_TRUE (fromOld.has_value());
    for (const auto& p : fromOld->filePaths)
        EXPECT_TRUE (p.isEmpty());
    EXPECT_EQ (fromOld->referenceWeights, ProjectState().referenceWeights);

    // Paths are only taken as absolute file paths; weights are held in 0..100.
    auto hostile = createStateXml ({});
    hostile->setAttribute ("ref1Path", "relative/file.wav");
    hostile->setAttribute ("ref2Path", "/ok\nrm -rf /");
    hostile->setAttribute ("ref3Path", "/" + juce::String::repeatedString ("a", 5000));
    hostile->setAttribute ("ref1Weight", "1e300");
    hostile->setAttribute ("ref2Weight", "-5");
    hostile->setAttribute ("ref3Weight", "nan");
    const auto held = restoreFromXml (*hostile, {});
    ASSERT_TRUE (held.has_value());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (held->filePaths[(size_t) i].isEmpty()) << i;
    EXPECT_EQ (held->referenceWeights[0], 100.0);
    EXPECT_EQ (held->referenceWeights[1], 0.0);
    EXPECT_EQ (held->referenceWeights[2], 55.0);
}

class Slots : public ::testing::Test
{
protected:
    juce::File write (const juce::String& name, double seconds)
    {
        auto file = folder.getFile().getChildFile (name);
        EXPECT_TRUE (
            test::writeAudioFile (file, 2, 48000.0, (int) (seconds * 48000.0), test::sineOf (440.0, 48000.0, 0.2f)));
        return file;
    }

    static ReferenceSlots::View waitFor (ReferenceSlots& slots, int slot)
    {
        for (int i = 0; i < 3000; ++i)
        {
            const auto v = slots.view (slot);
            if (v.state != ReferenceSlots::View::State::analysing)
                return v;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        ADD_FAILURE() << "slot " << slot << " still analysing";
        return slots.view (slot);
    }

    juce::TemporaryFile folder;
    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

TEST_F (Slots, PickShowsProgressThenTheProfile)
{
    ReferenceSlots slots;
    slots.blockSize = 64; // many small steps, so that progress shows
    const auto file = write ("ref.flac", 20.0);
    slots.pick (1, file.getFullPathName());
    bool sawProgress = false;
    for (int i = 0; i < 3000 && slots.view (1).state == ReferenceSlots::View::State::analysing; ++i)
    {
        const auto text = slots.view (1).statusText();
        sawProgress =
            sawProgress || (text.startsWith ("analysing ") && text.endsWith (" %") && text != "analysing 0 %");
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_TRUE (sawProgress);
    const auto v = waitFor (slots, 1);
    ASSERT_EQ (v.state, ReferenceSlots::View::State::ready) << v.reason;
    EXPECT_EQ (v.statusText(), "ref.flac");
    ASSERT_NE (v.profile, nullptr);
    EXPECT_NEAR (v.profile->integratedLufs, -14.6, 0.3); // two 0.2 sines, one per channel
    EXPECT_EQ (v.measurement->standardMeter, nullptr);   // the profile is kept, not the programme
    EXPECT_TRUE (slots.blended().has_value());
}

TEST_F (Slots, BadPicksSayWhy)
{
    ReferenceSlots slots;
    auto text = folder.getFile().getChildFile ("notes.wav");
    text.replaceWithText ("no audio");
    const auto cut = folder.getFile().getChildFile ("cut.ogg");
    const auto whole = write ("whole.ogg", 4.0);
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);

    slots.pick (ReferenceSlots::chatFile, text.getFullPathName());
    slots.pick (ReferenceSlots::compareFile, cut.getFullPathName());
    slots.pick (2, folder.getFile().getChildFile ("moved.wav").getFullPathName());
    EXPECT_TRUE (
        waitFor (slots, ReferenceSlots::chatFile).statusText().startsWith ("cannot read: not a decodable audio file"));
    EXPECT_TRUE (waitFor (slots, ReferenceSlots::compareFile)
                     .statusText()
                     .startsWith ("cannot read: truncated: the stream is damaged at "));
    EXPECT_EQ (slots.view (2).statusText(), "missing: moved.wav");
    EXPECT_FALSE (slots.blended().has_value());
}

// A new pick replaces the running analysis of its slot; destroying the slots while analyses run
// cancels and joins them (ThreadSanitizer and AddressSanitizer watch this).
TEST_F (Slots, RepickAndDestroyWhileRunning)
{
    const auto longFile = write ("long.wav", 120.0);
    const auto shortFile = write ("short.wav", 1.0);
    {
        ReferenceSlots slots;
        slots.pick (0, longFile.getFullPathName());
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        slots.pick (0, shortFile.getFullPathName());
        const auto v = waitFor (slots, 0);
        EXPECT_EQ (v.statusText(), "short.wav");
    }
    for (int round = 0; round < 5; ++round)
    {
        ReferenceSlots slots;
        for (int slot = 0; slot < ReferenceSlots::slotCount; ++slot)
            slots.pick (slot, longFile.getFullPathName());
        std::thread reader (
            [&]
            {
                for (int i = 0; i < 200; ++i)
                    (void) slots.view (i % ReferenceSlots::slotCount);
            });
        std::this_thread::sleep_for (std::chrono::milliseconds (5 * round));
        reader.join();
    }
}

// A project reopened analyses its files again (a moved one shows missing); removing the plug-in
// while they are analysed cancels and joins the analyses.
TEST_F (Slots, AProjectAnalysesItsFilesAgainAndTheProcessorJoinsThem)
{
    const auto longFile = write ("long.wav", 120.0);
    const auto shortFile = write ("short.flac", 1.0);
    juce::MemoryBlock saved;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        test::IsolatedSettings settings;
        auto first = settings.processor();
        first->referenceSlots.pick (0, shortFile.getFullPathName());
        first->referenceSlots.pick (1, folder.getFile().getChildFile ("moved away.mp3").getFullPathName());
        first->referenceSlots.pick (ReferenceSlots::compareFile, longFile.getFullPathName());
        first->referenceSlots.setWeight (0, 30.0);
        first->getStateInformation (saved);
        first.reset(); // while the long file is still being analysed

        auto second = settings.processor();
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (waitFor (second->referenceSlots, 0).statusText(), "short.flac");
        EXPECT_EQ (second->referenceSlots.view (1).statusText(), "missing: moved away.mp3");
        EXPECT_EQ (second->referenceSlots.weights()[0], 30.0);
        EXPECT_EQ (second->referenceSlots.view (ReferenceSlots::compareFile).path, longFile.getFullPathName());
        second.reset();
    }
}

} // namespace
} // namespace merlox::files
