#pragma once

#include "analysis/HaloState.h"

#include <optional>
#include <string>
#include <vector>

namespace merlox::analyze
{

struct Options
{
    std::string file; // empty: analyse the built-in demo signal
    int blockSize = 512;
    bool json = false;
    bool context = false;
    bool help = false;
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
    HaloState reading;
};

// Runs the analysis engine over a file block by block, as a host would play it. On failure,
// returns nullopt and sets `error` to a one-line reason.
std::optional<Analysis> analyseFile (const std::string& path, int blockSize, std::string& error);

// Runs the analysis engine over the built-in demo signal.
Analysis analyseDemo (int blockSize);

std::string formatReport (const Analysis& analysis, int blockSize);
std::string formatJson (const Analysis& analysis, int blockSize);

// The context document that the chat assistant would receive with a question about this
// reading, for the default local route.
std::string formatContext (const Analysis& analysis);

// The whole command: writes to out and err, returns the exit status.
int run (const std::vector<std::string>& args, std::string& out, std::string& err);

} // namespace merlox::analyze
