// merlox-analyze on an album (several files or a folder) and its loudness picture.
#include "AnalyzeToolSupport.h"
#include "analyze/AlbumCommand.h"
#include "analyze/LoudnessPlot.h"
#include "editor/Colours.h"

using merlox::test::AnalyzeTool;
using merlox::test::exitedWith;
using merlox::test::runAnalyze;
using merlox::test::sineAt;

namespace
{
// A 1 kHz sine at -L dBFS in both channels reads -L LUFS on a standard meter.
auto sineAtLufs (double lufs, double rate = 48000.0)
{
    return sineAt (1000.0, rate, (float) std::pow (10.0, lufs / 20.0));
}

std::vector<juce::String> lines (const std::string& text)
{
    juce::StringArray split;
    split.addLines (juce::String (text));
    split.removeEmptyStrings();
    return { split.begin(), split.end() };
}
} // namespace

class Album : public AnalyzeTool
{
protected:
    void SetUp() override
    {
        AnalyzeTool::SetUp();
        // Natural name order puts "2" before "10"; the text file and the subfolder are not audio of
        // this folder.
        writeWav ("10 quiet.wav", 2, 44100.0, 44100 * 10, sineAtLufs (-26.0, 44100.0));
        writeWav ("2 loud.wav", 2, 48000.0, 48000 * 10, sineAtLufs (-20.0));
        folder.getFile().getChildFile ("notes.txt").replaceWithText ("not audio");
        folder.getFile().getChildFile ("bonus").createDirectory();
        writeWav ("bonus/hidden track.wav", 2, 48000.0, 48000 * 2, sineAtLufs (-10.0));
    }
    juce::String path (const char* name) const { return folder.getFile().getChildFile (name).getFullPathName(); }
};

TEST_F (Album, FolderTableInNameOrderWithTheAlbumLine)
{
    const auto result = runAnalyze ({ folder.getFile().getFullPathName() });
    ASSERT_TRUE (exitedWith (result, 0)) << result.err;
    EXPECT_EQ (result.err, "") << "no progress when standard error is not a terminal";

    const auto rows = lines (result.out);
    ASSERT_EQ (rows.size(), 5u) << result.out; // header, units, two files, album
    EXPECT_TRUE (rows[0].startsWith ("File")) << rows[0];
    for (const char* column : { "Duration", "Integrated", "LRA", "TP max", "PLR", "PSR min", "Tone", "Width",
                                "Loudness", "Punch", "Overall", "Status" })
        EXPECT_TRUE (rows[0].contains (column)) << column;
    EXPECT_TRUE (rows[2].startsWith ("2 loud.wav")) << result.out;
    EXPECT_TRUE (rows[3].startsWith ("10 quiet.wav")) << result.out;
    EXPECT_TRUE (rows[2].contains ("0:10") && rows[2].contains ("-20.0")) << rows[2];
    EXPECT_TRUE (rows[3].contains ("-26.0")) << rows[3];

    // As one programme: the mean energy of both halves, both above the relative gate.
    const double together = 10.0 * std::log10 ((std::pow (10.0, -2.0) + std::pow (10.0, -2.6)) / 2.0);
    const auto album = rows[4];
    EXPECT_TRUE (album.startsWith ("Album: 2 files, 0:20;")) << album;
    EXPECT_TRUE (album.contains ("integrated " + juce::String (together, 1) + " LUFS as one programme")) << album;
    EXPECT_TRUE (album.contains ("loudest true peak -20.0 dBTP (2 loud.wav)")) << album;
    EXPECT_TRUE (album.contains ("integrated spread 6.0 LU (-26.0 to -20.0 LUFS)")) << album;
}

