#pragma once

#include "analysis/BlockMetrics.h"

#include <array>

namespace merlox
{

// The saved sessions as the engine holds them: a ring of ten candles with the next free slot
// and the number of sessions.
struct SavedSessionRing
{
    CandleRing candles{};
    int32_t writeIndex = 0;
    int32_t count = 0;
};

// The saved sessions as the settings file holds them: ten slots in age order (newest in slot
// 9) and the number of sessions, which are the last `count` slots.
struct SavedSessionSlots
{
    std::array<SessionCandle, kCandleSlots> slots{};
    int32_t count = 0;
};

// Loads the file's slots into a fresh ring: the count is clamped to 0..10, values to 0..1, and
// candles whose high and close are both 0 are skipped while still counted.
SavedSessionRing ringFromSlots (const SavedSessionSlots& file) noexcept;

// The ring in age order, starting from the next free slot.
SavedSessionSlots slotsFromRing (const SavedSessionRing& ring) noexcept;

// Appends a finished session when it holds data; the eleventh replaces the oldest.
SavedSessionRing withSessionAppended (SavedSessionRing ring, const SessionCandle& session) noexcept;

} // namespace merlox
