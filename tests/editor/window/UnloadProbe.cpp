// merlox_editor_window_test --unload-probe
//
// A host's life with the plug-in, short: loads the built VST3, opens its window (which checks
// the assistant's route from the settings file), closes the window and deletes the instance
// while that check is still held open by the server, then shuts its hosting down, which unloads
// the library. Where the system names threads (Linux), it counts the engine client's threads:
// at least one while the check runs, none once the last instance is gone. Exit status 0 when
// all went well, 3 when a request's thread outlived the instance, 4 when no request was seen
// running (nothing was tested), 5 when the plug-in did not load.
#include "UnloadProbe.h"
#include "HostedEditor.h"

#include <cstdio>

#if defined(__linux__)
    #include <dirent.h>
    #include <fstream>
#endif

namespace merlox::test
{
namespace
{
// The engine client's threads of this process (WorkerThreads::kThreadName); -1 where the
// system keeps no names.
int engineThreads()
{
#if defined(__linux__)
    int count = 0;
    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (tasks))
        {
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (entry->d_name[0] != '.' && std::getline (comm, name) && name == "merlox-engine")
                ++count;
        }
        closedir (tasks);
    }
    return count;
#else
    return -1;
#endif
}
} // namespace

int runUnloadProbe()
{
    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        auto plugin = loadHostedPlugin();
        if (plugin == nullptr)
            return 5;
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        runMessageLoop (600);
        const int whileChecking = engineThreads();

        editor.reset();
        plugin.reset();
        const int afterInstance = engineThreads();
        std::printf ("engine threads: %d while checking, %d after the instance\n", whileChecking, afterInstance);
        if (whileChecking == 0)
            status = 4;
        else if (afterInstance > 0)
            status = 3;
    }
    // The hosting has shut down and unloaded the library.
    std::printf ("unloaded, engine threads: %d\n", engineThreads());
    std::fflush (stdout);
    return status;
}

} // namespace merlox::test
