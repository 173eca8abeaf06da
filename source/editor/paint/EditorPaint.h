#pragma once

#include "MainView.h"

#include <juce_graphics/juce_graphics.h>

namespace merlox
{
class MerloxAudioProcessorEditor;
namespace paint
{
class KeptBackdrop;
}

// What a paint of `editor` reads, gathered from its members. The view refers to the editor's
// snapshots and texts, so it lasts no longer than the editor and its state at this moment.
paint::MainView mainViewOf (const MerloxAudioProcessorEditor& editor);

// Paints the whole window of `editor` from its members: the main view of its current mode and
// the overlays, over `backdrop` when one is given. Reads the processor's mode once.
void paintEditor (juce::Graphics& g, const MerloxAudioProcessorEditor& editor, paint::KeptBackdrop* backdrop);

} // namespace merlox
