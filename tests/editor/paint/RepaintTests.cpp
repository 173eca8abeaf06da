// The refresh repaints only what changed: a host's window that paints just the places the editor
// asked for must show, pixel for pixel, what a paint of the whole window shows, whatever
// changed in between; and a refresh with nothing new asks for nothing.
#include "PaintTestSupport.h"
#include "diagnostics/MerloxEngineClient.h"
#include "editor/paint/DomainCard.h"
#include "editor/paint/MainView.h"

#include <functional>

namespace merlox::test
{
namespace
{
// A host's window: it keeps what it showed and, like a peer, paints the editor only within the
// places asked for, at the desktop's scale. (Its controls paint themselves as they always did;
// the editor's own painting is what a refresh may leave in place.) A new size makes it start
// over with the whole window, as a resize repaints everything.
class HostWindow
{
public:
    explicit HostWindow (int desktopScale)
        : scale (desktopScale)
    {
    }

    void paintPending (MerloxAudioProcessorEditor& editor)
    {
        juce::RectangleList<int> region (editor.pendingRepaint);
        if (screen.getWidth() != editor.getWidth() * scale || screen.getHeight() != editor.getHeight() * scale)
        {
            screen = juce::Image (juce::Image::ARGB, editor.getWidth() * scale, editor.getHeight() * scale, true,
                                  juce::SoftwareImageType());
            region = editor.getLocalBounds();
        }
        if (region.isEmpty())
            return;
        juce::Graphics g (screen);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.reduceClipRegion (region);
        editor.paint (g);
    }

    // The whole window painted afresh into an image of its own, as the first paint does.
    juce::Image freshPaint (MerloxAudioProcessorEditor& editor) const
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth() * scale, editor.getHeight() * scale, true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        editor.paint (g);
        return image;
    }

