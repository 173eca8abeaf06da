#pragma once

#include "analysis/HaloState.h"

#include <array>
#include <vector>

namespace merlox::analyze
{

// The scores and status of a whole programme, from the corridor meter's snapshots taken while it
// plays: ten a second (every 100 ms of programme) and one at its end (ProgrammeMeter takes them).
//
// The rule: a snapshot counts when it has signal and valid values (the ones the meter scores).
// Each second's scores are the means of its counted snapshots, which evens out the swing of the
// smoothed metrics within a beat. Each score of the programme (tone, width, loudness, punch, overall) is the median of
// that score over the seconds with a counted snapshot (the mean of the two middle ones for an
// even count), so one loud or quiet second moves none of them. The programme's status follows
// the status table from those medians: "Locked" at an overall median of 82 % or more, otherwise
// the domain with the lowest median score. Without a counted snapshot the programme is
// "Signal idle" when no snapshot had signal and "Metrics invalid" when some had signal but never
// valid values. A fade or a silence at the end therefore no longer decides the report.
class ProgrammeSummary
{
public:
    // A snapshot of the second under way.
    void add (const HaloState& snapshot);
    // The second under way is over.
    void endSecond();

    int snapshots() const noexcept { return taken; }
    int countedSnapshots() const noexcept { return countedTotal; }
    // The seconds with at least one counted snapshot, the one under way included.
    int countedSeconds() const noexcept { return (int) seconds.size() + (inSecond > 0 ? 1 : 0); }

    // The reading at the programme's end with its scores, domain records and status replaced by
    // the programme's; its metrics and candles stay those at the end.
    HaloState programmeReading (const HaloState& atEnd) const;

private:
    // tone, width, loudness, punch, overall, confidence
    using Scores = std::array<float, 6>;
    std::vector<Scores> seconds; // the means of each past second's counted snapshots
    Scores sum{};                // of the second under way
    int inSecond = 0;
    int taken = 0, countedTotal = 0;
    bool anySignal = false;
};

// The median of the values (the mean of the middle two for an even count); 0 for none.
float medianOf (std::vector<float> values);

} // namespace merlox::analyze
