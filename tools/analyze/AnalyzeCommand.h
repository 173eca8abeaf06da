#pragma once

#include "analysis/HaloState.h"
#include "analysis/StandardLoudnessMeter.h"
#include "analyze/LoudnessPlot.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace merlox::analyze
{

struct Options
{
    std::vector<std::string> files; // files and folders; none: analyse the built-in demo signal
    int blockSize = 512;
    int jobs = 0; // --jobs: files analysed at once in an album; 0: one per CPU the process may use
    bool json = false;
    bool context = false;
    bool csv = false;
    bool help = false;
    std::string plotPath; // --plot: where the loudness picture goes
    std::string target;   // --target: a delivery target's id or name ("list" prints the table)
    // --ask: a question for the assistant about the file; the route from --provider, --endpoint
    // and --model where given, from the settings file otherwise.
    std::optional<std::string> question;
    std::string provider, endpoint, model;
    // --reference FILE [--weight N], repeatable: the mix compared with these files, each weighted
    // 0..100 in the blend (default 100).
    struct Reference
    {
        std::string path;
        double weight = 100.0;
    };
    std::vector<Reference> references;
};

// Parses the command line (without the program name); nullopt with `error` set on bad input.
std::optional<Options> parseArguments (const std::vector<std::string>& args, std::string& error);

std::string usageText();

struct SourceInfo
{
    std::string name;
    double sampleRate = 0.0;
    int channels = 0; // channels in the source
    long long samples = 0;
};

struct Analysis
{
    SourceInfo source;
    // The corridor meter's reading at the end with the scores and status of the whole programme
    // (ProgrammeMeter, the same in every block size), as the report, the album rows and the
    // context give it.
    HaloState reading;
    HaloState readingAtEnd; // the corridor meter's own reading after the last of the host's blocks
    int programmeSnapshots = 0, countedSnapshots = 0, countedSeconds = 0;
    StandardLoudnessReading standard; // the EBU R 128 meter
    // The meter itself, whose programme an album adds to its own.
    std::shared_ptr<const StandardLoudnessMeter> standardMeter;
    // The standard meter's reading every 100 ms, when asked for.
    std::vector<LoudnessPoint> loudnessSeries;
};

// Called while a file is analysed with the share of it done so far (0..1).
using FileProgress = std::function<void (double)>;

// Called with one line of progress to show in place of the last one; empty when done.
using ProgressLine = std::function<void (const std::string&)>;

// Runs the analysis engine and the standard meter over a file block by block, as a host would
// play it. On failure, returns nullopt and sets `error` to a one-line reason.
std::optional<Analysis> analyseFile (const std::string& path, int blockSize, std::string& error,
                                     const FileProgress& progress = {}, bool keepLoudnessSeries = false);

// Runs the analysis engine and the standard meter over the built-in demo signal.
Analysis analyseDemo (int blockSize, bool keepLoudnessSeries = false);

// The picture's data for an analysis that kept its loudness series.
LoudnessPlotData plotDataOf (const Analysis& analysis);

std::string formatReport (const Analysis& analysis, int blockSize);
std::string formatJson (const Analysis& analysis, int blockSize);

// The context document that the chat assistant would receive with a question about this
// reading, for the default local route, with the standard meter's figures as its last member.
std::string formatContext (const Analysis& analysis);

// Receives an answer's text as it streams in, a piece at a time.
using TextSink = std::function<void (const std::string&)>;

// The whole command: writes to out and err, returns the exit status. `progress`, when given,
// receives progress lines for long work; `answer`, when given, the assistant's answer as it
// arrives (otherwise it goes to out).
int run (const std::vector<std::string>& args, std::string& out, std::string& err, const ProgressLine& progress = {},
         const TextSink& answer = {});

// --ask: sends the question with the analysis's context document to the assistant route and
// streams the answer; 0 when it came whole, 3 with a one-line reason in err otherwise.
int askAboutAnalysis (const Options& options, const Analysis& analysis, std::string& err, const TextSink& answer);

} // namespace merlox::analyze
