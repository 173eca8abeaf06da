// The window rendered by the software renderer after real audio went through the processor:
// pixels whose colour the painting fixes, and PNG files of every mode for review.
#include "PaintTestSupport.h"
#include "editor/Colours.h"
#include "editor/paint/CandleStrip.h"
#include "editor/paint/CompareView.h"
#include "editor/paint/HaloGauge.h"
#include "editor/paint/MainView.h"
#include "editor/paint/PaintCommon.h"
#include "editor/paint/SignalPanels.h"

namespace merlox::test
{
namespace
{
const char* const kModeNames[] = { "analyze", "reference", "compare" };

struct Size
{
    int w, h;
};
const Size kSizes[] = { { 980, 620 }, { 1280, 760 }, { 1700, 1040 } };

TEST_F (WindowFixture, RendersEveryModeWithSignal)
{
    ASSERT_TRUE (editor->mixAState.hasSignal);
    ASSERT_TRUE (editor->mixBState.hasSignal);
    ASSERT_EQ (editor->mixAState.savedSessionCount, 10);
    ASSERT_GE (editor->mixAState.minuteCandleCount, 1);

    for (int mode = 0; mode < 3; ++mode)
        for (const auto size : kSizes)
            for (const bool overlays : { false, true })
            {
                const auto name = juce::String ("window-") + kModeNames[mode] + "-" + juce::String (size.w) + "x"
                                  + juce::String (size.h) + (overlays ? "-options-tutorial" : "");
                SCOPED_TRACE (name);
                showMode (mode, size.w, size.h, overlays, overlays);
                editor->timerCallback();
                const auto before = editor->mixAState.renderTimestampMs;
                const auto painted = paintOnly();
                EXPECT_GT (editor->mixAState.renderTimestampMs, before) << "every paint stamps the snapshot";

                // The far corner shows the end of the background gradient; the near corner its
                // start under the first grid lines: the accent of the mode and the faint green.
                // The renderer's integer blending of two faint lines strays by a level or two.
                EXPECT_TRUE (closeColour (painted.getPixelAt (size.w - 1, size.h - 1), juce::Colour (0xff02060b), 1));
                const auto accent = paint::accentColour (mode, editor->genreBox.getSelectedId());
                const auto corner = Colours::panel.overlaidWith (accent.withAlpha ((juce::uint8) 0x09))
                                        .overlaidWith (Colours::green.withAlpha ((juce::uint8) 0x06));
                EXPECT_TRUE (closeColour (painted.getPixelAt (0, 0), corner, 3));

                save (window(), name);
            }
}

TEST_F (WindowFixture, ReferenceGridAndGaugeTakeTheGenreTint)
{
    editor->genreBox.setSelectedId (3, juce::dontSendNotification);
    showMode (1, 1280, 760);
    const auto painted = paintOnly();
    const auto tint = juce::Colour (0xffff4d5a);
    EXPECT_TRUE (closeColour (painted.getPixelAt (0, 0),
                              Colours::panel.overlaidWith (tint.withAlpha ((juce::uint8) 0x09))
                                  .overlaidWith (Colours::green.withAlpha ((juce::uint8) 0x06)),
                              3));
    save (window(), "window-reference-drill-1280x760");
}

// A pixel inside a shape: the painting with the shape must equal the painting without it with
// the shape's colour laid over.
void expectLaidOver (const juce::Image& without, const juce::Image& with, juce::Point<int> p, juce::Colour colour)
{
    const auto under = without.getPixelAt (p.x, p.y);
    EXPECT_TRUE (closeColour (with.getPixelAt (p.x, p.y), under.overlaidWith (colour), 2)) << p.toString();
}

TEST_F (WindowFixture, FullScoreArcIsCyan)
{
    showMode (0, 1280, 760);
    auto& s = editor->mixAState;
    s.punchScore01 = 0.0f;
    const auto without = paintOnly();
    s.punchScore01 = 1.0f;
    const auto with = paintOnly();

    const auto body = paint::columnsLayout (paint::mainFrame (1280, 760, 1.0f), false);
    const auto geo = paint::haloGeometry (body.centreGauge);
    // The middle of the punch arc, on its radius.
    const auto p = paint::pointAt (geo.centre, -114.0f, geo.r + 18.0f).toInt();
    expectLaidOver (without, with, p, juce::Colour (0xf222e5ff));
    const auto pixel = with.getPixelAt (p.x, p.y);
    EXPECT_GT (pixel.getBlue(), 0xe0);
    EXPECT_LT (pixel.getRed(), 0x40);
}

TEST_F (WindowFixture, CandleBodiesAreGreenWhenRisingAndRedWhenFalling)
{
    struct Case
    {
        float open, close;
        juce::uint32 body;
    };
    const Case cases[] = { { 0.2f, 0.8f, 0xbf8cff45 }, { 0.8f, 0.2f, 0xbfff4f66 }, { 0.5f, 0.5f, 0xbf8cff45 } };
    showMode (0, 1280, 760);
    const auto body = paint::columnsLayout (paint::mainFrame (1280, 760, 1.0f), false);
    const auto panel = paint::candlePanelLayout (18, body.candleTop, body.leftW, body.candleHeight);
    const auto plot = paint::candlePlot (panel.minuteStrip);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.open);
        auto& s = editor->mixAState;
        s.minuteCandleCount = 0;
        const auto without = paintOnly();
        s.minuteCandleCount = 1;
        s.minuteOpen[9] = c.open;
        s.minuteClose[9] = c.close;
        // The wick stays out of the probe: no range above or below the body.
        s.minuteHigh[9] = s.minuteLow[9] = juce::jmax (c.open, c.close);
        const auto with = paintOnly();

