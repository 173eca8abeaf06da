#pragma once

#include "analysis/DeliveryTargets.h"
#include "analysis/LoudnessHistory.h"
#include "analysis/StandardLoudnessMeter.h"

#include <juce_core/juce_core.h>

namespace merlox
{

enum class HistoryExport
{
    png,
    csv,
};

// The history as CSV: a header line "time_s,momentary_lufs,short_term_lufs,integrated_lufs,
// true_peak_dbtp", then one line per 100 ms step (the step's end, three decimals; figures with
// two, an empty field where the meter shows "--"). Numbers in the classic form.
std::string historyCsv (const LoudnessHistoryCopy& history);

// Writes the history to `file` as the loudness picture of merlox-analyze --plot (PNG) or as CSV.
// Returns the window's status line: "Saved NAME" or "Could not write NAME" with the reason.
juce::String exportHistory (HistoryExport kind, const LoudnessHistoryCopy& history,
                            const StandardLoudnessReading& reading, const DeliveryTarget& target,
                            const juce::File& file);

} // namespace merlox
