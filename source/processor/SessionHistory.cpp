#include "SessionHistory.h"

#include <algorithm>
#include <cmath>

namespace merlox
{
namespace
{
float clamp01 (float v) noexcept
{
    return std::isnan (v) ? 0.0f : std::clamp (v, 0.0f, 1.0f);
}
} // namespace

SavedSessionRing ringFromSlots (const SavedSessionSlots& file) noexcept
{
    SavedSessionRing ring;
    ring.count = std::clamp (file.count, 0, kCandleSlots);

    for (int k = kCandleSlots - ring.count; k < kCandleSlots; ++k)
    {
        const auto& stored = file.slots[(size_t) k];
        const SessionCandle candle{ clamp01 (stored.open), clamp01 (stored.high), clamp01 (stored.low),
                                    clamp01 (stored.close), false };
        if (candle.high > 0.0f || candle.close > 0.0f)
        {
            ring.candles[(size_t) ring.writeIndex] = candle;
            ring.writeIndex = (ring.writeIndex + 1) % kCandleSlots;
        }
    }
    return ring;
}

SavedSessionSlots slotsFromRing (const SavedSessionRing& ring) noexcept
{
    SavedSessionSlots file;
    file.count = ring.count;
    for (int k = 0; k < kCandleSlots; ++k)
        file.slots[(size_t) k] = ring.candles[(size_t) ((ring.writeIndex + k) % kCandleSlots)];
    return file;
}

SavedSessionRing withSessionAppended (SavedSessionRing ring, const SessionCandle& session) noexcept
{
    if (session.started || session.high > 0.0f || session.close > 0.0f)
    {
        auto stored = session;
        stored.started = false;
        ring.candles[(size_t) ring.writeIndex] = stored;
        ring.writeIndex = (ring.writeIndex + 1) % kCandleSlots;
        ring.count = std::min (ring.count, kCandleSlots - 1) + 1;
    }
    return ring;
}

} // namespace merlox
