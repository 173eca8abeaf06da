#include "SettingsFileLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#if JUCE_WINDOWS
    #include "compat/WindowsApi.h"
#else
    #include <cerrno>
    #include <fcntl.h>
    #include <sys/file.h>
    #include <unistd.h>
#endif

namespace merlox
{
namespace
{
enum class Attempt
{
    taken,
    busy,
    failed
};

// Tries `attempt` until it is taken or fails, or until `maxWaitMs` have passed, sleeping a
// little longer after each busy try (1 ms up to 8 ms): a writer holds the lock for a few
// milliseconds.
template <typename TryOnce>
SettingsFileLock::Outcome waitFor (TryOnce&& attempt, int maxWaitMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (maxWaitMs, 0));
    auto pause = std::chrono::milliseconds (1);
    for (;;)
    {
        switch (attempt())
        {
        case Attempt::taken:
            return SettingsFileLock::Outcome::held;
        case Attempt::failed:
            return SettingsFileLock::Outcome::unavailable;
        case Attempt::busy:
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return SettingsFileLock::Outcome::timedOut;
        std::this_thread::sleep_for (std::min<Clock::duration> (pause, deadline - now));
        pause = std::min (pause * 2, std::chrono::milliseconds (8));
    }
}
} // namespace

#if JUCE_WINDOWS

SettingsFileLock::SettingsFileLock (const juce::File& folder, int maxWaitMs)
{
    // Directories take no byte-range locks on Windows: a lock file in the folder stands for it.
    // The file stays; only its lock, which ends with the handle, says anything.
    if (!folder.isDirectory())
        return;
    const auto path = folder.getChildFile ("MERLOX.config.lock").getFullPathName();
    auto* h = CreateFileW (path.toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;

    result = waitFor (
        [h]
        {
            OVERLAPPED whole{};
            if (LockFileEx (h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
                return Attempt::taken;
            return GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::busy : Attempt::failed;
        },
        maxWaitMs);

    if (result == Outcome::held)
        handle = h;
    else
        CloseHandle (h);
}

SettingsFileLock::~SettingsFileLock()
{
    if (handle == nullptr)
        return;
    OVERLAPPED whole{};
    UnlockFileEx (handle, 0, 1, 0, &whole);
    CloseHandle (handle);
}

#else

SettingsFileLock::SettingsFileLock (const juce::File& folder, int maxWaitMs)
{
    // The folder itself is locked: the file is replaced by a rename at every save, so a lock on
    // the file would lock a file that is about to go. Close-on-exec: a program the host starts
    // must not hold the lock on after this process lets it go.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;

    // flock, not fcntl: an fcntl lock belongs to the process, so two instances in one host would
    // not exclude each other, and closing any descriptor of the folder would drop it.
    result = waitFor (
        [fd]
        {
            for (;;)
            {
                if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                    return Attempt::taken;
                if (errno == EINTR)
                    continue;
                return errno == EWOULDBLOCK || errno == EAGAIN ? Attempt::busy : Attempt::failed;
            }
        },
        maxWaitMs);

    if (result == Outcome::held)
        descriptor = fd;
    else
        ::close (fd);
}

SettingsFileLock::~SettingsFileLock()
{
    if (descriptor < 0)
        return;
    ::flock (descriptor, LOCK_UN);
    ::close (descriptor);
}

#endif

} // namespace merlox
