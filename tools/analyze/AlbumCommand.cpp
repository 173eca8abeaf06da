#include "AlbumCommand.h"

#include "AllowedCpus.h"
#include "HaloStateJson.h"
#include "RawFileNames.h"
#include "ReportNumbers.h"
#include "TargetReport.h"
#include "diagnostics/DeliveryTargetJson.h"
#include "files/AudioFileDecoder.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace merlox::analyze
{
namespace
{
// The extensions of the formats the decoder reads.
const std::vector<std::string> kAudioExtensions = files::AudioFileDecoder::extensions();

bool isAudioFile (const juce::File& file)
{
    for (const auto& extension : kAudioExtensions)
        if (file.hasFileExtension (juce::String (extension)))
            return true;
    return false;
}

std::string fixed1 (double value)
{
    if (!std::isfinite (value))
        return "--";
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%.1f", value);
    return buffer;
}

double secondsOf (const Analysis& a)
{
    return a.source.sampleRate > 0.0 ? (double) a.source.samples / a.source.sampleRate : 0.0;
}

// The cells of one table row, in column order.
std::vector<std::string> rowCells (const AlbumEntry& entry, const DeliveryTarget& target)
{
    if (!entry.analysis)
        return { entry.name, "failed: " + entry.error };
    const auto& a = *entry.analysis;
    const auto& s = a.reading;
    auto cells = std::vector<std::string>{ entry.name,
                                           clockTime (secondsOf (a)),
                                           fixed1 (a.standard.integratedLufs),
                                           fixed1 (a.standard.loudnessRangeLu),
                                           fixed1 (a.standard.truePeakMaxDbtp),
                                           fixed1 (a.standard.plrLu),
                                           fixed1 (a.standard.psrMinLu),
                                           percent (s.toneScore01),
                                           percent (s.widthScore01),
                                           percent (s.loudnessScore01),
                                           percent (s.punchScore01),
                                           percent (s.overallScore01) };
    for (auto& cell : targetColumnCells (target, a.standard))
        cells.push_back (std::move (cell));
    cells.push_back (s.statusTitle);
    return cells;
}

std::string csvField (const std::string& text)
{
    if (text.find_first_of (",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
    {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string csvNumber (double value, const char* pattern)
{
    if (!std::isfinite (value))
        return {};
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), pattern, value);
    return buffer;
}

// Progress of the files under way, drawn as one line: files done, and each running file's share.
class AlbumProgress
{
public:
    AlbumProgress (const ProgressLine& sink, std::vector<AlbumEntry>& entries)
        : sink (sink)
        , entries (entries)
        , shares (entries.size(), -1.0)
    {
    }

    void update (size_t index, double share)
    {
        if (!sink)
            return;
        const std::scoped_lock lock (mutex);
        const bool newPercent = (int) (share * 100.0) != (int) (shares[index] * 100.0);
        shares[index] = share;
        if (newPercent)
            draw();
    }

    void finished (size_t index)
    {
        if (!sink)
            return;
        const std::scoped_lock lock (mutex);
        shares[index] = 2.0;
        ++done;
        draw();
    }

    void clear() const
    {
        if (sink)
            sink ({});
    }

private:
    void draw()
    {
        std::string line = "analysing " + std::to_string (done) + "/" + std::to_string (entries.size()) + " done";
        for (size_t k = 0; k < shares.size(); ++k)
            if (shares[k] >= 0.0 && shares[k] <= 1.0)
                line += "; " + entries[k].name + " " + std::to_string ((int) (shares[k] * 100.0)) + " %";
        sink (line);
    }

    const ProgressLine& sink;
    std::vector<AlbumEntry>& entries;
    std::vector<double> shares; // -1 waiting, 0..1 under way, 2 done
    size_t done = 0;
    std::mutex mutex;
};

} // namespace

int albumThreadCount (int jobs, size_t files)
{
    const size_t wanted = (size_t) (jobs > 0 ? jobs : allowedCpuCount());
    return (int) std::max<size_t> (1, std::min ({ wanted, files, (size_t) kMostAlbumJobs }));
}

void analyseAlbum (std::vector<AlbumEntry>& entries, int blockSize, int threads, const ProgressLine& sink)
{
    AlbumProgress progress (sink, entries);
    std::atomic<size_t> next{ 0 };
    const auto work = [&]
    {
        for (size_t k = next++; k < entries.size(); k = next++)
        {
            auto& entry = entries[k];
            if (!entry.path.empty())
            {
                std::string error;
                entry.analysis = analyseFile (entry.path, blockSize, error,
                                              [&progress, k] (double share) { progress.update (k, share); });
                if (!entry.analysis)
                    entry.error = error;
            }
            progress.finished (k);
        }
    };

    // Each file is analysed on one thread from start to end; the others take the next files. A
    // thread the system refuses leaves its share to the ones already running.
    std::vector<std::thread> helpers;
    try
    {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back (work);
    }
    catch (const std::system_error&)
    {
    }
    work();
    for (auto& helper : helpers)
        helper.join();
    progress.clear();
}

bool isAlbum (const Options& options)
{
    if (options.csv || options.files.size() > 1)
        return true;
    return options.files.size() == 1
           && juce::File::getCurrentWorkingDirectory()
                  .getChildFile (juce::String (options.files.front()))
                  .isDirectory();
}

std::vector<AlbumEntry> albumEntries (const std::vector<std::string>& paths)
{
    std::vector<AlbumEntry> entries;
    for (const auto& path : paths)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
        if (!file.isDirectory())
        {
            entries.push_back ({ path, file.getFileName().toStdString(), std::nullopt, {} });
            continue;
        }

        auto children = file.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false);
        children.removeIf ([] (const juce::File& f) { return !isAudioFile (f); });
        std::vector<AlbumEntry> files;
        for (const auto& child : children)
            files.push_back (
                { child.getFullPathName().toStdString(), child.getFileName().toStdString(), std::nullopt, {} });
        // JUCE's listing leaves out names that are not UTF-8: each is a row with its reason.
        for (const auto& raw : namesNotInUtf8 (file.getFullPathName().toStdString(), kAudioExtensions))
            files.push_back ({ {},
                               printableFileName (raw),
                               std::nullopt,
                               "the file name is not valid UTF-8; rename it to analyse it" });
        std::sort (files.begin(), files.end(),
                   [] (const AlbumEntry& a, const AlbumEntry& b)
                   { return juce::String (a.name).compareNatural (juce::String (b.name)) < 0; });
        if (files.empty())
            entries.push_back ({ {}, path, std::nullopt, "no audio files in this folder" });
        for (auto& entry : files)
            entries.push_back (std::move (entry));
    }
    return entries;
}

AlbumSummary summariseAlbum (const std::vector<AlbumEntry>& entries)
{
    AlbumSummary summary;
    StandardLoudnessMeter album;
    album.prepare (48000.0);
    for (const auto& entry : entries)
    {
        ++summary.files;
        if (!entry.analysis)
        {
            ++summary.failed;
            continue;
        }
        const auto& a = *entry.analysis;
        summary.seconds += secondsOf (a);
        if (a.standardMeter != nullptr)
            album.addProgramme (*a.standardMeter);

        const auto peak = a.standard.truePeakMaxDbtp;
        if (std::isfinite (peak) && !(peak <= summary.loudestTruePeakDbtp))
        {
            summary.loudestTruePeakDbtp = peak;
            summary.loudestTruePeakFile = entry.name;
        }
        const auto integrated = a.standard.integratedLufs;
        if (std::isfinite (integrated))
        {
            if (!std::isfinite (summary.quietestIntegratedLufs) || integrated < summary.quietestIntegratedLufs)
                summary.quietestIntegratedLufs = integrated;
            if (!std::isfinite (summary.loudestIntegratedLufs) || integrated > summary.loudestIntegratedLufs)
                summary.loudestIntegratedLufs = integrated;
        }
    }
    summary.integratedLufs = album.currentReading().integratedLufs;
    return summary;
}

std::string formatAlbumTable (const std::vector<AlbumEntry>& entries, const AlbumSummary& summary,
                              const DeliveryTarget& target)
{
    std::vector<std::string> header{ "File",    "Duration", "Integrated", "LRA",      "TP max", "PLR",
                                     "PSR min", "Tone",     "Width",      "Loudness", "Punch",  "Overall" };
    std::vector<std::string> units{ "", "", "LUFS", "LU", "dBTP", "LU", "LU", "%", "%", "%", "%", "%" };
    for (auto& heading : targetColumnHeadings (target))
        header.push_back (std::move (heading));
    for (auto& unit : targetColumnUnits (target))
        units.push_back (std::move (unit));
    header.push_back ("Status");
    units.push_back ("");
    std::vector<std::vector<std::string>> rows;
    for (const auto& entry : entries)
        rows.push_back (rowCells (entry, target));

    // A failed row's reason runs on past the columns and sets no width.
    std::vector<size_t> widths (header.size());
    for (size_t c = 0; c < header.size(); ++c)
        widths[c] = std::max (header[c].size(), units[c].size());
    for (const auto& row : rows)
        if (row.size() == header.size())
            for (size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max (widths[c], row[c].size());
    for (const auto& row : rows)
        widths[0] = std::max (widths[0], row[0].size());

    const auto line = [&widths] (const std::vector<std::string>& cells)
    {
        std::string text;
        for (size_t c = 0; c < cells.size(); ++c)
        {
            const bool leftAligned = c == 0 || c == cells.size() - 1 || cells.size() < widths.size();
            const auto pad = std::string (widths[c] > cells[c].size() ? widths[c] - cells[c].size() : 0, ' ');
            text +=
                (c == 0 ? "" : "  ") + (leftAligned ? cells[c] + (c + 1 < cells.size() ? pad : "") : pad + cells[c]);
        }
        return text + "\n";
    };

    std::string out = line (header) + line (units);
    for (const auto& row : rows)
        out += line (row);

    out += "\nAlbum: " + std::to_string (summary.files) + " file" + (summary.files == 1 ? "" : "s");
    if (summary.failed > 0)
        out += " (" + std::to_string (summary.failed) + " failed)";
    out += ", " + clockTime (summary.seconds) + "; integrated " + fixed1 (summary.integratedLufs)
           + " LUFS as one programme; loudest true peak " + fixed1 (summary.loudestTruePeakDbtp) + " dBTP";
    if (!summary.loudestTruePeakFile.empty())
        out += " (" + summary.loudestTruePeakFile + ")";
    out += "; integrated spread " + fixed1 (summary.loudestIntegratedLufs - summary.quietestIntegratedLufs) + " LU";
    if (std::isfinite (summary.quietestIntegratedLufs))
        out +=
            " (" + fixed1 (summary.quietestIntegratedLufs) + " to " + fixed1 (summary.loudestIntegratedLufs) + " LUFS)";
    return out + "\n";
}

std::string formatAlbumCsv (const std::vector<AlbumEntry>& entries, const DeliveryTarget& target)
{
    std::string out = "file,duration_s,integrated_lufs,loudness_range_lu,true_peak_max_dbtp,plr_lu,psr_min_lu,"
                      "tone_percent,width_percent,loudness_percent,punch_percent,overall_percent,status,error"
                      + targetCsvHeadings (target) + "\n";
    for (const auto& entry : entries)
    {
        out += csvField (entry.name);
        if (!entry.analysis)
        {
            out += ",,,,,,,,,,,,," + csvField (entry.error) + targetCsvFields (target, std::nullopt) + "\n";
            continue;
        }
        const auto& a = *entry.analysis;
        const auto& s = a.reading;
        out += "," + csvNumber (secondsOf (a), "%.3f") + "," + csvNumber (a.standard.integratedLufs, "%.2f") + ","
               + csvNumber (a.standard.loudnessRangeLu, "%.2f") + "," + csvNumber (a.standard.truePeakMaxDbtp, "%.2f")
               + "," + csvNumber (a.standard.plrLu, "%.2f") + "," + csvNumber (a.standard.psrMinLu, "%.2f");
        for (const float score : { s.toneScore01, s.widthScore01, s.loudnessScore01, s.punchScore01, s.overallScore01 })
            out += "," + percent (score);
        out += "," + csvField (s.statusTitle) + "," + targetCsvFields (target, a.standard) + "\n";
    }
    return out;
}

std::string formatAlbumJsonLines (const std::vector<AlbumEntry>& entries, int blockSize, const DeliveryTarget& target)
{
    std::string out;
    for (const auto& entry : entries)
        out += entry.analysis
                   ? withDeliveryTarget (formatJson (*entry.analysis, blockSize), target, entry.analysis->standard)
                   : "{\"source\":{\"name\":" + jsonQuoted (entry.name) + "},\"error\":" + jsonQuoted (entry.error)
                         + "}\n";
    return out;
}

int runAlbum (const Options& options, std::string& out, std::string& err, const ProgressLine& progress)
{
    if (options.context)
    {
        err += "merlox-analyze: --context takes one file\n" + usageText();
        return 2;
    }

    auto entries = albumEntries (options.files);
    size_t toAnalyse = 0;
    for (const auto& entry : entries)
        toAnalyse += entry.path.empty() ? 0u : 1u;
    analyseAlbum (entries, options.blockSize, albumThreadCount (options.jobs, toAnalyse), progress);

    const auto& target = targetNamed (options.target);
    if (options.csv)
        out += formatAlbumCsv (entries, target);
    else if (options.json)
        out += formatAlbumJsonLines (entries, options.blockSize, target);
    else
        out += formatAlbumTable (entries, summariseAlbum (entries), target);

    bool anyFailed = false;
    for (const auto& entry : entries)
        if (!entry.analysis)
        {
            anyFailed = true;
            err += "merlox-analyze: " + entry.name + ": " + entry.error + "\n";
        }
    return anyFailed ? 2 : 0;
}

} // namespace merlox::analyze
