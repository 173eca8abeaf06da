// The history view: where it and the band's history button go at the window's sizes, its
// scales and texts, its kept backdrop against a fresh paint, and the exports with their
// outcome in the window.
#include "PaintTestSupport.h"
#include "editor/paint/HistoryView.h"
#include "editor/paint/StandardReadout.h"

using namespace merlox;
using merlox::test::pixelsWithin;
using merlox::test::WindowFixture;

namespace
{
struct Size
{
    int width, height;
};
constexpr Size kHistorySizes[] = { { 980, 620 }, { 1280, 760 }, { 1700, 1040 } };

class HistoryView : public WindowFixture
{
protected:
    void showHistory (Size size, const char* targetId)
    {
        showMode (0, size.width, size.height);
        const auto* target = findDeliveryTarget (targetId);
        ASSERT_NE (target, nullptr);
        editor->targetBox.setSelectedId ((int) (target - deliveryTargets().data()) + 1, juce::sendNotificationSync);
        if (!editor->showHistory)
            editor->buttonClicked (&editor->historyButton);
        ASSERT_EQ (editor->viewMode(), kHistoryMode);
        ASSERT_EQ (editor->historyButton.getBounds(), editor->layout.historyButton);
    }

    juce::Image paintWhole (bool kept) const
    {
        editor->keepPaintedImages (kept);
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }
        editor->keepPaintedImages (true);
        return image;
    }
};
} // namespace

TEST (HistoryLayout, TheButtonAndTheViewKeepClearOfWhatTheWindowShows)
{
    for (const auto size : kHistorySizes)
        for (const int mode : { 0, 1, 2, kHistoryMode })
        {
            SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height) + ", mode "
                          + juce::String (mode));
            const auto l = computeEditorLayout (size.width, size.height, mode, false);
            gPaddingScale = l.paddingScale;
            gFontScale = l.fontScale;
            const auto f = paint::mainFrame (size.width, size.height, l.paddingScale);
            const auto header = paint::headerLayout (f).panel;

            // The button lies in the band between the header and the body, in every mode, inside
            // the window; so does the target readout's room, beside it.
            EXPECT_FALSE (l.historyButton.isEmpty());
            EXPECT_GE (l.historyButton.getY(), header.getBottom());
            EXPECT_LE (l.historyButton.getBottom(), f.top);
            EXPECT_LE (l.historyButton.getRight(), size.width - f.mx);
            EXPECT_FALSE (l.targetReadout.intersects (l.historyButton));
            const auto panels = paint::opaquePanels (f, mode);
            for (int i = 0; i < panels.count; ++i)
            {
                EXPECT_FALSE (panels.boxes[(size_t) i].intersects (l.historyButton)) << i;
                EXPECT_FALSE (panels.boxes[(size_t) i].intersects (l.targetReadout)) << i;
            }
            // The standard readout places every item and none over the button or the target's room.
            const auto readout = paint::placeStandardReadout (f, mode, {}, {}).layout;
            EXPECT_EQ (readout.placed, readout.count);
            for (int i = 0; i < readout.placed; ++i)
            {
                EXPECT_FALSE (readout.boxes[(size_t) i].intersects (l.historyButton)) << i;
                EXPECT_FALSE (readout.boxes[(size_t) i].intersects (l.targetReadout)) << i;
            }

            const juce::Rectangle<int> history[] = { l.targetBox, l.transportBox, l.savePngButton, l.saveCsvButton };
            const auto body = paint::historyLayout (f);
            for (size_t i = 0; i < std::size (history); ++i)
            {
                if (mode != kHistoryMode)
                {
                    EXPECT_TRUE (history[i].isEmpty()) << i;
                    continue;
                }
                EXPECT_FALSE (history[i].isEmpty()) << i;
                EXPECT_TRUE (body.panel.contains (history[i])) << i;
                EXPECT_FALSE (history[i].intersects (body.plot)) << i;
                for (size_t j = 0; j < i; ++j)
                    EXPECT_FALSE (history[i].intersects (history[j])) << i << " " << j;
            }
            if (mode == kHistoryMode)
            {
                EXPECT_GT (body.plot.getWidth(), size.width / 2);
                EXPECT_GT (body.plot.getHeight(), size.height / 3);
                EXPECT_TRUE (body.panel.contains (body.plot));
                EXPECT_TRUE (l.questionEditor.isEmpty() && l.compareFileButton.isEmpty());
            }
        }
}

TEST (HistoryLayout, ScalesAndTexts)
{
    LoudnessHistory history;
    LoudnessHistoryCopy copy;
    copy.update (history);
    auto s = paint::historyScales (copy, 10);
    EXPECT_EQ (s.lufsTop, 5.0);
    EXPECT_EQ (s.lufsBottom, -45.0);
    EXPECT_EQ (s.endSeconds - s.startSeconds, 10.0);
    EXPECT_EQ (s.timeStep, 1.0);

    StandardLoudnessReading r;
    for (int k = 0; k < 1800; ++k) // three minutes
    {
        r.momentaryLufs = -8.2;
        r.shortTermLufs = -9.0;
        history.stepCompleted (r);
    }
    copy.update (history);
    s = paint::historyScales (copy, 10);
    EXPECT_EQ (s.lufsTop, 5.0);
    EXPECT_DOUBLE_EQ (s.endSeconds, 180.0);
    EXPECT_EQ (s.timeStep, 30.0);

    r.integratedLufs = -9.0;
    r.truePeakMaxDbtp = -0.2;
    const auto& spotify = *findDeliveryTarget ("spotify");
    EXPECT_EQ (paint::targetLineText (spotify, r),
               "Spotify (-14.0 LUFS, -1.0 dBTP): gain -5.0 dB, the service turns it down by 5.0 dB, true-peak headroom "
               "4.2 dB after it: too loud by 5.0 LU");
    EXPECT_EQ (paint::targetReadoutText (spotify, r), "SPOTIFY -5.0 dB too loud by 5.0 LU");
    EXPECT_EQ (paint::targetReadoutText (deliveryTargets().front(), r), "");
    EXPECT_EQ (paint::targetReadoutText (spotify, {}), "");
}

