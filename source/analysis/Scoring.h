#pragma once

#include "AnalysisEngine.h"
#include "HaloState.h"

#include <string>

namespace merlox
{

// Which part of the status table a reading falls into.
struct StatusText
{
    std::string title;
    std::string detail;
    int32_t severity = 0;
    int32_t confidence = 0;
};

// Severity level of an (uncapped) deviation: 3 at 0.65, 2 at 0.40, 1 at 0.20, else 0.
int32_t severityFor (float deviation) noexcept;

// Confidence level from the smoothed activity: 2 at g >= 0.72, 1 at g >= 0.42, else 0.
int32_t confidenceFor (float activity) noexcept;

// A score in 0..1 as a whole percentage, rounded half to even in single precision.
int32_t displayedPercent (float alignment) noexcept;

// The status of a scored reading; the worst domain wins ties in the order tone, width,
// punch, loudness.
StatusText statusFor (const HaloState& state);

// Turns one published reading into a complete, scored HaloState.
HaloState scoreReading (const EngineReading& reading, double timestampMs);

} // namespace merlox
