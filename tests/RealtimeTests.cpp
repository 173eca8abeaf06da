// Proves that the audio callback, once playback is prepared, allocates nothing, takes no lock
// and makes no system call, at every block size and sample rate a host may use. The program
// puts counting versions in front of the C library's allocation, locking and system-call entry
// points, which forward to the real ones. They count only on a thread that asked them to, and
// they see what the plug-in's code, JUCE and the C++ library call through those entry points;
// calls the C library makes internally (printf writing its buffer) do not pass through them.
#include "TestSettings.h"
#include "TestSignals.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <time.h>
#include <unistd.h>

// gcc announces its sanitizers with macros, clang through __has_feature.
#if defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define MERLOX_SANITIZED_BUILD 1
    #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define MERLOX_SANITIZED_BUILD 1
#endif

#if defined(MERLOX_SANITIZED_BUILD)
    #define MERLOX_CALLS_INTERPOSED 0 // the sanitizer's runtime owns these entry points
#else
    #define MERLOX_CALLS_INTERPOSED 1
#endif

namespace
{
enum class Kind
{
    allocation,
    lock,
    systemCall
};

thread_local bool countingThisThread = false;
void* volatile escape = nullptr;
thread_local const char* firstCall = nullptr;
std::atomic<long> counts[3]{};

void note (Kind kind, const char* name) noexcept
{
    if (!countingThisThread)
        return;
    counts[(int) kind].fetch_add (1, std::memory_order_relaxed);
    if (firstCall == nullptr)
        firstCall = name;
}

// Counts what the calling thread does between construction and destruction.
struct CallCounter
{
    CallCounter()
    {
        for (auto& c : counts)
            c = 0;
        firstCall = nullptr;
        countingThisThread = true;
    }
    ~CallCounter() { countingThisThread = false; }

    long operator[] (Kind kind) const { return counts[(int) kind].load(); }
    long total() const { return counts[0].load() + counts[1].load() + counts[2].load(); }
    std::string first() const { return firstCall != nullptr ? firstCall : "nothing"; }
};

// The real function behind an interposed name, looked up once; plain atomics rather than
// function-local statics, whose guards may themselves lock.
[[maybe_unused]] void* real (std::atomic<void*>& slot, const char* name) noexcept
{
    void* function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = dlsym (RTLD_NEXT, name);
        slot.store (function, std::memory_order_release);
    }
    return function;
}
} // namespace

