#include "analyze/AnalyzeCommand.h"

#include <iostream>

#include <unistd.h>

int main (int argc, char* argv[])
{
    std::vector<std::string> args (argv + 1, argv + argc);

    // Progress of long work goes to a terminal only, rewritten in place; never into a file or a pipe.
    merlox::analyze::ProgressLine progress;
    if (::isatty (STDERR_FILENO) == 1)
        progress = [] (const std::string& line) { std::cerr << "\r\033[K" << line.substr (0, 160) << std::flush; };

    std::string out, err;
    // An answer from the assistant is shown as it arrives.
    const auto answer = [] (const std::string& text) { std::cout << text << std::flush; };
    const int status = merlox::analyze::run (args, out, err, progress, answer);
    std::cout << out << std::flush;
    std::cerr << err << std::flush;
    return status;
}
