#pragma once

#include "analysis/HaloState.h"

#include <array>
#include <vector>

namespace merlox::analyze
{

// The scores and status of a whole programme, from the corridor meter's snapshots taken while it
// plays (every second of programme and once at its end).
//
// The rule: a snapshot counts when it has signal and valid values (the ones the meter scores);
// each score of the programme (tone, width, loudness, punch, overall) is the median of that score
// over the counted snapshots (the mean of the two middle ones for an even count), and the
// programme's status follows the status table from those medians: "Locked" at an overall median
// of 82 % or more, otherwise the domain with the lowest median score. Without a counted snapshot
// the programme is "Signal idle" when no snapshot had signal and "Metrics invalid" when some had
// signal but never valid values. A fade or a silence at the end therefore no longer decides the
// report, and the median keeps one loud or quiet second from moving it.
class ProgrammeSummary
{
public:
    void add (const HaloState& snapshot);

    int snapshots() const noexcept { return taken; }
    int countedSnapshots() const noexcept { return (int) counted.size(); }

    // The reading at the programme's end with its scores, domain records and status replaced by
    // the programme's; its metrics and candles stay those at the end.
    HaloState programmeReading (const HaloState& atEnd) const;

private:
    // tone, width, loudness, punch, overall, confidence
    using Scores = std::array<float, 6>;
    std::vector<Scores> counted;
    int taken = 0;
    bool anySignal = false;
};

// The median of the values (the mean of the middle two for an even count); 0 for none.
float medianOf (std::vector<float> values);

} // namespace merlox::analyze
