#pragma once

#include <cstddef>
#include <vector>

namespace merlox
{

// A sliding window of whole blocks (energy, samples), oldest first, whose total length is
// kept at or below a limit. Storage is a ring sized once by prepare(), so pushing never
// allocates. Blocks of kSmallestBlock samples or more never fill the ring; when shorter blocks
// do, the new block is merged into the newest entry instead of growing the storage, and the
// window then drops that merged entry as one block.
class LoudnessWindow
{
public:
    struct Entry
    {
        double energy = 0.0;
        double samples = 0.0;
    };

    static constexpr double kSmallestBlock = 16.0;

    // Sizes the ring for a limit of maxSamples: at most maxSamples / kSmallestBlock blocks
    // remain after trimming, plus the one appended before it; and never fewer than
    // minimumEntries. Empties the window.
    void prepare (double maxSamples, std::size_t minimumEntries = 0);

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
    // The ring index of the entry `offset` places after the oldest; offset below the capacity.
    std::size_t slot (std::size_t offset) const noexcept;
    void recomputeTotals() noexcept;

    std::vector<Entry> entries;
    std::size_t head = 0; // oldest entry
    std::size_t count = 0;
    double totalEnergy = 0.0;
    double totalSamples = 0.0;
    std::size_t pushesSinceExactSum = 0;
};

} // namespace merlox
