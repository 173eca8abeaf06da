#pragma once

#include <algorithm>
#include <cmath>
#include <string>

namespace merlox::analyze
{
// A score of 0..1 as the whole percent the reports print; a negative score prints as 0.
inline std::string percent (float score01)
{
    return std::to_string ((int) std::lround (std::max (0.0f, score01) * 100.0f));
}
} // namespace merlox::analyze
