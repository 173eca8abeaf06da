#pragma once

#include <cmath>
#include <limits>

namespace merlox
{

// A peak-to-loudness ratio in LU: a true peak in dBTP minus a loudness in LUFS. PLR takes the
// highest true peak and the integrated loudness, PSR the true peak of the last 3 s and the
// short-term loudness. Not finite (unmeasured) when either figure is.
inline double peakToLoudnessRatio (double truePeakDbtp, double loudnessLufs) noexcept
{
    return std::isfinite (truePeakDbtp) && std::isfinite (loudnessLufs) ? truePeakDbtp - loudnessLufs
                                                                        : -std::numeric_limits<double>::infinity();
}

// The lower of two ratios, either of which may be unmeasured (not finite).
inline double lowestRatio (double a, double b) noexcept
{
    if (!std::isfinite (a))
        return b;
    return std::isfinite (b) && b < a ? b : a;
}

} // namespace merlox
