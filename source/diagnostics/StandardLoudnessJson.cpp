#include "StandardLoudnessJson.h"

#include <array>
#include <charconv>
#include <cmath>

namespace merlox
{
namespace
{
// std::to_chars always writes the classic form: a point, no grouping.
std::string numberOrNull (double value)
{
    if (!std::isfinite (value))
        return "null";
    std::array<char, 64> digits{};
    const auto written =
        std::to_chars (digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 2);
    return std::string (digits.data(), written.ptr);
}
// PLR, the PSR of the last 3 s and the programme's lowest PSR.
std::string peakToLoudnessMembers (const StandardLoudnessReading& r)
{
    return ",\"plr_lu\":" + numberOrNull (r.plrLu) + ",\"psr_lu\":" + numberOrNull (r.psrLu)
           + ",\"psr_min_lu\":" + numberOrNull (r.psrMinLu);
}
} // namespace

std::string standardLoudnessJson (const StandardLoudnessReading& r)
{
    return "{\"integrated_lufs\":" + numberOrNull (r.integratedLufs) + ",\"loudness_range_lu\":"
           + numberOrNull (r.loudnessRangeLu) + ",\"momentary_max_lufs\":" + numberOrNull (r.momentaryMaxLufs)
           + ",\"short_term_max_lufs\":" + numberOrNull (r.shortTermMaxLufs)
           + ",\"true_peak_max_dbtp\":" + numberOrNull (r.truePeakMaxDbtp)
           + ",\"sample_peak_max_dbfs\":" + numberOrNull (r.samplePeakMaxDbfs) + peakToLoudnessMembers (r) + "}";
}

std::string withStandardLoudness (const std::string& document, const StandardLoudnessReading& reading)
{
    const auto close = document.find_last_not_of (" \t\r\n");
    if (close == std::string::npos || document[close] != '}' || document.front() != '{')
        return document;

    const auto beforeClose = document.find_last_not_of (" \t\r\n", close - 1);
    const bool empty = beforeClose != std::string::npos && document[beforeClose] == '{';
    return document.substr (0, close) + (empty ? "" : ",") + "\"ebu_r128\":" + standardLoudnessJson (reading)
           + document.substr (close);
}

std::string withJsonMember (const std::string& document, const std::string& key, const std::string& valueJson)
{
    const auto close = document.find_last_not_of (" \t\r\n");
    if (valueJson.empty() || close == std::string::npos || document[close] != '}' || document.front() != '{')
        return document;
    const auto beforeClose = document.find_last_not_of (" \t\r\n", close - 1);
    const bool empty = beforeClose != std::string::npos && document[beforeClose] == '{';
    return document.substr (0, close) + (empty ? "" : ",") + "\"" + key + "\":" + valueJson + document.substr (close);
}

} // namespace merlox
