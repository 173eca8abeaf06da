#include "StandardLoudnessJson.h"

#include "JsonObjectText.h"

namespace merlox
{
namespace
{
// PLR, the PSR of the last 3 s and the programme's lowest PSR.
std::string peakToLoudnessMembers (const StandardLoudnessReading& r)
{
    return ",\"plr_lu\":" + jsonNumberOrNull (r.plrLu) + ",\"psr_lu\":" + jsonNumberOrNull (r.psrLu)
           + ",\"psr_min_lu\":" + jsonNumberOrNull (r.psrMinLu);
}
} // namespace

std::string standardLoudnessJson (const StandardLoudnessReading& r)
{
    return "{\"integrated_lufs\":" + jsonNumberOrNull (r.integratedLufs) + ",\"loudness_range_lu\":"
           + jsonNumberOrNull (r.loudnessRangeLu) + ",\"momentary_max_lufs\":" + jsonNumberOrNull (r.momentaryMaxLufs)
           + ",\"short_term_max_lufs\":" + jsonNumberOrNull (r.shortTermMaxLufs)
           + ",\"true_peak_max_dbtp\":" + jsonNumberOrNull (r.truePeakMaxDbtp)
           + ",\"sample_peak_max_dbfs\":" + jsonNumberOrNull (r.samplePeakMaxDbfs) + peakToLoudnessMembers (r) + "}";
}

std::string withStandardLoudness (const std::string& document, const StandardLoudnessReading& reading)
{
    return withJsonMember (document, "ebu_r128", standardLoudnessJson (reading));
}

} // namespace merlox
