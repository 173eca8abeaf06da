#pragma once

#include "AnalyzeCommand.h"
#include "analysis/DeliveryTargets.h"

#include <string>
#include <vector>

namespace merlox::analyze
{

// One file of an album: its analysis, or why it failed.
struct AlbumEntry
{
    std::string path; // as the analysis opens it; empty when there is nothing to open
    std::string name; // as the table shows it
    std::optional<Analysis> analysis;
    std::string error;
};

// The album taken together.
struct AlbumSummary
{
    int files = 0, failed = 0;
    double seconds = 0.0;
    double integratedLufs = StandardLoudnessReading::unmeasured; // all files as one programme
    double loudestTruePeakDbtp = StandardLoudnessReading::unmeasured;
    std::string loudestTruePeakFile;
    double quietestIntegratedLufs = StandardLoudnessReading::unmeasured;
    double loudestIntegratedLufs = StandardLoudnessReading::unmeasured;
};

// The most files an album analyses at once: each one under way holds its decoder, both meters
// and a block, so the bound keeps memory small on machines with many cores.
inline constexpr int kMostAlbumJobs = 64;

// How many files an album analyses at once: `jobs` when given (1 or more), otherwise one for
// each CPU the process may run on; never more than the files to analyse or kMostAlbumJobs, and
// at least 1.
int albumThreadCount (int jobs, size_t files);

// Analyses the entries that have a path, `threads` files at a time, each file on one thread
// from start to end; each result lands in its own entry, so the order stays the entries' order.
void analyseAlbum (std::vector<AlbumEntry>& entries, int blockSize, int threads, const ProgressLine& progress = {});

// Several files, a folder or a table asked for: the album form of the command.
bool isAlbum (const Options& options);

// The audio files that the arguments name, folders replaced by their audio files sorted by name
// (not recursive). A folder without audio files, or a missing path, is an entry with its error;
// so is a file of a folder whose name is not valid UTF-8 (it cannot be opened by name).
std::vector<AlbumEntry> albumEntries (const std::vector<std::string>& paths);

AlbumSummary summariseAlbum (const std::vector<AlbumEntry>& entries);

// With a delivery target other than "None", the table, the CSV and the JSON lines carry its
// figures as well.
std::string formatAlbumTable (const std::vector<AlbumEntry>& entries, const AlbumSummary& summary,
                              const DeliveryTarget& target = deliveryTargets().front());
std::string formatAlbumCsv (const std::vector<AlbumEntry>& entries,
                            const DeliveryTarget& target = deliveryTargets().front());
std::string formatAlbumJsonLines (const std::vector<AlbumEntry>& entries, int blockSize,
                                  const DeliveryTarget& target = deliveryTargets().front());

int runAlbum (const Options& options, std::string& out, std::string& err, const ProgressLine& progress);

} // namespace merlox::analyze
