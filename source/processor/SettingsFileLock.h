#pragma once

#include <juce_core/juce_core.h>

namespace merlox
{

// An exclusive lock between processes (and between instances within one process) on the
// folder that holds the settings file, held for one read-modify-write of the file.
//
// The lock belongs to an open descriptor (flock on the folder itself on POSIX, LockFileEx on a
// lock file in the folder on Windows): the system drops it when the holder closes it or dies,
// however it dies, so a crashed writer never leaves a lock behind that blocks the next one. On
// POSIX no file is created at all.
//
// The wait is bounded. When the lock is not held after `maxWaitMs` (a holder that hangs or is
// stopped), or cannot be taken at all (the folder is missing or the file system has no locks),
// the caller goes on without it: every save of the file writes a temporary file and renames it
// over the old one, so the file stays whole, and the caller still re-reads the file right before
// it writes, so nothing is lost unless the stuck holder later writes what it read before.
// Refusing the write instead would lose the caller's data for certain.
//
// Blocks the calling thread: never take it on the audio thread.
class SettingsFileLock
{
public:
    enum class Outcome
    {
        held,       // the lock is ours until this object goes
        timedOut,   // another holder kept it beyond the wait
        unavailable // there is nothing to lock, or locking failed
    };

    static constexpr int kDefaultMaxWaitMs = 3000;

    explicit SettingsFileLock (const juce::File& folder, int maxWaitMs = kDefaultMaxWaitMs);
    ~SettingsFileLock();

    Outcome outcome() const noexcept { return result; }
    bool isHeld() const noexcept { return result == Outcome::held; }

private:
    Outcome result = Outcome::unavailable;
#if JUCE_WINDOWS
    void* handle = nullptr;
#else
    int descriptor = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};

} // namespace merlox