#if MERLOX_CALLS_INTERPOSED
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        note (Kind::allocation, "malloc");
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        note (Kind::allocation, "calloc");
        return __libc_calloc (count, size);
    }

    void* realloc (void* ptr, size_t size)
    {
        note (Kind::allocation, "realloc");
        return __libc_realloc (ptr, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        note (Kind::allocation, "aligned_alloc");
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        note (Kind::allocation, "posix_memalign");
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12;
    }
}

    // A counting front for a C library function with a fixed parameter list.
    #define MERLOX_COUNT(kind, result, name, parameters, arguments)                                                    \
        namespace                                                                                                      \
        {                                                                                                              \
        std::atomic<void*> real_##name{ nullptr };                                                                     \
        }                                                                                                              \
        extern "C" result name parameters                                                                              \
        {                                                                                                              \
            note (kind, #name);                                                                                        \
            return reinterpret_cast<result (*) parameters> (real (real_##name, #name)) arguments;                      \
        }

MERLOX_COUNT (Kind::lock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
MERLOX_COUNT (Kind::lock, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
MERLOX_COUNT (Kind::lock, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))
MERLOX_COUNT (Kind::lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
MERLOX_COUNT (Kind::lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
MERLOX_COUNT (Kind::lock, int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
MERLOX_COUNT (Kind::lock, int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
MERLOX_COUNT (Kind::lock, int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
MERLOX_COUNT (Kind::lock, int, pthread_spin_trylock, (pthread_spinlock_t * l), (l))
MERLOX_COUNT (Kind::lock, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
MERLOX_COUNT (Kind::lock, int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t),
              (c, m, t))
MERLOX_COUNT (Kind::systemCall, int, pthread_cond_signal, (pthread_cond_t * c), (c))
MERLOX_COUNT (Kind::systemCall, int, pthread_cond_broadcast, (pthread_cond_t * c), (c))
MERLOX_COUNT (Kind::systemCall, ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
MERLOX_COUNT (Kind::systemCall, ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
MERLOX_COUNT (Kind::systemCall, int, close, (int fd), (fd))
MERLOX_COUNT (Kind::systemCall, int, poll, (pollfd * fds, nfds_t count, int timeout), (fds, count, timeout))
MERLOX_COUNT (Kind::systemCall, int, clock_gettime, (clockid_t clock, timespec* t), (clock, t))
MERLOX_COUNT (Kind::systemCall, int, gettimeofday, (timeval * t, void* zone), (t, zone))
MERLOX_COUNT (Kind::systemCall, int, nanosleep, (const timespec* t, timespec* rest), (t, rest))
MERLOX_COUNT (Kind::systemCall, int, clock_nanosleep, (clockid_t clock, int flags, const timespec* t, timespec* rest),
              (clock, flags, t, rest))
MERLOX_COUNT (Kind::systemCall, int, usleep, (useconds_t microseconds), (microseconds))
MERLOX_COUNT (Kind::systemCall, int, sched_yield, (), ())
MERLOX_COUNT (Kind::systemCall, void*, mmap,
              (void* address, size_t size, int protection, int flags, int fd, off_t offset),
              (address, size, protection, flags, fd, offset))
MERLOX_COUNT (Kind::systemCall, int, munmap, (void* address, size_t size), (address, size))

namespace
{
std::atomic<void*> real_open{ nullptr }, real_openat{ nullptr }, real_syscall{ nullptr };
}

extern "C"
{
    int open (const char* path, int flags, ...)
    {
        note (Kind::systemCall, "open");
        va_list rest;
        va_start (rest, flags);
        const auto mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg (rest, mode_t) : mode_t{ 0 };
        va_end (rest);
        return reinterpret_cast<int (*) (const char*, int, ...)> (real (real_open, "open")) (path, flags, mode);
    }

    int openat (int directory, const char* path, int flags, ...)
    {
        note (Kind::systemCall, "openat");
        va_list rest;
        va_start (rest, flags);
        const auto mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg (rest, mode_t) : mode_t{ 0 };
        va_end (rest);
        return reinterpret_cast<int (*) (int, const char*, int, ...)> (real (real_openat, "openat")) (directory, path,
                                                                                                      flags, mode);
    }

    // The raw entry point: futex waits and wakes of the C++ library's atomic waits come
    // through here. Six arguments are passed on whatever the call used, as the kernel reads.
    long syscall (long number, ...)
    {
        note (Kind::systemCall, "syscall");
        va_list rest;
        va_start (rest, number);
        long a[6];
        for (auto& argument : a)
            argument = va_arg (rest, long);
        va_end (rest);
        return reinterpret_cast<long (*) (long, ...)> (real (real_syscall, "syscall")) (number, a[0], a[1], a[2], a[3],
                                                                                        a[4], a[5]);
    }
}
#endif

using merlox::MerloxAudioProcessor;

TEST (Realtime, TheCountersSeeWhatTheyCount)
{
    if (!MERLOX_CALLS_INTERPOSED)
        GTEST_SKIP() << "the sanitizer owns these entry points";

    juce::ScopedJuceInitialiser_GUI juce;
    std::mutex mutex;
    juce::CriticalSection section;
    int futexWord = 0;
    const std::pair<Kind, std::function<void()>> cases[] = {
        { Kind::allocation, [] { juce::MemoryBlock block (1024); } },
        { Kind::allocation,
          []
          {
              std::vector<int> values (64);
              escape = values.data(); // a new-expression whose memory is never used may be left out
          } },
        { Kind::lock, [&] { std::lock_guard guard (mutex); } },
        { Kind::lock, [&] { const juce::ScopedLock guard (section); } },
        { Kind::lock, [&] { const juce::ScopedTryLock guard (section); } },
        { Kind::systemCall, [] { juce::Time::getMillisecondCounterHiRes(); } },
        { Kind::systemCall, [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); } },
        { Kind::systemCall, [] { std::this_thread::yield(); } },
        { Kind::systemCall,
          []
          {
              const auto file = juce::File::createTempFile ("merlox-realtime");
              file.replaceWithText ("x");
              file.deleteFile();
          } },
        { Kind::systemCall, [&] { syscall (SYS_futex, &futexWord, 1 /* FUTEX_WAKE */, 1, nullptr, nullptr, 0); } },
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

namespace
{
// A prepared processor and its input, laid out before counting starts; process() feeds the
// host buffers in turn.
struct PreparedPlugin
{
    PreparedPlugin (double rate, int maximumBlock, bool sidechain)
        : channels (sidechain ? 4 : 2)
    {
        if (sidechain)
        {
            auto layout = processor->getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            EXPECT_TRUE (processor->setBusesLayout (layout));
        }
        processor->prepareToPlay (rate, maximumBlock);

        // Eight blocks of a sine, and one with a NaN (which takes the engine's other path).
        merlox::test::SineSource sine (440.0, rate, 0.5f, channels);
        for (int k = 0; k < 8; ++k)
            audio.push_back (sine.next (maximumBlock));
        audio.push_back (merlox::test::makeBlock (channels, maximumBlock,
                                                  [] (int, int i)
                                                  { return i == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; }));
    }

    // Views of the first `size` samples of each block, as a host passes a shorter block.
    std::vector<juce::AudioBuffer<float>> viewsOf (int size)
    {
        std::vector<juce::AudioBuffer<float>> views;
        for (auto& block : audio)
            views.emplace_back (block.getArrayOfWritePointers(), channels, 0, size);
        return views;
    }

    merlox::test::IsolatedSettings settings;
    std::unique_ptr<MerloxAudioProcessor> processor = settings.processor();
    int channels;
    std::vector<juce::AudioBuffer<float>> audio;
    juce::MidiBuffer midi;
};

constexpr double kRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

std::string describe (const CallCounter& counter)
{
    return std::to_string (counter[Kind::allocation]) + " allocations, " + std::to_string (counter[Kind::lock])
           + " locks, " + std::to_string (counter[Kind::systemCall]) + " system calls, the first " + counter.first();
}
} // namespace

TEST (Realtime, ProcessBlockIsRealtimeSafeAtEveryRateAndBlockSize)
{
    if (!MERLOX_CALLS_INTERPOSED)
        GTEST_SKIP() << "the sanitizer owns these entry points";

    // Powers of two and the sizes hosts use besides (odd, prime, 10 ms at common rates), from
    // the smallest the loudness windows are sized for up to the largest.
    const int sizes[] = { 16,  17,  24,   31,   32,   48,   64,   100,  127,  128,  160,  256,  441,
                          480, 512, 1000, 1024, 1536, 2048, 3000, 4096, 4410, 6000, 8000, 8191, 8192 };
    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : kRates)
        for (const int size : sizes)
            for (const bool sidechain : { true, false })
            {
                PreparedPlugin plugin (rate, size, sidechain);
                auto blocks = plugin.viewsOf (size);
                // Three and a half seconds fill both loudness windows and the range history.
                const int calls = (int) (3.5 * rate / size) + 1;
                CallCounter counter;
                for (int k = 0; k < calls; ++k)
                    plugin.processor->processBlock (blocks[(size_t) k % blocks.size()], plugin.midi);
                EXPECT_EQ (counter.total(), 0)
                    << rate << " Hz, " << size << " samples, sidechain " << sidechain << ": " << describe (counter);
            }
}

TEST (Realtime, BlockSizesThatChangeFromCallToCall)
{
    if (!MERLOX_CALLS_INTERPOSED)
        GTEST_SKIP() << "the sanitizer owns these entry points";

    // A host prepared for 8192 samples that passes whatever it has: mostly small blocks, some
    // large, in no order.
    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : kRates)
    {
        PreparedPlugin plugin (rate, 8192, true);
        juce::Random random ((int64_t) rate);
        std::vector<juce::AudioBuffer<float>> blocks;
        double seconds = 0.0;
        while (seconds < 3.5)
        {
            const int size = random.nextInt (4) == 0 ? 16 + random.nextInt (8192 - 15) : 16 + random.nextInt (48);
            blocks.emplace_back (plugin.audio[blocks.size() % plugin.audio.size()].getArrayOfWritePointers(),
                                 plugin.channels, 0, size);
            seconds += size / rate;
        }
        CallCounter counter;
        for (auto& block : blocks)
            plugin.processor->processBlock (block, plugin.midi);
        EXPECT_EQ (counter.total(), 0) << rate << " Hz: " << describe (counter);
    }
}

TEST (Realtime, BlocksShorterThanTheWindowsAreSizedFor)
{
    if (!MERLOX_CALLS_INTERPOSED)
        GTEST_SKIP() << "the sanitizer owns these entry points";

    // Below 16 samples the loudness windows' rings can fill; they then merge the newest blocks
    // rather than grow, so even these stay free of allocation.
    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : { 22050.0, 192000.0 })
        for (const int size : { 1, 7, 15 })
        {
            PreparedPlugin plugin (rate, size, true);
            auto blocks = plugin.viewsOf (size);
            // Enough blocks to fill the short-term ring (3 s / 16 samples) twice over.
            const int calls = (int) (2.0 * 3.0 * rate / 16.0) + 100;
            CallCounter counter;
            for (int k = 0; k < calls; ++k)
                plugin.processor->processBlock (blocks[(size_t) k % blocks.size()], plugin.midi);
            EXPECT_EQ (counter.total(), 0) << rate << " Hz, " << size << " samples: " << describe (counter);
        }
}
