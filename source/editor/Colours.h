#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's palette. Every drawing routine names its colours from here, so that the
// processor's, the editor's and the look-and-feel's code draw with the same ten values.
namespace merlox::Colours
{
inline const juce::Colour ink{ 0xffe8fbff };
inline const juce::Colour muted{ 0xff8ea8b8 };
inline const juce::Colour panel{ 0xff07111d };
inline const juce::Colour panel2{ 0xff0b1724 };
inline const juce::Colour line{ 0xff1b5068 };
inline const juce::Colour cyan{ 0xff22e5ff };
inline const juce::Colour green{ 0xff8cff45 };
inline const juce::Colour violet{ 0xffa85cff };
inline const juce::Colour yellow{ 0xffffd84a };
inline const juce::Colour red{ 0xffff4f66 };
} // namespace merlox::Colours
