#include "LoudnessWindow.h"

#include <algorithm>
#include <cmath>

namespace merlox
{

void LoudnessWindow::prepare (double maxSamples, std::size_t minimumEntries)
{
    const auto blocks = (std::size_t) std::ceil (std::max (maxSamples, 0.0) / kSmallestBlock) + 2;
    reserve (std::max (blocks, minimumEntries));
}

void LoudnessWindow::reserve (std::size_t newCapacity)
{
    entries.assign (newCapacity > 0 ? newCapacity : 1, Entry{});
    clear();
}

void LoudnessWindow::clear() noexcept
{
    head = 0;
    count = 0;
    totalEnergy = 0.0;
    totalSamples = 0.0;
    pushesSinceExactSum = 0;
}

void LoudnessWindow::popOldest() noexcept
{
    const auto& oldest = entries[head];
    totalEnergy -= oldest.energy;
    totalSamples -= oldest.samples;
    head = (head + 1) % entries.size();
    --count;
}

void LoudnessWindow::recomputeTotals() noexcept
{
    totalEnergy = 0.0;
    totalSamples = 0.0;
    for (std::size_t k = 0; k < count; ++k)
    {
        const auto& e = entries[(head + k) % entries.size()];
        totalEnergy += e.energy;
        totalSamples += e.samples;
    }
    pushesSinceExactSum = 0;
}

void LoudnessWindow::push (double energy, double samples, double maxSamples) noexcept
{
    if (entries.empty())
        return;

    if (count == entries.size())
    {
        auto& newest = entries[(head + count - 1) % entries.size()];
        newest.energy += energy;
        newest.samples += samples;
    }
    else
    {
        entries[(head + count) % entries.size()] = { energy, samples };
        ++count;
    }

    totalEnergy += energy;
    totalSamples += samples;

    while (totalSamples > maxSamples && count > 0)
    {
        if (count == 1)
        {
            clear();
            return;
        }
        popOldest();
    }

    // Running sums are exact in their sample counts but drift in energy when loud blocks
    // leave the window; summing the entries again now and then keeps the error negligible.
    if (++pushesSinceExactSum >= entries.size())
        recomputeTotals();
}

} // namespace merlox
