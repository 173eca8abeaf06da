// The counters that the real-time and long-session tests rely on: a counter that counted
// nothing would let every "no allocation, no lock, no system call" check pass. Each program
// that links the counters runs this check too.
#include "support/CallCounter.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace merlox::test
{
namespace
{
void* volatile escape = nullptr;
}

TEST (CallCounter, TheCountersSeeWhatTheyCount)
{
    if (!callsAreCounted())
        GTEST_SKIP() << "the sanitizer owns these entry points";

    juce::ScopedJuceInitialiser_GUI juce;
    std::mutex mutex;
    juce::CriticalSection section;
    int futexWord = 0;
    const std::pair<CallKind, std::function<void()>> cases[] = {
        { CallKind::allocation, [] { juce::MemoryBlock block (1024); } },
        { CallKind::allocation,
          []
          {
              std::vector<int> values (64);
              escape = values.data(); // a new-expression whose memory is never used may be left out
          } },
        { CallKind::lock, [&] { std::lock_guard guard (mutex); } },
        { CallKind::lock, [&] { const juce::ScopedLock guard (section); } },
        { CallKind::lock, [&] { const juce::ScopedTryLock guard (section); } },
        { CallKind::systemCall, [] { juce::Time::getMillisecondCounterHiRes(); } },
        { CallKind::systemCall, [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); } },
        { CallKind::systemCall, [] { std::this_thread::yield(); } },
        { CallKind::systemCall,
          []
          {
              const auto file = juce::File::createTempFile ("merlox-realtime");
              file.replaceWithText ("x");
              file.deleteFile();
          } },
        { CallKind::systemCall, [&] { syscall (SYS_futex, &futexWord, 1 /* FUTEX_WAKE */, 1, nullptr, nullptr, 0); } },
    };
    const char* const kindNames[] = { "allocation", "lock", "system call" };
    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& [kind, action] = cases[k];
        CallCounter counter;
        action();
        EXPECT_GE (counter[kind], 1) << "case " << k << " should count as " << kindNames[(int) kind];
    }
}

} // namespace merlox::test
