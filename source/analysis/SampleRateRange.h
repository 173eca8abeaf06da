#pragma once

namespace merlox
{

// The highest sample rate the meters take from a host or a file. The meters size their windows
// and steps from the rate, so a rate beyond it (or one that is not a number) is not trusted.
inline constexpr double kHighestSampleRate = 768000.0;

} // namespace merlox