        const auto shape = paint::candleShape (plot, 9, c.open, s.minuteHigh[9], s.minuteLow[9], c.close);
        const juce::Point<int> p ((int) std::floor (shape.body.getCentreX()),
                                  (int) std::floor (shape.body.getCentreY()));
        expectLaidOver (without, with, p, juce::Colour (c.body));
    }
}

TEST_F (WindowFixture, MatchArcIsGreenForIdenticalMixes)
{
    showMode (2, 1280, 760);
    editor->mixBState = editor->mixAState;
    editor->mixBState.hasSignal = false;
    const auto without = paintOnly();
    editor->mixBState.hasSignal = true;
    const auto with = paintOnly();

    const auto meter = paint::matchMeter (paint::compareLayout (paint::mainFrame (1280, 760, 1.0f)).match);
    // The top of the meter, on its radius: covered by the value arc only when the mixes match.
    const auto p = paint::pointAt (meter.centre, 0.0f, meter.radius).toInt();
    expectLaidOver (without, with, p, juce::Colour (0xf08cff45));
}

TEST_F (WindowFixture, NegativeCorrelationFillsTheLeftHalfInRed)
{
    showMode (0, 1280, 760);
    auto& s = editor->mixAState;
    s.correlation = 0.0f;
    const auto without = paintOnly();
    s.correlation = -1.0f;
    const auto with = paintOnly();

    const auto body = paint::columnsLayout (paint::mainFrame (1280, 760, 1.0f), false);
    const auto l = paint::correlationLayout (body.correlation);
    const juce::Point<int> p (l.textX + l.textWidth / 4, l.barTop + l.barHeight / 2);
    expectLaidOver (without, with, p, Colours::red);
}

} // namespace
} // namespace merlox::test

namespace merlox::test
{
namespace
{
// Reference mode with two references loaded: the blend's band levels marked across the
// spectrometer's tracks and Mix A against the blend in the mixer's status line; in Compare mode
// without a sidechain signal, the compare file stands in for Mix B by name.
TEST_F (WindowFixture, RendersReferenceModeWithTwoReferences)
{
    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    folder.createDirectory();
    const auto write = [&folder] (const char* name, float level, double frequency)
    {
        const auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> audio (2, (int) kRate * 8);
        fillProgramme (audio, 0, kRate);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (
                    ch, i,
                    level * audio.getSample (ch, i)
                        + 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / kRate));
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::FileOutputStream (file), kRate, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    };
    const auto bright = write ("bright master.flac", 1.4f, 6000.0);
    const auto warm = write ("warm master.flac", 0.9f, 70.0);

    editor->applyChosenFile (FileTarget::reference1, bright);
    editor->applyChosenFile (FileTarget::reference2, warm);
    for (int i = 0; i < 1000
                    && (processor->referenceSlots.view (0).profile == nullptr
                        || processor->referenceSlots.view (1).profile == nullptr);
         ++i)
        juce::Thread::sleep (10);
    ASSERT_NE (processor->referenceSlots.view (1).profile, nullptr) << processor->referenceSlots.view (1).reason;

    feed (1.0);
    showMode (1, 1280, 760);
    editor->timerCallback();
    EXPECT_EQ (editor->referenceFileNames[0], "bright master.flac");
    EXPECT_EQ (editor->referenceFileNames[1], "warm master.flac");
    EXPECT_TRUE (editor->referenceStatus.startsWith ("Match ")) << editor->referenceStatus;
    ASSERT_TRUE (editor->referenceBandShares.has_value());

    // A slider moved changes the blend at once.
    const auto before = editor->referenceStatus;
    editor->referenceMixerSliders[1].setValue (0.0, juce::sendNotificationSync);
    editor->timerCallback();
    EXPECT_NE (editor->referenceStatus, before);
    editor->referenceMixerSliders[1].setValue (55.0, juce::sendNotificationSync);
    editor->timerCallback();

    // The picture for the README, without the engine notice over it.
    editor->engineNoticeHiddenAt = processor->getEngineClient().routeStateGeneration();
    editor->timerCallback();
    const auto painted = paintOnly();
    save (window(), "window-reference-two-references");

    // The compare file stands in for Mix B while the sidechain is silent.
    editor->applyChosenFile (FileTarget::compareFile, warm);
    for (int i = 0;
         i < 1000 && processor->referenceSlots.view (files::ReferenceSlots::compareFile).measurement == nullptr; ++i)
        juce::Thread::sleep (10);
    juce::AudioBuffer<float> silentB (4, kBlock);
    juce::MidiBuffer midi;
    for (int k = 0; k < 400; ++k)
    {
        fillProgramme (silentB, framesFed, kRate);
        silentB.clear (2, 0, kBlock);
        silentB.clear (3, 0, kBlock);
        processor->processBlock (silentB, midi);
        framesFed += kBlock;
    }
    showMode (2, 1280, 760);
    editor->timerCallback();
    EXPECT_EQ (editor->mixBStandIn, "warm master.flac");
    EXPECT_TRUE (editor->mixBState.hasSignal);
    EXPECT_TRUE (std::isfinite (editor->mixBStandardReading.integratedLufs));
    save (window(), "window-compare-file-for-mix-b");
    (void) painted;
}
} // namespace
} // namespace merlox::test
