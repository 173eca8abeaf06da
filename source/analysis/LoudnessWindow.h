#pragma once

#include <cstddef>
#include <vector>

namespace merlox
{

// A sliding window of whole blocks (energy, samples), oldest first, whose total length is
// kept at or below a limit. Storage is a ring sized once by reserve(), so pushing never
// allocates; when the ring is full (only blocks far shorter than the sizing block can do
// that) the new block is merged into the newest entry instead of growing the storage.
class LoudnessWindow
{
public:
    struct Entry
    {
        double energy = 0.0;
        double samples = 0.0;
    };

    void reserve (std::size_t capacity);
    void clear() noexcept;

    // Appends one block, then drops the oldest blocks while the total exceeds maxSamples.
    // A single block longer than maxSamples leaves the window empty.
    void push (double energy, double samples, double maxSamples) noexcept;

    std::size_t size() const noexcept { return count; }
    std::size_t capacity() const noexcept { return entries.size(); }
    Entry totals() const noexcept { return { totalEnergy, totalSamples }; }

private:
    void popOldest() noexcept;
    void recomputeTotals() noexcept;

    std::vector<Entry> entries;
    std::size_t head = 0; // oldest entry
    std::size_t count = 0;
    double totalEnergy = 0.0;
    double totalSamples = 0.0;
    std::size_t pushesSinceExactSum = 0;
};

} // namespace merlox
