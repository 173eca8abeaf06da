#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace merlox
{

// Lock-free hand-over of a value from one writer thread to one reader thread.
// The writer fills writeSlot() and publishes it; the reader always sees the newest
// complete value. Neither side ever waits for the other, and no value is torn: each
// thread owns one slot, and the third changes hands through one atomic exchange.
template <typename T>
class TripleBuffer
{
public:
    T& writeSlot() noexcept { return slots[(size_t) writeIndex]; }

    void publish() noexcept
    {
        writeIndex = middle.exchange (writeIndex | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    const T& read() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
            readIndex = middle.exchange (readIndex, std::memory_order_acq_rel) & indexMask;

        return slots[(size_t) readIndex];
    }

private:
    static constexpr int freshBit = 4;
    static constexpr int indexMask = 3;

    std::array<T, 3> slots{};
    int writeIndex = 0;
    int readIndex = 1;
    std::atomic<int> middle{ 2 };
};

} // namespace merlox
