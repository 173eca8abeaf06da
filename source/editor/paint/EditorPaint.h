#pragma once

#include "MainView.h"

#include <juce_graphics/juce_graphics.h>

namespace merlox
{
class MerloxAudioProcessorEditor;

// What a paint of `editor` shows, read from its members; the view refers to them. Reads the
// processor's mode and the engine client's status once.
paint::MainView mainViewOf (const MerloxAudioProcessorEditor& editor);

// Paints the whole window of `editor` from its members: the main view of its current mode and
// the overlays.
void paintEditor (juce::Graphics& g, const MerloxAudioProcessorEditor& editor);

} // namespace merlox
