#pragma once

#include "JsonObjectText.h" // withJsonMember, which the reports and the context use beside it
#include "analysis/StandardLoudnessMeter.h"

#include <string>

namespace merlox
{

// The standard meter's figures as the JSON object that the analyser's reports and the
// assistant's context carry under "ebu_r128": integrated_lufs, loudness_range_lu,
// momentary_max_lufs, short_term_max_lufs, true_peak_max_dbtp, sample_peak_max_dbfs, plr_lu (the
// highest true peak minus the integrated loudness), psr_lu (the true peak of the last 3 s minus
// the short-term loudness) and psr_min_lu (the programme's lowest PSR), each with two decimals, or
// null when it cannot be measured. Numbers are in the classic form whatever
// locale the process has set.
std::string standardLoudnessJson (const StandardLoudnessReading& reading);

// `document` (a JSON object) with the "ebu_r128" object added as its last member. A document that
// is not an object ending in '}' is returned unchanged.
std::string withStandardLoudness (const std::string& document, const StandardLoudnessReading& reading);

} // namespace merlox
