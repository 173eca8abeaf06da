#pragma once

// The few Xlib calls the window test needs, kept out of the JUCE sources: Xlib's macros
// (None, Bool, Status, ...) clash with JUCE's and GoogleTest's names.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace merlox::test::x11
{

// Lets Xlib be used from several threads and replaces the default X error handler, which
// ends the process, with one that ignores errors. A bare X server has no window manager, so
// requests about the manager's atoms fail; the plug-in's and the host's windows work anyway.
// Call before anything else touches X.
void makeXErrorsNonFatal();

struct Pixels
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb; // row by row, opaque
};

// What the screen shows inside a window (with the windows embedded in it).
Pixels grabWindow (unsigned long window);

// The number of windows on the screen, at any depth.
int countWindows();

// Asks the owner of the CLIPBOARD selection for its text as UTF-8, as a pasting program does,
// and returns the answer; `pump` runs the caller's event loop meanwhile, since the owner may
// be a window of this process. Nothing when no owner answered with text within `limitMs`.
std::optional<std::string> clipboardText (const std::function<void()>& pump, int limitMs);

} // namespace merlox::test::x11
