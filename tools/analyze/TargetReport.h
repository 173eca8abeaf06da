#pragma once

#include "analysis/DeliveryTargets.h"
#include "analysis/StandardLoudnessMeter.h"

#include <optional>
#include <string>
#include <vector>

namespace merlox::analyze
{

// --target NAME or --target=NAME at args[k]: true when the argument is that option (k then
// points at its last part). `value` takes the name as given; `error` is set when it is missing
// or names no target ("list" names the table).
bool takeTargetOption (const std::vector<std::string>& args, size_t& k, std::string& value, std::string& error);

// The target a --target value names; the "None" entry for an empty value.
const DeliveryTarget& targetNamed (const std::string& value);

// --target list: one line per target with its figures and where it comes from.
std::string formatTargetList();

// The single-file report's section for a target; empty for "None".
std::string formatTargetReport (const DeliveryTarget& target, const StandardLoudnessReading& reading);

// The album table's columns for a target (none for "None"): headings, units and one row's cells.
std::vector<std::string> targetColumnHeadings (const DeliveryTarget& target);
std::vector<std::string> targetColumnUnits (const DeliveryTarget& target);
std::vector<std::string> targetColumnCells (const DeliveryTarget& target, const StandardLoudnessReading& reading);

// The album CSV's columns for a target, each with its leading comma (empty for "None"); a failed
// file's row gets the empty fields.
std::string targetCsvHeadings (const DeliveryTarget& target);
std::string targetCsvFields (const DeliveryTarget& target, const std::optional<StandardLoudnessReading>& reading);

} // namespace merlox::analyze
