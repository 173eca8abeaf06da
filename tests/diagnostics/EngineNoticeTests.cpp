// The engine notice in a painted window: drawn with the route's address while the route is not
// ready, gone once it is (or once the user put it away).
#include "editor/paint/MainView.h"
#include "editor/paint/Overlays.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

using namespace merlox;

namespace
{
juce::Image paintWindow (bool notice, const juce::String& address)
{
    const HaloState mixA, mixB;
    const juce::Image mascot;
    const juce::String referenceStatus, apiRouteStatus;
    const std::array<juce::String, 5> names;
    paint::MainView view{ .width = 1280,
                          .height = 760,
                          .mixA = mixA,
                          .mixB = mixB,
                          .mascot = mascot,
                          .referenceStatus = referenceStatus,
                          .apiRouteStatus = apiRouteStatus,
                          .referenceFileNames = names,
                          .engineStatus = "Local AI route unavailable.",
                          .engineNotice = notice,
                          .engineAddress = address };
    juce::Image image (juce::Image::RGB, view.width, view.height, true);
    juce::Graphics g (image);
    paint::paintMainView (g, view);
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}
} // namespace

TEST (EngineNotice, TextNamesTheConfiguredAddress)
{
    EXPECT_EQ (paint::engineNoticeText ("http://127.0.0.1:11434"),
               "Meters continue to update. Local chat route: http://127.0.0.1:11434.");
    // Without a route the built-in address stands, as it always did.
    EXPECT_EQ (paint::engineNoticeText(), "Meters continue to update. Local chat route: http://127.0.0.1:8787/chat.");
}

TEST (EngineNotice, DrawnOnlyWhileTheRouteIsNotReady)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto panel = paint::engineNoticePanel (1280, 760).getSmallestIntegerContainer();
    const auto shown = paintWindow (true, "http://127.0.0.1:11434");
    const auto hidden = paintWindow (false, "http://127.0.0.1:11434");
    const auto otherAddress = paintWindow (true, "https://api.openai.com/v1");

    EXPECT_GT (differingPixels (shown, hidden, panel), 1000);
    EXPECT_GT (differingPixels (shown, otherAddress, panel), 50);
    // Outside its panel the notice changes nothing.
    const juce::Rectangle<int> above (0, 0, 1280, panel.getY() - 4);
    EXPECT_EQ (differingPixels (shown, hidden, above), 0);
}
