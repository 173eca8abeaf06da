// The window keeps the part of its painting that depends only on its size, scales, mode, genre
// and centre view as an image, and draws the rest over it. Whatever it kept, a paint must give
// the pixels of a paint that draws everything afresh.
#include "PaintTestSupport.h"

using namespace merlox;
using merlox::test::pixelsWithin;
using merlox::test::WindowFixture;

namespace
{
class KeptBackdrop : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Both paints of a pair show the same engine status.
        waitForTheRouteCheck();
    }

    // The whole window with its controls at `pixelScale` physical pixels per window pixel, as a
    // HiDPI screen gives it, painted from the kept images or afresh.
    juce::Image paintAt (float pixelScale, bool kept) const
    {
        editor->keepPaintedImages (kept);
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) editor->getWidth() * pixelScale),
                           juce::roundToInt ((float) editor->getHeight() * pixelScale), true,
                           juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (pixelScale));
            editor->paintEntireComponent (g, true);
        }
        editor->keepPaintedImages (true);
        return image;
    }

    void expectKeptEqualsFresh (float pixelScale = 1.0f)
    {
        const auto kept = paintAt (pixelScale, true);
        const auto fresh = paintAt (pixelScale, false);
        const auto same = pixelsWithin (kept, fresh, 1);
        EXPECT_TRUE (same);
        if (!same)
        {
            // Both kept for review beside the other renders.
            save (kept, "kept-backdrop-differs-kept");
            save (fresh, "kept-backdrop-differs-fresh");
        }
    }
};

struct WindowSize
{
    int width, height;
};
constexpr WindowSize kSizes[] = { { 1280, 760 }, { 980, 620 }, { 1700, 1040 } };

TEST_F (KeptBackdrop, EveryModeSizeAndOverlayPaintsAsAFreshPaint)
{
    // One window walks through the table, so the kept backdrop meets every resize and mode
    // change as a user's window would.
    for (const auto size : kSizes)
        for (const int mode : { 0, 1, 2 })
            for (const bool overlays : { false, true })
            {
                SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height) + ", mode "
                              + juce::String (mode) + (overlays ? ", overlays" : ""));
                showMode (mode, size.width, size.height, overlays, overlays);
                feed (0.1);
                editor->timerCallback();
                expectKeptEqualsFresh();
            }
}

TEST_F (KeptBackdrop, GenreCentreViewAndScaleChangesPaintAsAFreshPaint)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        showMode (mode, 1280, 760);
        for (const int genre : { 1, 4 })
        {
            editor->genreBox.setSelectedId (genre, juce::dontSendNotification);
            expectKeptEqualsFresh();
        }
        editor->centerMode = (editor->centerMode + 1) % 3;
        expectKeptEqualsFresh();
        expectKeptEqualsFresh (2.0f);
        expectKeptEqualsFresh (1.0f);
    }
}

TEST_F (KeptBackdrop, IsDrawnOnlyWhenWhatItShowsChanges)
{
    showMode (0, 1280, 760);
    paintAt (1.0f, true);
    const int drawn = editor->keptBackdrop.timesDrawn();

    // New programme changes only the live layer.
    feed (0.5);
    editor->timerCallback();
    const auto before = paintAt (1.0f, true);
    EXPECT_EQ (editor->keptBackdrop.timesDrawn(), drawn);

    editor->genreBox.setSelectedId (editor->genreBox.getSelectedId() == 2 ? 3 : 2, juce::dontSendNotification);
    paintAt (1.0f, true);
    EXPECT_EQ (editor->keptBackdrop.timesDrawn(), drawn + 1);
    editor->setSize (1300, 780);
    editor->resized();
    paintAt (1.0f, true);
    EXPECT_EQ (editor->keptBackdrop.timesDrawn(), drawn + 2);
}

TEST_F (KeptBackdrop, AChangedScoreShowsOverTheKeptBackdrop)
{
    showMode (0, 1280, 760);
    const auto before = paintAt (1.0f, true);
    const int drawn = editor->keptBackdrop.timesDrawn();

    // One domain score moves; nothing the backdrop depends on does.
    editor->mixAState.toneAlignment.alignment = editor->mixAState.toneAlignment.alignment > 0.5f ? 0.1f : 0.95f;
    const auto after = paintAt (1.0f, true);
    EXPECT_EQ (editor->keptBackdrop.timesDrawn(), drawn);
    EXPECT_FALSE (pixelsWithin (after, before, 1));
    expectKeptEqualsFresh();
}

TEST_F (KeptBackdrop, IsReleasedWhenTheWindowStopsKeepingIt)
{
    showMode (1, 1280, 760);
    paintAt (1.0f, true);
    const int drawn = editor->keptBackdrop.timesDrawn();
    paintAt (1.0f, false);
    // Kept again, it is drawn again: nothing was held while it was off.
    paintAt (1.0f, true);
    EXPECT_EQ (editor->keptBackdrop.timesDrawn(), drawn + 1);
}
} // namespace