TEST_F (Album, FailedFilesAreRowsAndTheOthersStillCount)
{
    folder.getFile().getChildFile ("3 broken.wav").replaceWithText ("RIFF but not really");
    // A copy of a whole file cut to a third: its header still declares all ten seconds.
    juce::MemoryBlock whole;
    ASSERT_TRUE (folder.getFile().getChildFile ("10 quiet.wav").loadFileAsData (whole));
    folder.getFile().getChildFile ("4 cut.wav").replaceWithData (whole.getData(), whole.getSize() / 3);

    const auto result = runAnalyze ({ folder.getFile().getFullPathName(), path ("missing.wav") });
    EXPECT_TRUE (exitedWith (result, 2));
    const auto rows = lines (result.out);
    ASSERT_EQ (rows.size(), 8u) << result.out;
    EXPECT_TRUE (rows[2].startsWith ("2 loud.wav") && rows[2].contains ("-20.0")) << rows[2];
    EXPECT_TRUE (rows[3].startsWith ("3 broken.wav") && rows[3].contains ("failed: not a decodable audio file"))
        << rows[3];
    EXPECT_TRUE (rows[4].startsWith ("4 cut.wav") && rows[4].contains ("failed: truncated")) << rows[4];
    EXPECT_TRUE (rows[5].startsWith ("10 quiet.wav") && rows[5].contains ("-26.0")) << rows[5];
    EXPECT_TRUE (rows[6].contains ("failed: no such file")) << rows[6];
    EXPECT_TRUE (rows[7].startsWith ("Album: 5 files (3 failed), 0:20;")) << rows[7];
    EXPECT_TRUE (juce::String (result.err).contains ("3 broken.wav: not a decodable audio file")) << result.err;
    EXPECT_TRUE (juce::String (result.err).contains ("4 cut.wav: truncated")) << result.err;
}

TEST_F (Album, CsvAndJsonLines)
{
    writeWav ("1 a, \"quoted\".wav", 1, 48000.0, 48000 * 2, sineAtLufs (-23.0));
    const auto csv = runAnalyze ({ "--csv", folder.getFile().getFullPathName() });
    ASSERT_TRUE (exitedWith (csv, 0)) << csv.err;
    const auto rows = lines (csv.out);
    ASSERT_EQ (rows.size(), 4u) << csv.out;
    EXPECT_EQ (rows[0],
               "file,duration_s,integrated_lufs,loudness_range_lu,true_peak_max_dbtp,plr_lu,psr_min_lu,tone_percent,"
               "width_percent,loudness_percent,punch_percent,overall_percent,status,error");
    EXPECT_TRUE (rows[1].startsWith ("\"1 a, \"\"quoted\"\".wav\",2.000,")) << rows[1];
    const auto loud = juce::StringArray::fromTokens (rows[2], ",", "\"");
    ASSERT_EQ (loud.size(), 14) << rows[2];
    EXPECT_EQ (loud[0], "2 loud.wav");
    EXPECT_EQ (loud[1], "10.000");
    EXPECT_NEAR (loud[2].getDoubleValue(), -20.0, 0.05);
    EXPECT_NEAR (loud[4].getDoubleValue(), -20.0, 0.05);
    // PLR is the true peak minus the integrated loudness; a steady sine's PSR is the same in every
    // window, so its lowest is its PLR.
    EXPECT_NEAR (loud[5].getDoubleValue(), loud[4].getDoubleValue() - loud[2].getDoubleValue(), 0.011);
    EXPECT_NEAR (loud[6].getDoubleValue(), loud[5].getDoubleValue(), 0.05);
    EXPECT_TRUE (rows[2].endsWith (",")) << "no error";

    // One single file as CSV is a table of one.
    const auto one = runAnalyze ({ "--csv", path ("2 loud.wav") });
    EXPECT_EQ (lines (one.out).size(), 2u) << one.out;

    folder.getFile().getChildFile ("4 broken.flac").replaceWithText ("fLaC?");
    const auto json = runAnalyze ({ "--json", folder.getFile().getFullPathName() });
    EXPECT_TRUE (exitedWith (json, 2));
    const auto documents = lines (json.out);
    ASSERT_EQ (documents.size(), 4u) << json.out;
    for (const auto& document : documents)
        EXPECT_TRUE (juce::JSON::parse (document).isObject()) << document;
    EXPECT_NEAR ((double) juce::JSON::parse (documents[1])["ebu_r128"]["integrated_lufs"], -20.0, 0.1);
    EXPECT_EQ (juce::JSON::parse (documents[2])["source"]["name"].toString(), "4 broken.flac");
    EXPECT_TRUE (juce::JSON::parse (documents[2])["error"].toString().isNotEmpty());
    EXPECT_EQ (juce::JSON::parse (documents[3])["source"]["name"].toString(), "10 quiet.wav");
}

