#include "DeliveryTargetJson.h"

#include <array>
#include <charconv>
#include <cmath>

namespace merlox
{
namespace
{
std::string number (double value)
{
    if (!std::isfinite (value))
        return "null";
    std::array<char, 64> digits{};
    const auto written =
        std::to_chars (digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 2);
    return std::string (digits.data(), written.ptr);
}

// The table's texts and the verdicts hold no character that JSON escapes.
std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}
} // namespace

std::string deliveryTargetJson (const DeliveryTarget& t, const StandardLoudnessReading& reading)
{
    std::string out = "{\"id\":" + quoted (t.id) + ",\"name\":" + quoted (t.name)
                      + ",\"target_lufs\":" + number (t.integratedLufs)
                      + ",\"tolerance_lu\":" + (t.toleranceLu > 0.0 ? number (t.toleranceLu) : std::string ("null"))
                      + ",\"true_peak_ceiling_dbtp\":" + number (t.truePeakCeilingDbtp)
                      + ",\"raises_quiet_masters\":" + (t.raisesQuietMasters ? "true" : "false");
    const auto a = assessTarget (t, reading.integratedLufs, reading.truePeakMaxDbtp);
    if (!a)
        return out
               + ",\"gain_db\":null,\"service_action\":null,\"service_action_text\":null,\"service_gain_db\":null,"
                 "\"true_peak_headroom_db\":null,\"verdict\":null}";
    return out + ",\"gain_db\":" + number (a->gainDb) + ",\"service_action\":" + quoted (serviceActionId (a->action))
           + ",\"service_action_text\":" + quoted (serviceActionText (*a))
           + ",\"service_gain_db\":" + number (a->serviceGainDb)
           + ",\"true_peak_headroom_db\":" + number (a->headroomDb) + ",\"verdict\":" + quoted (verdictText (*a)) + "}";
}

std::string withDeliveryTarget (const std::string& document, const DeliveryTarget& target,
                                const StandardLoudnessReading& reading)
{
    if (std::string_view (target.id) == kNoTargetId)
        return document;
    const auto close = document.find_last_not_of (" \t\r\n");
    if (close == std::string::npos || document[close] != '}' || document.front() != '{')
        return document;
    const auto beforeClose = document.find_last_not_of (" \t\r\n", close - 1);
    const bool empty = beforeClose != std::string::npos && document[beforeClose] == '{';
    return document.substr (0, close) + (empty ? "" : ",")
           + "\"delivery_target\":" + deliveryTargetJson (target, reading) + document.substr (close);
}

} // namespace merlox
