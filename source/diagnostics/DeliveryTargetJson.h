#pragma once

#include "analysis/DeliveryTargets.h"
#include "analysis/StandardLoudnessMeter.h"

#include <string>

namespace merlox
{

// The target and the master measured against it, as the reports and the assistant's context
// carry it under "delivery_target": id, name, target_lufs, tolerance_lu (null where the target
// gives none), true_peak_ceiling_dbtp, raises_quiet_masters, then gain_db, service_action (its
// id), service_action_text, service_gain_db, true_peak_headroom_db and verdict, null until the
// meter has measured the integrated loudness and a true peak. Numbers in the classic form.
std::string deliveryTargetJson (const DeliveryTarget& target, const StandardLoudnessReading& reading);

// `document` (a JSON object) with "delivery_target" added as its last member; unchanged for the
// "None" target or a document that is not an object.
std::string withDeliveryTarget (const std::string& document, const DeliveryTarget& target,
                                const StandardLoudnessReading& reading);

} // namespace merlox
