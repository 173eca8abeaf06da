#include "CallCounter.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/time.h>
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
using Kind = merlox::test::CallKind;

thread_local bool countingThisThread = false;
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

namespace merlox::test
{

bool callsAreCounted() noexcept
{
    return MERLOX_CALLS_INTERPOSED != 0;
}

CallCounter::CallCounter()
{
    for (auto& c : counts)
        c = 0;
    firstCall = nullptr;
    countingThisThread = true;
}

CallCounter::~CallCounter()
{
    countingThisThread = false;
}

long CallCounter::operator[] (CallKind kind) const
{
    return counts[(int) kind].load();
}

long CallCounter::total() const
{
    return counts[0].load() + counts[1].load() + counts[2].load();
}

std::string CallCounter::first() const
{
    return firstCall != nullptr ? firstCall : "nothing";
}

std::string CallCounter::describe() const
{
    // Built with counting paused, so that describing does not count itself.
    const bool wasCounting = countingThisThread;
    countingThisThread = false;
    auto text = std::to_string ((*this)[CallKind::allocation]) + " allocations, "
                + std::to_string ((*this)[CallKind::lock]) + " locks, " + std::to_string ((*this)[CallKind::systemCall])
                + " system calls, the first " + first();
    countingThisThread = wasCounting;
    return text;
}

} // namespace merlox::test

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
