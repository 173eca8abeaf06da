#include "HistoryExport.h"

#include "analyze/LoudnessPlot.h"

#include <array>
#include <charconv>
#include <cmath>

namespace merlox
{
namespace
{
std::string fixed (double value, int decimals)
{
    if (!std::isfinite (value))
        return {};
    std::array<char, 64> digits{};
    const auto written =
        std::to_chars (digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, decimals);
    return std::string (digits.data(), written.ptr);
}
} // namespace

std::string historyCsv (const LoudnessHistoryCopy& h)
{
    std::string out = "time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp\n";
    out.reserve (out.size() + (size_t) h.size() * 40);
    for (int i = 0; i < h.size(); ++i)
    {
        const auto& p = h[i];
        out += fixed (h.secondsOf (i), 3) + "," + fixed (p.momentaryLufs, 2) + "," + fixed (p.shortTermLufs, 2) + ","
               + fixed (p.integratedLufs, 2) + "," + fixed (p.truePeakDbtp, 2) + "\n";
    }
    return out;
}

juce::String exportHistory (HistoryExport kind, const LoudnessHistoryCopy& history,
                            const StandardLoudnessReading& reading, const DeliveryTarget& target,
                            const juce::File& file)
{
    const auto name = file.getFileName();
    if (kind == HistoryExport::csv)
    {
        const auto text = historyCsv (history);
        // Written beside the file and moved over it, so that a failed write never leaves half a
        // table where a whole one was.
        juce::TemporaryFile temporary (file);
        if (!temporary.getFile().replaceWithData (text.data(), text.size())
            || !temporary.overwriteTargetFileWithTemporary())
            return "Could not write " + name;
        return "Saved " + name;
    }

    analyze::LoudnessPlotData data;
    data.title = "MERLOX history, Mix A";
    data.durationSeconds = history.endSeconds();
    data.final = reading;
    data.target = &target;
    data.points.reserve ((size_t) history.size());
    for (int i = 0; i < history.size(); ++i)
        data.points.push_back (
            { history.secondsOf (i), history[i].momentaryLufs, history[i].shortTermLufs, history[i].truePeakDbtp });
    std::string error;
    if (!analyze::writeLoudnessPlot (data, file, error))
        return "Could not write " + name + ": " + juce::String (error);
    return "Saved " + name;
}

} // namespace merlox