    const int scale;
    juce::Image screen;
};

// The largest difference in any channel of any pixel, and where it is.
struct Difference
{
    int largest = 0;
    juce::Point<int> where;
};

Difference differenceOf (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    if (a.getBounds() != b.getBounds())
        return { 255, {} };
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
    {
        const auto* pa = da.getLinePointer (y);
        const auto* pb = db.getLinePointer (y);
        for (int x = 0; x < a.getWidth() * da.pixelStride; ++x)
        {
            const int v = std::abs ((int) pa[x] - (int) pb[x]);
            if (v > d.largest)
                d = { v, { x / da.pixelStride, y } };
        }
    }
    return d;
}

::testing::AssertionResult showsTheWholePaint (HostWindow& host, MerloxAudioProcessorEditor& editor)
{
    const auto expected = host.freshPaint (editor);
    const auto d = differenceOf (host.screen, expected);
    // A repaint is the same paint, clipped. The renderer's own fills of a scaled picture and of
    // a panel's anti-aliased edge pieces step along each clipped span from its start, so where
    // a repainted place's edge cuts through one of them a pixel may land a step or two from the
    // whole paint's (the gradient tests allow two against the renderer too).
    if (d.largest <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs by " << d.largest << " at " << d.where.toString()
                                         << " (physical pixels): "
                                         << host.screen.getPixelAt (d.where.x, d.where.y).toDisplayString (true)
                                         << " against "
                                         << expected.getPixelAt (d.where.x, d.where.y).toDisplayString (true);
}

struct Size
{
    int w, h;
};

// A change between two refreshes, and what it does to the editor and the processor.
struct Change
{
    const char* name;
    std::function<void (MerloxAudioProcessorEditor&, MerloxAudioProcessor&)> apply;
};

class RepaintFixture : public WindowFixture
{
protected:
    // One refresh as the timer runs it, then the host's paint of what it asked for.
    void refresh (HostWindow& host)
    {
        editor->timerCallback();
        host.paintPending (*editor);
    }

    // Waits (at most five seconds) for the engine client's health check that the editor started,
    // whose answer changes the chat panel's status text.
    static void settleEngineStatus()
    {
        for (int k = 0; k < 500 && MerloxEngineClient::instance().pingInFlight.load(); ++k)
            juce::Thread::sleep (10);
    }
};

TEST_F (RepaintFixture, RepaintedPlacesShowWhatTheWholePaintShows)
{
    const Size sizes[] = { { 980, 620 }, { 1280, 760 }, { 1700, 1040 } };
    const Change changes[] = {
        { "programme", [] (auto&, auto&) {} },
        { "genre", [] (auto& e, auto&) { e.genreBox.setSelectedId (e.genreBox.getSelectedId() % 6 + 1); } },
        { "mode",
          [] (auto& e, auto& p)
          {
              p.mode.store ((p.mode.load() + 1) % 3);
              e.resized();
          } },
        { "centre",
          [] (auto& e, auto&)
          {
              e.centerMode = (e.centerMode + 1) % 3;
              e.repaint();
          } },
        { "resize",
          [] (auto& e, auto&)
          {
              e.setSize (e.getWidth() == 1280 ? 1700 : 1280, e.getHeight() == 760 ? 1040 : 760);
              e.resized();
          } },
    };

    settleEngineStatus();
    for (int mode = 0; mode < 3; ++mode)
        for (const auto size : sizes)
            for (const bool overlays : { false, true })
                for (const int scale : { 1, 2 })
                {
                    // The display scale of 2 at the middle size only: it doubles every pixel.
                    if (scale == 2 && size.w != 1280)
                        continue;
                    SCOPED_TRACE (juce::String ("mode ") + juce::String (mode) + ", " + juce::String (size.w) + " x "
                                  + juce::String (size.h) + (overlays ? ", options and tutorial" : "") + ", scale "
                                  + juce::String (scale));
                    showMode (mode, size.w, size.h, overlays, overlays);
                    editor->genreBox.setSelectedId (1 + mode, juce::dontSendNotification);
                    HostWindow host (scale);
                    refresh (host);
                    ASSERT_TRUE (showsTheWholePaint (host, *editor));

                    for (const auto& change : changes)
                    {
                        SCOPED_TRACE (change.name);
                        change.apply (*editor, *processor);
                        feed (0.1);
                        refresh (host);
                        EXPECT_TRUE (showsTheWholePaint (host, *editor)) << "the refresh with the change";
                        // The next refresh repaints only the places whose figures moved.
                        feed (0.1);
                        refresh (host);
                        EXPECT_TRUE (showsTheWholePaint (host, *editor)) << "the refresh after it";
                    }
                }
}

TEST_F (RepaintFixture, OneChangedScoreRepaintsItsCardAndShowsIt)
{
    showMode (0, 1280, 760);
    settleEngineStatus();
    HostWindow host (1);
    refresh (host);
    refresh (host);
    ASSERT_TRUE (editor->pendingRepaint.isEmpty());
    const auto before = host.screen.createCopy();

    // No audio comes, so the refresh keeps the snapshot; one score of it changes.
    auto& punch = editor->mixAState.punchAlignment;
    punch.alignment = punch.alignment > 0.5f ? 0.25f : 0.75f;
    editor->timerCallback();

    const auto body = paint::columnsLayout (paint::mainFrame (1280, 760, editor->layout.paddingScale), false);
    const auto& card = body.cards[2];
    ASSERT_STREQ (card.title, "PUNCH");
    ASSERT_FALSE (editor->pendingRepaint.isEmpty());
    EXPECT_TRUE (paint::cardReach (card.bounds, punch).contains (editor->pendingRepaint.getBounds()))
        << "only the card is repainted: " << editor->pendingRepaint.getBounds().toString();

    host.paintPending (*editor);
    EXPECT_TRUE (showsTheWholePaint (host, *editor));
    const auto score = paint::cardRows (card.bounds).score;
    EXPECT_GT (differenceOf (before.getClippedImage (score), host.screen.getClippedImage (score)).largest, 100)
        << "the new score is drawn";
}

TEST_F (RepaintFixture, WithoutNewAudioNothingIsRepaintedUntilTheNextBlock)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (mode);
        showMode (mode, 1280, 760);
        settleEngineStatus();
        HostWindow host (1);
        refresh (host);
        refresh (host);

        const int paints = editor->paintCount;
        for (int k = 0; k < 100; ++k)
        {
            editor->timerCallback();
            ASSERT_TRUE (editor->pendingRepaint.isEmpty()) << "refresh " << k;
        }
        EXPECT_EQ (editor->paintCount, paints);

        juce::AudioBuffer<float> block (4, kBlock);
        fillProgramme (block, framesFed, kRate);
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
        framesFed += kBlock;
        editor->timerCallback();
        EXPECT_FALSE (editor->pendingRepaint.isEmpty()) << "the first new block repaints";
        host.paintPending (*editor);
        EXPECT_GT (editor->paintCount, paints);
        EXPECT_TRUE (showsTheWholePaint (host, *editor));
    }
}
} // namespace
} // namespace merlox::test
