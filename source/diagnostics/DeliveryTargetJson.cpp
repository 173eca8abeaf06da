#include "DeliveryTargetJson.h"

#include "JsonObjectText.h"

namespace merlox
{
namespace
{
// The table's texts and the verdicts hold no character that JSON escapes.
std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}
} // namespace

std::string deliveryTargetJson (const DeliveryTarget& t, const StandardLoudnessReading& reading)
{
    std::string out = "{\"id\":" + quoted (t.id) + ",\"name\":" + quoted (t.name)
                      + ",\"target_lufs\":" + jsonNumberOrNull (t.integratedLufs) + ",\"tolerance_lu\":"
                      + (t.toleranceLu > 0.0 ? jsonNumberOrNull (t.toleranceLu) : std::string ("null"))
                      + ",\"true_peak_ceiling_dbtp\":" + jsonNumberOrNull (t.truePeakCeilingDbtp)
                      + ",\"raises_quiet_masters\":" + (t.raisesQuietMasters ? "true" : "false");
    const auto a = assessTarget (t, reading.integratedLufs, reading.truePeakMaxDbtp);
    if (!a)
        return out
               + ",\"gain_db\":null,\"service_action\":null,\"service_action_text\":null,\"service_gain_db\":null,"
                 "\"true_peak_headroom_db\":null,\"verdict\":null}";
    return out + ",\"gain_db\":" + jsonNumberOrNull (a->gainDb) + ",\"service_action\":"
           + quoted (serviceActionId (a->action)) + ",\"service_action_text\":" + quoted (serviceActionText (*a))
           + ",\"service_gain_db\":" + jsonNumberOrNull (a->serviceGainDb) + ",\"true_peak_headroom_db\":"
           + jsonNumberOrNull (a->headroomDb) + ",\"verdict\":" + quoted (verdictText (*a)) + "}";
}

std::string withDeliveryTarget (const std::string& document, const DeliveryTarget& target,
                                const StandardLoudnessReading& reading)
{
    if (std::string_view (target.id) == kNoTargetId)
        return document;
    return withJsonMember (document, "delivery_target", deliveryTargetJson (target, reading));
}

} // namespace merlox