TEST_F (HistoryView, KeptBackdropPaintsAsAFreshPaintAtEverySize)
{
    waitForTheRouteCheck();
    feed (12.0);
    for (const auto size : kHistorySizes)
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        showHistory (size, "spotify");
        editor->timerCallback();
        ASSERT_GT (editor->historyCopy.size(), 100);
        const auto kept = paintWhole (true);
        const auto fresh = paintWhole (false);
        const bool same = pixelsWithin (kept, fresh, 1);
        EXPECT_TRUE (same);
        save (kept, "history-" + juce::String (size.width) + "x" + juce::String (size.height));
        if (!same)
        {
            juce::Rectangle<int> where;
            for (int y = 0; y < kept.getHeight(); ++y)
                for (int x = 0; x < kept.getWidth(); ++x)
                {
                    const auto a = kept.getPixelAt (x, y), b = fresh.getPixelAt (x, y);
                    if (std::abs (a.getRed() - b.getRed()) > 1 || std::abs (a.getGreen() - b.getGreen()) > 1
                        || std::abs (a.getBlue() - b.getBlue()) > 1)
                        where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
                }
            ADD_FAILURE() << "differs in " << where.toString();
        }
        if (!same)
            save (fresh, "history-fresh-" + juce::String (size.width) + "x" + juce::String (size.height));
    }
    // Back to Analyze with the button of the mode.
    editor->buttonClicked (&editor->analyzeButton);
    EXPECT_EQ (editor->viewMode(), 0);
    EXPECT_TRUE (editor->targetBox.getBounds().isEmpty());
}

TEST_F (HistoryView, ExportsWriteThePictureAndTheTableOrSayTheyFailed)
{
    feed (3.0);
    showHistory ({ 1280, 760 }, "ebu-r128");
    editor->timerCallback();
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();

    const auto csv = folder.getFile().getChildFile ("history.csv");
    editor->exportHistoryTo (HistoryExport::csv, csv);
    EXPECT_EQ (editor->historyStatus, "Saved history.csv");
    juce::StringArray rows;
    rows.addLines (csv.loadFileAsString());
    rows.removeEmptyStrings();
    EXPECT_EQ (rows[0], "time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp");
    EXPECT_EQ (rows.size(), editor->historyCopy.size() + 1);
    EXPECT_TRUE (rows[1].startsWith ("0.100,")) << rows[1];
    const auto last = juce::StringArray::fromTokens (rows[rows.size() - 1], ",", "");
    ASSERT_EQ (last.size(), 5);
    EXPECT_NEAR (last[3].getDoubleValue(), processor->mixAStandard.latestReading().integratedLufs, 0.01);

    const auto png = folder.getFile().getChildFile ("history.png");
    editor->exportHistoryTo (HistoryExport::png, png);
    EXPECT_EQ (editor->historyStatus, "Saved history.png");
    const auto picture = juce::ImageFileFormat::loadFrom (png);
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 900);

    // A folder where the file should go, and a folder that does not exist.
    for (const auto& bad : { folder.getFile(), folder.getFile().getChildFile ("missing/history.png") })
    {
        editor->exportHistoryTo (HistoryExport::png, bad);
        EXPECT_TRUE (editor->historyStatus.startsWith ("Could not write")) << editor->historyStatus;
        editor->exportHistoryTo (HistoryExport::csv, bad.getSiblingFile ("missing-too/x.csv"));
        EXPECT_TRUE (editor->historyStatus.startsWith ("Could not write")) << editor->historyStatus;
    }
    EXPECT_TRUE (folder.getFile().isDirectory());
}

TEST_F (HistoryView, TargetAndTransportMenusReachTheProcessor)
{
    showHistory ({ 1280, 760 }, "deezer");
    EXPECT_EQ (processor->getSettings().deliveryTarget, "deezer");
    EXPECT_EQ (isolated.file().loadFileAsString().contains ("deezer"), true);
    editor->transportBox.setSelectedId ((int) TransportReset::never + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor->transportReset.load(), (int) TransportReset::never);

    // A project restored while the window is open brings its own.
    processor->transportReset = (int) TransportReset::atEveryStart;
    auto s = processor->getSettings();
    s.deliveryTarget = "podcast";
    processor->pushSettings (s);
    editor->timerCallback();
    EXPECT_EQ (editor->chosenTarget().id, std::string ("podcast"));
    EXPECT_EQ (editor->transportBox.getSelectedId(), (int) TransportReset::atEveryStart + 1);
}
