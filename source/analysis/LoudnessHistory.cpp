#include "LoudnessHistory.h"

#include <algorithm>

namespace merlox
{

LoudnessHistory::LoudnessHistory()
    : slots (std::make_unique<Slot[]> ((size_t) kCapacity))
{
}

void LoudnessHistory::stepCompleted (const StandardLoudnessReading& r) noexcept
{
    const auto n = written.load (std::memory_order_relaxed);
    auto& slot = slots[(size_t) (n % kCapacity)];
    slot.momentary.store ((float) r.momentaryLufs, std::memory_order_relaxed);
    slot.shortTerm.store ((float) r.shortTermLufs, std::memory_order_relaxed);
    slot.integrated.store ((float) r.integratedLufs, std::memory_order_relaxed);
    slot.truePeak.store ((float) r.truePeakDbtp, std::memory_order_relaxed);
    written.store (n + 1, std::memory_order_release);
}

void LoudnessHistory::meterReset() noexcept
{
    // The generation moves first: a reader that sees the old count with slots written after
    // the reset sees the new generation when it checks.
    generation.fetch_add (1, std::memory_order_acq_rel);
    written.store (0, std::memory_order_release);
}

LoudnessHistoryCopy::LoudnessHistoryCopy()
    : ring ((size_t) LoudnessHistory::kCapacity)
{
}

bool LoudnessHistoryCopy::update (const LoudnessHistory& history)
{
    const auto generationBefore = history.generation.load (std::memory_order_acquire);
    const auto end = history.written.load (std::memory_order_acquire);

    bool changed = false;
    if (!everUpdated || generationBefore != generation || end < copiedUpTo)
    {
        changed = count > 0;
        first = 0;
        count = 0;
        copiedUpTo = 0;
        generation = generationBefore;
        everUpdated = true;
    }
    if (end == copiedUpTo)
        return changed;

    constexpr int64_t capacity = LoudnessHistory::kCapacity;
    const auto from = std::max (copiedUpTo, end - capacity);
    for (auto n = from; n < end; ++n)
    {
        const auto& slot = history.slots[(size_t) (n % capacity)];
        ring[(size_t) (n % capacity)] = { slot.momentary.load (std::memory_order_relaxed),
                                          slot.shortTerm.load (std::memory_order_relaxed),
                                          slot.integrated.load (std::memory_order_relaxed),
                                          slot.truePeak.load (std::memory_order_relaxed) };
    }
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto generationAfter = history.generation.load (std::memory_order_acquire);
    const auto writtenAfter = history.written.load (std::memory_order_acquire);
    if (generationAfter != generationBefore || writtenAfter < end)
    {
        // Reset while copying: start again at the next update.
        everUpdated = false;
        first = count = 0;
        copiedUpTo = 0;
        return true;
    }

    // Slots the writer has lapped meanwhile (and the one it may be writing) may be torn: they are
    // left out, with everything older, so that the copy stays one stretch of time.
    auto newFirst = count == 0 ? from : first;
    newFirst = std::max ({ newFirst, end - capacity, writtenAfter + 1 - capacity, int64_t{ 0 } });
    first = std::min (newFirst, end);
    count = (int) (end - first);
    copiedUpTo = end;
    return true;
}

const LoudnessHistoryPoint& LoudnessHistoryCopy::operator[] (int index) const noexcept
{
    return ring[(size_t) ((first + index) % LoudnessHistory::kCapacity)];
}

double LoudnessHistoryCopy::secondsOf (int index) const noexcept
{
    return (double) (first + index + 1) * LoudnessHistory::kStepSeconds;
}

double LoudnessHistoryCopy::endSeconds() const noexcept
{
    return (double) (first + count) * LoudnessHistory::kStepSeconds;
}

} // namespace merlox
