#pragma once

#include <juce_core/juce_core.h>

namespace merlox
{

// Where the per-user settings file lives on Linux: $XDG_CONFIG_HOME/MERLOX/MERLOX.config, with
// ~/.config in place of an unset, empty or relative XDG_CONFIG_HOME (as the XDG base directory
// rules say).
juce::File xdgSettingsFile (const juce::String& xdgConfigHome, const juce::File& home);

// Makes `folder` and its parents; true when it exists, also when another process made it (or
// one of its parents) at the same moment.
bool createSettingsFolder (const juce::File& folder);

// Where builds before the move kept it: ~/MERLOX/MERLOX.config.
juce::File legacySettingsFile (const juce::File& home);

// The file to use this run when the settings move from `legacy` to `current`. The first time
// (only `legacy` exists) the file is moved, and its folder removed when nothing else is left in
// it. The move happens under the lock of `current`'s folder, and the files are looked at again
// once the lock is held, so that of two processes starting together one moves the file and the
// other uses the moved one. When the move fails, `current` is used if it exists by now (another
// process moved the file), else `legacy` where it is. When both exist, `current` wins and
// `legacy` is left alone.
juce::File settingsFileAfterMove (const juce::File& legacy, const juce::File& current);

} // namespace merlox
