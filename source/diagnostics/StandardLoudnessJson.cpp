#include "StandardLoudnessJson.h"

#include "JsonObjectText.h"

namespace merlox
{

std::string standardLoudnessJson (const StandardLoudnessReading& r)
{
    return "{\"integrated_lufs\":" + jsonNumberOrNull (r.integratedLufs) + ",\"loudness_range_lu\":"
           + jsonNumberOrNull (r.loudnessRangeLu) + ",\"momentary_max_lufs\":" + jsonNumberOrNull (r.momentaryMaxLufs)
           + ",\"short_term_max_lufs\":" + jsonNumberOrNull (r.shortTermMaxLufs)
           + ",\"true_peak_max_dbtp\":" + jsonNumberOrNull (r.truePeakMaxDbtp)
           + ",\"sample_peak_max_dbfs\":" + jsonNumberOrNull (r.samplePeakMaxDbfs) + "}";
}

std::string withStandardLoudness (const std::string& document, const StandardLoudnessReading& reading)
{
    return withLastMember (document, "ebu_r128", standardLoudnessJson (reading));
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
