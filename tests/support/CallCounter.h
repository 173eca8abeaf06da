#pragma once

// Counts the allocations, locks and system calls that the calling thread makes while a
// CallCounter exists. A program that links support/CallCounter.cpp puts counting versions in
// front of the C library's allocation, locking and system-call entry points, which forward to
// the real ones. They count only on a thread that asked them to, and they see what the
// plug-in's code, JUCE and the C++ library call through those entry points; calls the C library
// makes internally (printf writing its buffer) do not pass through them.
//
// Under a sanitizer its runtime owns these entry points: nothing is put in front of them and
// nothing is counted (callsAreCounted() says so).

#include <string>

namespace merlox::test
{

enum class CallKind
{
    allocation,
    lock,
    systemCall
};

// False in sanitizer builds, where the counters stay at zero whatever happens.
bool callsAreCounted() noexcept;

// Counts what the calling thread does between construction and destruction. One at a time.
class CallCounter
{
public:
    CallCounter();
    ~CallCounter();
    CallCounter (const CallCounter&) = delete;
    CallCounter& operator= (const CallCounter&) = delete;

    long operator[] (CallKind kind) const;
    long total() const;
    // The first call counted, by name, or "nothing".
    std::string first() const;
    // "2 allocations, 0 locks, 1 system calls, the first malloc"
    std::string describe() const;
};

} // namespace merlox::test
