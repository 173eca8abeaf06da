#include "analyze/AnalyzeCommand.h"

#include <iostream>

int main (int argc, char* argv[])
{
    std::vector<std::string> args (argv + 1, argv + argc);
    std::string out, err;
    const int status = merlox::analyze::run (args, out, err);
    std::cout << out << std::flush;
    std::cerr << err << std::flush;
    return status;
}
