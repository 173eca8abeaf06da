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

std::size_t LoudnessWindow::slot (std::size_t offset) const noexcept
{
    // head and offset are both below the ring's size: one subtraction wraps, where a remainder
    // would divide.
    const auto k = head + offset;
    return k >= entries.size() ? k - entries.size() : k;
}

void LoudnessWindow::popOldest() noexcept
{
    const auto& oldest = entries[head];
    totalEnergy -= oldest.energy;
    totalSamples -= oldest.samples;
    head = slot (1);
    --count;
}

void LoudnessWindow::recomputeTotals() noexcept
{
    totalEnergy = 0.0;
    totalSamples = 0.0;
    for (std::size_t k = 0; k < count; ++k)
    {
        const auto& e = entries[slot (k)];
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
        auto& newest = entries[slot (count - 1)];
        newest.energy += energy;
        newest.samples += samples;
    }
    else
    {
        entries[slot (count)] = { energy, samples };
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
