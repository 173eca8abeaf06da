// Proves that the audio callback never allocates once playback is prepared. The program
// replaces malloc and friends with counting versions that forward to the C library.
#include "TestSettings.h"
#include "TestSignals.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
}

namespace
{
thread_local bool countingThisThread = false;
std::atomic<long> allocationCount{ 0 };

void noteAllocation() noexcept
{
    if (countingThisThread)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

struct AllocationCounter
{
    AllocationCounter()
    {
        allocationCount = 0;
        countingThisThread = true;
    }
    ~AllocationCounter() { countingThisThread = false; }
    long count() const { return allocationCount.load(); }
};
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* ptr, size_t size)
    {
        noteAllocation();
        return __libc_realloc (ptr, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define MERLOX_ALLOCATOR_REPLACED 0
#else
    #define MERLOX_ALLOCATOR_REPLACED 1
#endif

using merlox::MerloxAudioProcessor;

TEST (Realtime, CounterSeesAllocations)
{
    if (!MERLOX_ALLOCATOR_REPLACED)
        GTEST_SKIP() << "the sanitizer owns the allocator";
    AllocationCounter counter;
    juce::MemoryBlock block (1024);
    EXPECT_GE (counter.count(), 1);
}

TEST (Realtime, ProcessBlockNeverAllocatesAfterPrepare)
{
    if (!MERLOX_ALLOCATOR_REPLACED)
        GTEST_SKIP() << "the sanitizer owns the allocator";

    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
        for (const int blockSize : { 32, 64, 512, 4096 })
            for (const bool sidechain : { false, true })
            {
                merlox::test::IsolatedSettings isolated;
                auto owner = isolated.processor();
                auto& p = *owner;
                if (sidechain)
                {
                    auto layout = p.getBusesLayout();
                    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
                    ASSERT_TRUE (p.setBusesLayout (layout));
                }
                p.prepareToPlay (rate, blockSize);

                const int channels = sidechain ? 4 : 2;
                merlox::test::SineSource sine (440.0, rate, 0.5f, channels);
                std::vector<juce::AudioBuffer<float>> blocks;
                for (int k = 0; k < 8; ++k)
                    blocks.push_back (sine.next (blockSize));
                blocks.push_back (merlox::test::makeBlock (
                    channels, blockSize,
                    [] (int, int i) { return i == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; }));
                juce::MidiBuffer midi;

                // Four seconds of audio fill both loudness windows and the range history.
                const int calls = (int) (4.0 * rate / blockSize);
                AllocationCounter counter;
                for (int k = 0; k < calls; ++k)
                    p.processBlock (blocks[(size_t) k % blocks.size()], midi);
                EXPECT_EQ (counter.count(), 0) << rate << " Hz, " << blockSize << " samples, sidechain " << sidechain;
            }
}
