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
    juce::Image paintAt (float pixelScale, bool kept) const { return paintOf (*editor, pixelScale, kept); }

    static juce::Image paintOf (MerloxAudioProcessorEditor& window, float pixelScale, bool kept)
    {
        window.keepPaintedImages (kept);
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) window.getWidth() * pixelScale),
                           juce::roundToInt ((float) window.getHeight() * pixelScale), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (pixelScale));
            window.paintEntireComponent (g, true);
        }
        window.keepPaintedImages (true);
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

// Everything the window shows that a paint over a kept backdrop could get wrong.
struct Shown
{
    int mode = 0, centerMode = 0, genre = 1;
    float pixelScale = 1.0f;
    bool options = false, tutorial = false;
    WindowSize size{ 1280, 760 };
};

// One input changed at a time. The genre tints the halo of the Reference view only; a size
// that keeps the layout's scales (the window grows in one direction) changes only the size.
const struct
{
    const char* change;
    Shown from, to;
} kOneChange[] = {
    { "nothing", {}, {} },
    { "mode 0 to 1", {}, { .mode = 1 } },
    { "mode 0 to 2", {}, { .mode = 2 } },
    { "mode 2 to 0", { .mode = 2 }, {} },
    { "centre view 0 to 1", {}, { .centerMode = 1 } },
    { "centre view 1 to 2", { .centerMode = 1 }, { .centerMode = 2 } },
    { "display scale 1 to 2", {}, { .pixelScale = 2.0f } },
    { "display scale 2 to 1.5", { .pixelScale = 2.0f }, { .pixelScale = 1.5f } },
    { "options panel opens", {}, { .options = true } },
    { "options panel closes", { .options = true }, {} },
    { "start panel opens", {}, { .tutorial = true } },
    { "start panel closes", { .tutorial = true }, {} },
    { "genre 1 to 4", { .mode = 1 }, { .mode = 1, .genre = 4 } },
    { "genre 4 to 6", { .mode = 1, .genre = 4 }, { .mode = 1, .genre = 6 } },
    { "size 1280 x 760 to 1400 x 760", {}, { .size = { 1400, 760 } } },
    { "size 1280 x 760 to 1280 x 900", {}, { .size = { 1280, 900 } } },
    { "size 1280 x 760 to 980 x 620", {}, { .size = { 980, 620 } } },
};

// A window shows `to`, painted over the backdrop it kept for `from`, as a freshly opened window
// shows it: each row paints the window as `from`, changes one input and paints again with the
// backdrop still kept (a fresh paint would release it and draw it anew), then compares with a
// second window opened on the same processor, which draws its backdrop for `to` alone. (The
// drawing of the backdrop itself, at every scale, is held to the paint of both layers at once
// by the tests below.)
TEST_F (KeptBackdrop, OneChangedInputOverAKeptBackdropPaintsAsAFreshWindow)
{
    const auto show = [this] (MerloxAudioProcessorEditor& window, const Shown& shown)
    {
        processor->mode.store (shown.mode);
        window.showOptions = shown.options;
        window.showTutorial = shown.tutorial;
        window.tutorialDismissed = false;
        window.centerMode = shown.centerMode;
        window.genreBox.setSelectedId (shown.genre, juce::dontSendNotification);
        window.setSize (shown.size.width, shown.size.height);
        window.resized();
        window.timerCallback();
    };

    for (const auto& row : kOneChange)
    {
        SCOPED_TRACE (row.change);
        show (*editor, row.from);
        paintOf (*editor, row.from.pixelScale, true);
        show (*editor, row.to);
        const auto kept = paintOf (*editor, row.to.pixelScale, true);

        MerloxAudioProcessorEditor fresh (*processor);
        waitForTheRouteCheck();
        show (fresh, row.to);
        const auto afresh = paintOf (fresh, row.to.pixelScale, true);

        const auto same = pixelsWithin (kept, afresh, 1);
        EXPECT_TRUE (same);
        if (!same)
        {
            save (kept, "kept-backdrop-one-change-kept");
            save (afresh, "kept-backdrop-one-change-fresh");
        }
    }
}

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
