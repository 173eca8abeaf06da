#pragma once

#include "analysis/HaloState.h"
#include "editor/EditorScale.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace merlox::test
{

// A snapshot with signal, valid values and a reference pool: what the drawing shows as live.
inline HaloState signalled()
{
    HaloState s;
    s.hasSignal = s.valuesValid = s.hasReference = true;
    return s;
}

// Drawing at the window's initial size, both scale factors 1, with the framework's GUI
// running for its fonts.
class PaintAtUnitScale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gFontScale = 1.0f;
        gPaddingScale = 1.0f;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

} // namespace merlox::test
