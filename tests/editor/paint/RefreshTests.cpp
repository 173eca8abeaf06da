// The window's refresh asks for a repaint only when something the window shows has changed:
// a stopped host costs a few comparisons per tick, and what is drawn is what a full paint of
// the same state draws.
#include "PaintTestSupport.h"
#include "diagnostics/DiagnosticInterpreter.h"
#include "editor/EditorText.h"
#include "support/CallCounter.h"

#include <functional>

using namespace merlox;
using merlox::test::WindowFixture;

namespace
{
class RefreshFixture : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The route check's outcome changes the status the window shows: the tests start once it
        // is painted.
        waitForTheRouteCheck();
        editor->timerCallback();
    }

    // Repaints asked for by `ticks` refreshes.
    int repaintsAfter (int ticks = 1)
    {
        const int before = editor->refreshRepaints;
        for (int k = 0; k < ticks; ++k)
            editor->timerCallback();
        return editor->refreshRepaints - before;
    }

    // Audio on both inputs that every meter reads as silence.
    void feedSilence (double seconds)
    {
        juce::AudioBuffer<float> block (4, kBlock);
        block.clear();
        juce::MidiBuffer midi;
        for (int k = 0; k < (int) (seconds * kRate / kBlock); ++k)
            processor->processBlock (block, midi);
    }
};
} // namespace

TEST_F (RefreshFixture, NothingNewAsksForNoRepaint)
{
    // The fixture's tick took the programme; nothing has been published since.
    EXPECT_EQ (repaintsAfter (5), 0);

    feed (0.5);
    EXPECT_EQ (repaintsAfter(), 1) << "new programme";
    EXPECT_EQ (repaintsAfter (5), 0) << "the host stopped calling";

    // A host that goes on calling with silence publishes on every block. The smoothed figures
    // decay for about a minute before they rest at zero; then the repaints stop (the seconds the
    // standard meter has measured keep counting, but no paint shows them).
    feedSilence (60.0);
    EXPECT_EQ (repaintsAfter(), 1);
    feedSilence (0.1);
    EXPECT_EQ (repaintsAfter(), 0) << "silence after the figures settled";
}

TEST_F (RefreshFixture, EveryShownChangeAsksForOneRepaint)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "programme", [&] { feed (0.1); } },
        { "mode", [&] { processor->mode.store (2); } },
        { "mode back", [&] { processor->mode.store (0); } },
        { "genre", [&] { editor->genreBox.setSelectedId (4, juce::dontSendNotification); } },
        { "options open", [&] { editor->showOptions = true; } },
        { "tutorial open", [&] { editor->showTutorial = true; } },
        { "tutorial dismissed", [&] { editor->tutorialDismissed = true; } },
        { "centre view", [&] { editor->centerMode = 1; } },
        { "chat text", [&] { editor->chatTranscript = "You: louder?"; } },
        { "reference file", [&] { editor->referenceFileNames[2] = "ref3.wav"; } },
        { "reference status", [&] { editor->referenceStatus = "Reference 3 selected."; } },
        { "route status", [&] { editor->apiRouteStatus = "API route saved."; } },
        { "mixer knob", [&] { editor->referenceMixerSliders[1].setValue (20.0, juce::dontSendNotification); } },
        { "size", [&] { editor->setSize (1100, 700); } },
        { "standard meter reset",
          [&]
          {
              processor->mixAStandard.requestReset();
              feedSilence (0.02);
          } },
    };
    editor->timerCallback();
    for (const auto& [name, change] : cases)
    {
        SCOPED_TRACE (name);
        change();
        EXPECT_EQ (repaintsAfter(), 1);
        EXPECT_EQ (repaintsAfter (3), 0) << "asked again without a change";
    }
}

TEST_F (RefreshFixture, AnIdleRefreshDatesTheSnapshotsItKeeps)
{
    // The assistant's context gives the snapshot's time: a kept one is dated as a new one would be.
    editor->timerCallback();
    const auto before =
        std::pair{ editor->mixAState.currentSnapshotTimestampMs, editor->mixBState.currentSnapshotTimestampMs };
    juce::Thread::sleep (20);
    ASSERT_EQ (repaintsAfter(), 0);
    EXPECT_GE (editor->mixAState.currentSnapshotTimestampMs, before.first + 15.0);
    EXPECT_GE (editor->mixBState.currentSnapshotTimestampMs, before.second + 15.0);
}

// The assistant's context holds an entry of the mix's health for every 100 ms of the last five
// seconds, whether or not the host sends audio.
TEST_F (RefreshFixture, IdleRefreshesKeepTheFiveSecondHistory)
{
    const auto historyEntries = [&]
    {
        const auto context =
            DiagnosticInterpreter::instance().buildContextJson (editor->mixAState, "Ollama / Local", {}, {});
        int count = 0;
        for (int at = context.indexOf ("5s_history"); at >= 0; at = context.indexOf (at + 1, "5s_history"))
            ++count;
        return count;
    };
    const int before = historyEntries();
    for (int tick = 0; tick < 8; ++tick)
    {
        juce::Thread::sleep (110);
        ASSERT_EQ (repaintsAfter(), 0);
    }
    EXPECT_GE (historyEntries(), before + 8);
}

TEST_F (RefreshFixture, TheIdleTickAllocatesNothing)
{
    if (!test::callsAreCounted())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    // A due health check starts a request, which allocates whether or not anything changed: a
    // tick that a busy machine delayed into the check's window is not counted.
    const auto healthCheckDueBetween = [] (uint32_t from, uint32_t to)
    {
        for (auto ms = from; ms != to + 1; ++ms)
            if (healthCheckDue (ms))
                return true;
        return false;
    };
    editor->timerCallback();
    int counted = 0;
    for (int k = 0; k < 200 && counted < 20; ++k)
    {
        while (healthCheckDue (juce::Time::getMillisecondCounter() + 5))
            juce::Thread::sleep (5);
        const auto before = juce::Time::getMillisecondCounter();
        const test::CallCounter counter;
        editor->timerCallback();
        const auto allocations = counter[test::CallKind::allocation];
        if (healthCheckDueBetween (before, juce::Time::getMillisecondCounter()))
            continue;
        ++counted;
        EXPECT_EQ (allocations, 0) << counter.describe();
    }
    EXPECT_EQ (counted, 20);
    EXPECT_EQ (repaintsAfter(), 0);
}

TEST_F (RefreshFixture, APaintAfterSkippedTicksMatchesAFreshWindow)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        showMode (mode, 1280, 760);
        feed (0.3);
        editor->timerCallback();
        ASSERT_EQ (repaintsAfter (4), 0);
        const auto afterSkipped = paintOnly();

        // A second window on the same processor takes its snapshots on its first tick.
        MerloxAudioProcessorEditor fresh (*processor);
        fresh.showTutorial = false;
        fresh.setSize (1280, 760);
        fresh.timerCallback();
        juce::Image image (juce::Image::ARGB, 1280, 760, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            fresh.paint (g);
        }
        EXPECT_TRUE (merlox::test::pixelsWithin (afterSkipped, image, 0));
    }
}
