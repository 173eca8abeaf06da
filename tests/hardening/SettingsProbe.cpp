// A plug-in instance in a process of its own, for the tests of several processes sharing one
// settings file (SettingsWritersTests.cpp). It waits at a start line that the test opens for
// all of them at once, so that their saves meet.
//
//   merlox_settings_probe session FOLDER START VALUE
//       An instance on the settings file in FOLDER, prepared as a host prepares it, whose session
//       is VALUE (its open, high, low and close around VALUE); at the start line it is
//       destroyed, which stores its session. Prints the session's close.
//   merlox_settings_probe first-run HOME XDG_CONFIG_HOME START VALUE
//       The same with the plug-in's own settings location under HOME and XDG_CONFIG_HOME, the
//       instance made after the start line (making it moves an old file).
// Both print the model and the number of saved sessions the instance read.
//   merlox_settings_probe hold FOLDER MARKER
//       Takes the settings file's lock, writes its process id into MARKER and sleeps with the
//       lock held until it is killed.
//
// START is a folder: each probe leaves a file "ready.PID" there, then waits for a file "go".
#include "processor/PluginProcessor.h"
#include "processor/SettingsFileLock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
using namespace merlox;

int fail (const char* what)
{
    std::fprintf (stderr, "merlox_settings_probe: %s\n", what);
    return 64;
}

// Announces this probe at the start line and waits (up to a minute) until the line opens.
bool waitAtTheStartLine (const juce::File& start)
{
    if (!start.getChildFile ("ready." + juce::String (getpid())).create().wasOk())
        return false;
    const auto go = start.getChildFile ("go");
    for (int k = 0; k < 600000; ++k)
    {
        if (go.exists())
            return true;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    return false;
}

SessionCandle sessionAround (float value)
{
    return { value - 0.02f, value + 0.05f, value - 0.05f, value, true };
}

// Makes an instance with the store `makeStore` gives, before the start line or after it, and
// destroys it after the start line, which stores its session.
template <typename MakeStore>
int storeOneSession (MakeStore&& makeStore, const juce::File& start, float value, bool madeAfterStart)
{
    std::unique_ptr<MerloxAudioProcessor> processor;
    const auto make = [&]
    {
        processor = std::make_unique<MerloxAudioProcessor> (makeStore());
        processor->prepareToPlay (48000.0, 512);
        processor->mixAEngine.sessionCandle = sessionAround (value);
        std::printf ("model %s sessions %d\n", processor->getSettings().aiModel.toRawUTF8(),
                     (int) processor->mixAEngine.savedSessionCount);
    };
    if (!madeAfterStart)
        make();
    if (!waitAtTheStartLine (start))
        return fail ("the start line never opened");
    if (madeAfterStart)
        make();
    processor.reset();
    std::printf ("stored %.6f\n", (double) value);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "session" && argc == 5)
    {
        const juce::File folder (argv[2]);
        return storeOneSession (
            [&] { return std::make_shared<SettingsStore> (std::make_shared<InMemoryCredentialStore>(), folder); },
            juce::File (argv[3]), std::strtof (argv[4], nullptr), false);
    }

    if (command == "first-run" && argc == 6)
    {
        ::setenv ("HOME", argv[2], 1);
        ::setenv ("XDG_CONFIG_HOME", argv[3], 1);
        // Making the store is what moves the file: it is made after the start line.
        return storeOneSession (
            [] { return std::make_shared<SettingsStore> (std::make_shared<InMemoryCredentialStore>()); },
            juce::File (argv[4]), std::strtof (argv[5], nullptr), true);
    }

    if (command == "hold" && argc == 4)
    {
        const SettingsFileLock lock (juce::File (argv[2]), 10000);
        if (!lock.isHeld())
            return fail ("could not take the lock");
        const juce::File marker (argv[3]);
        const auto written = marker.getSiblingFile (marker.getFileName() + ".part");
        if (!written.replaceWithText (juce::String (getpid())) || !written.moveFileTo (marker))
            return fail ("could not write the marker");
        std::this_thread::sleep_for (std::chrono::seconds (60));
        return 0;
    }
    return fail ("usage: session FOLDER START VALUE | first-run HOME XDG START VALUE | hold FOLDER MARKER");
}
