// merlox_engine_exit_probe ENDPOINT
//
// Starts a health check of an Ollama route at ENDPOINT through the shared engine client,
// held to the end of the program, and returns from main at once, while the check's worker is still starting its
// request: the process then ends with the request in flight, as a standalone host or a test
// program may. Exit status 0 when the process ended cleanly.

#include "diagnostics/MerloxEngineClient.h"

int main (int argc, char** argv)
{
    if (argc != 2)
        return 64;
    static const auto held = merlox::MerloxEngineClient::shared();
    auto& client = *held;
    client.setRoute ({ "ollama", juce::String (argv[1]), {}, "merlox:latest" });
    client.pingHealthAsync();
    return 0;
}
