#include "analyze/AnalyzeCommand.h"

#include <exception>
#include <iostream>
#include <new>

#include <unistd.h>

int main (int argc, char* argv[])
{
    // Whatever stops the work (running out of memory above all) ends it with one line on standard
    // error and status 1, never an abort.
    try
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
    catch (const std::bad_alloc&)
    {
        std::cerr << "merlox-analyze: out of memory" << std::endl;
    }
    catch (const std::exception& failure)
    {
        std::cerr << "merlox-analyze: " << failure.what() << std::endl;
    }
    return 1;
}
