// Memory of the refresh: once the window has painted at a size, a refresh with nothing new
// neither allocates nor asks for a paint, however many follow; and what the refresh keeps goes
// with the window.
#include "PaintTestSupport.h"
#include "diagnostics/MerloxEngineClient.h"
#include "editor/EditorText.h"
#include "support/CallCounter.h"

namespace merlox::test
{
namespace
{
class RefreshMemory : public WindowFixture
{
protected:
    void paintPending()
    {
        if (editor->pendingRepaint.isEmpty())
            return;
        juce::Graphics g (screen);
        g.reduceClipRegion (editor->pendingRepaint);
        editor->paintEntireComponent (g, false);
        editor->pendingRepaint.clear();
    }

    juce::Image screen{ juce::Image::ARGB, 1280, 760, true, juce::SoftwareImageType() };
};

TEST_F (RefreshMemory, IdleRefreshesAllocateNothing)
{
    if (!callsAreCounted())
        GTEST_SKIP() << "a sanitizer's runtime owns the allocation entry points";

    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (mode);
        showMode (mode, 1280, 760);
        for (int k = 0; k < 500 && MerloxEngineClient::instance().pingInFlight.load(); ++k)
            juce::Thread::sleep (10);
        editor->pendingRepaint = editor->getLocalBounds();
        paintPending();
        editor->timerCallback();
        paintPending();

        int counted = 0;
        for (int k = 0; k < 200; ++k)
        {
            // The interpreter's history takes an entry of the unchanged snapshot every 100 ms,
            // and building its context allocates; so does starting the assistant route's health
            // check every three seconds. Every other idle refresh must not.
            const double interpreterUpdated = editor->lastInterpreterUpdateMs;
            const bool healthCheckBefore = healthCheckDue (juce::Time::getMillisecondCounter());
            long allocations = 0;
            std::string calls;
            {
                CallCounter counter;
                editor->timerCallback();
                paintPending();
                allocations = counter[CallKind::allocation];
                calls = counter.describe();
            }
            if (editor->lastInterpreterUpdateMs != interpreterUpdated || healthCheckBefore
                || healthCheckDue (juce::Time::getMillisecondCounter()))
                continue;
            ++counted;
            EXPECT_EQ (allocations, 0) << "refresh " << k << ": " << calls;
            juce::Thread::sleep (1);
        }
        EXPECT_GT (counted, 100);
    }
}
} // namespace
} // namespace merlox::test
