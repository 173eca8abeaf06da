#pragma once

#include <juce_graphics/juce_graphics.h>

namespace merlox
{
class MerloxAudioProcessorEditor;
namespace paint
{
class KeptBackdrop;
}

// Paints the whole window of `editor` from its members: the main view of its current mode and
// the overlays, over `backdrop` when one is given. Reads the processor's mode once.
void paintEditor (juce::Graphics& g, const MerloxAudioProcessorEditor& editor, paint::KeptBackdrop* backdrop);

} // namespace merlox