TEST_F (Album, OneFileKeepsItsOwnReportAndOptionsThatNeedOneFileSaySo)
{
    const auto single = runAnalyze ({ path ("2 loud.wav") });
    ASSERT_TRUE (exitedWith (single, 0));
    EXPECT_TRUE (juce::String (single.out).startsWith ("MERLOX analysis of 2 loud.wav\n")) << single.out;

    // An album draws no picture: --plot with a folder is refused like --plot with several files.
    const auto picture = folder.getFile().getChildFile ("x.png").getFullPathName();
    for (const auto& args : { juce::StringArray{ "--context", path ("2 loud.wav"), path ("10 quiet.wav") },
                              juce::StringArray{ "--plot", picture, path ("2 loud.wav"), path ("10 quiet.wav") },
                              juce::StringArray{ "--plot", picture, folder.getFile().getFullPathName() },
                              juce::StringArray{ "--csv", "--json", path ("2 loud.wav") } })
    {
        const auto result = runAnalyze (args);
        EXPECT_TRUE (exitedWith (result, 2)) << args.joinIntoString (" ");
        EXPECT_EQ (result.out, "") << args.joinIntoString (" ");
        const juce::String error (result.err);
        EXPECT_TRUE (error.startsWith ("merlox-analyze: --")) << error;
        EXPECT_TRUE (error.fromFirstOccurrenceOf ("\n", false, false).startsWith ("usage: merlox-analyze")) << error;
    }
    EXPECT_FALSE (juce::File (picture).exists());
}

// In a terminal the album shows how far it got, then clears the line.
TEST_F (Album, ProgressLinesWhileFilesAreAnalysed)
{
    std::vector<std::string> shown;
    std::string out, err;
    const std::vector<std::string> args{ path ("2 loud.wav").toStdString(), path ("10 quiet.wav").toStdString() };
    EXPECT_EQ (merlox::analyze::run (args, out, err, [&shown] (const std::string& line) { shown.push_back (line); }),
               0);
    ASSERT_GE (shown.size(), 3u);
    EXPECT_EQ (shown.back(), "");
    bool sawShare = false, sawAllDone = false;
    for (const auto& line : shown)
    {
        sawShare = sawShare || juce::String (line).containsWholeWord ("50");
        sawAllDone = sawAllDone || line.rfind ("analysing 2/2 done", 0) == 0;
    }
    EXPECT_TRUE (sawShare && sawAllDone);
}

TEST (LoudnessPlot, TimeLabelsAndScales)
{
    const struct
    {
        double seconds;
        const char* label;
    } labels[] = {
        { 0.0, "0:00" }, { 59.6, "1:00" }, { 754.0, "12:34" }, { 3600.0, "1:00:00" }, { 3725.0, "1:02:05" }
    };
    for (const auto& c : labels)
        EXPECT_EQ (merlox::analyze::clockTime (c.seconds), c.label);

    merlox::analyze::LoudnessPlotData data;
    data.durationSeconds = 200.0;
    data.points = { { 1.0, -12.0, -13.0, -3.0 }, { 2.0, 2.2, -1.0, -3.0 } };
    const auto layout = merlox::analyze::loudnessPlotLayout (1600, 900, data);
    EXPECT_EQ (layout.lufsTop, 5.0);
    EXPECT_EQ (layout.lufsBottom, -45.0);
    EXPECT_EQ (layout.timeStepSeconds, 30.0);
    EXPECT_FLOAT_EQ (layout.yFor (5.0), layout.plotArea.getY());
    EXPECT_FLOAT_EQ (layout.yFor (-100.0), layout.plotArea.getBottom());
    EXPECT_FLOAT_EQ (layout.xFor (200.0), layout.plotArea.getRight());
}

// A programme at -20 then -30 LUFS with one loud burst: the picture shows the short-term curve
// at both levels, the integrated line and one over.
TEST_F (AnalyzeTool, LoudnessPictureShowsWhatTheMeterMeasured)
{
    const double rate = 48000.0;
    const auto high = sineAtLufs (-20.0), low = sineAtLufs (-30.0);
    // A quarter-rate sine at 45 degrees: samples at +-0.707 between true peaks of 0 dBTP.
    const auto burst = [] (int, int i) { return (float) std::sin (juce::MathConstants<double>::halfPi * (i + 0.5)); };
    const auto file = writeWav ("two levels.wav", 2, rate, (int) rate * 24,
                                [&] (int ch, int i)
                                {
                                    const double t = i / rate;
                                    if (t >= 5.0 && t < 5.05)
                                        return burst (ch, i);
                                    return t < 12.0 ? high (ch, i) : low (ch, i);
                                });

    std::string error;
    const auto analysis = merlox::analyze::analyseFile (file.getFullPathName().toStdString(), 512, error, {}, true);
    ASSERT_TRUE (analysis.has_value()) << error;
    EXPECT_NEAR ((double) analysis->loudnessSeries.size(), 240.0, 1.0);

    const auto data = merlox::analyze::plotDataOf (*analysis);
    const auto image = merlox::analyze::drawLoudnessPlot (data);
    const auto layout = merlox::analyze::loudnessPlotLayout (image.getWidth(), image.getHeight(), data);
    ASSERT_EQ (image.getWidth(), 1600);
    ASSERT_EQ (image.getHeight(), 900);

    // Whether a colour is within a few pixels of a point.
    const auto near = [&image] (float x, float y, juce::Colour colour, int reach = 3)
    {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
            {
                const auto p = image.getPixelAt (juce::roundToInt (x) + dx, juce::roundToInt (y) + dy);
                if (std::abs (p.getRed() - colour.getRed()) < 12 && std::abs (p.getGreen() - colour.getGreen()) < 12
                    && std::abs (p.getBlue() - colour.getBlue()) < 12)
                    return true;
            }
        return false;
    };
    using merlox::Colours::green;
    EXPECT_TRUE (near (layout.xFor (9.0), layout.yFor (-20.0), green));
    EXPECT_TRUE (near (layout.xFor (20.0), layout.yFor (-30.0), green));
    EXPECT_FALSE (near (layout.xFor (20.0), layout.yFor (-20.0), green, 6));
    EXPECT_TRUE (near (layout.xFor (2.0), layout.yFor (data.final.integratedLufs), merlox::Colours::yellow, 1));

    const auto overTop = layout.plotArea.getY() - 8.0f;
    EXPECT_TRUE (near (layout.xFor (5.1), overTop, merlox::Colours::red, 2));
    EXPECT_FALSE (near (layout.xFor (9.0), overTop, merlox::Colours::red, 6));

    // The same picture written by the program.
    const auto png = folder.getFile().getChildFile ("plot.png");
    const auto result = runAnalyze ({ "--plot", png.getFullPathName(), file.getFullPathName() });
    ASSERT_TRUE (exitedWith (result, 0)) << result.err;
    const auto written = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written.getWidth(), 1600);
    EXPECT_EQ (written.getPixelAt (juce::roundToInt (layout.xFor (9.0)), juce::roundToInt (layout.yFor (-20.0))),
               image.getPixelAt (juce::roundToInt (layout.xFor (9.0)), juce::roundToInt (layout.yFor (-20.0))));

    const auto unwritable = runAnalyze (
        { "--plot", folder.getFile().getChildFile ("no/such/dir/x.png").getFullPathName(), file.getFullPathName() });
    EXPECT_TRUE (exitedWith (unwritable, 2));
    EXPECT_TRUE (juce::String (unwritable.err).contains ("cannot write the picture")) << unwritable.err;
}
