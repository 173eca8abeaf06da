// merlox-analyze on an album (several files or a folder) and its loudness picture.
#include "AnalyzeToolSupport.h"
#include "analyze/AlbumCommand.h"
#include "analyze/AllowedCpus.h"
#include "analyze/LoudnessPlot.h"
#include "editor/Colours.h"

using merlox::test::AnalyzeTool;
using merlox::test::exitedWith;
using merlox::test::runAnalyze;
using merlox::test::sineAt;
using merlox::test::sineAtLufs;

namespace
{
// The figure of `row` in the table's `column`: figures stand right-aligned under their headers,
// so the cell ends where the header's name ends. Empty when nothing ends there.
juce::String cellUnder (const juce::String& header, const juce::String& row, const juce::String& column)
{
    const int start = header.indexOf (column);
    const int end = start + column.length();
    if (start < 0 || end > row.length() || (end < row.length() && row[end] != ' ') || row[end - 1] == ' ')
        return {};
    return row.substring (0, end).fromLastOccurrenceOf (" ", false, false);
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
    EXPECT_EQ (cellUnder (rows[0], rows[2], "Duration"), "0:10") << rows[2];
    EXPECT_EQ (cellUnder (rows[0], rows[2], "Integrated"), "-20.0") << rows[2];
    EXPECT_EQ (cellUnder (rows[0], rows[3], "Integrated"), "-26.0") << rows[3];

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
    EXPECT_TRUE (rows[2].startsWith ("2 loud.wav")) << rows[2];
    EXPECT_EQ (cellUnder (rows[0], rows[2], "Integrated"), "-20.0") << rows[2];
    EXPECT_TRUE (rows[3].startsWith ("3 broken.wav") && rows[3].contains ("failed: not a decodable audio file"))
        << rows[3];
    EXPECT_TRUE (rows[4].startsWith ("4 cut.wav") && rows[4].contains ("failed: truncated")) << rows[4];
    EXPECT_TRUE (rows[5].startsWith ("10 quiet.wav")) << rows[5];
    EXPECT_EQ (cellUnder (rows[0], rows[5], "Integrated"), "-26.0") << rows[5];
    EXPECT_TRUE (rows[6].contains ("failed: no such file")) << rows[6];
    EXPECT_TRUE (rows[7].startsWith ("Album: 5 files (3 failed), 0:20;")) << rows[7];
    EXPECT_TRUE (juce::String (result.err).contains ("3 broken.wav: not a decodable audio file")) << result.err;
    EXPECT_TRUE (juce::String (result.err).contains ("4 cut.wav: truncated")) << result.err;
}

// A sine in one channel of two reads 3 LU below its peak: integrated loudness and true peak
// differ, so each must stand in its own column (a sine in both channels reads the same in both).
TEST_F (Album, EachFigureStandsInItsOwnColumn)
{
    writeWav ("1 left only.wav", 2, 48000.0, 48000 * 10,
              [sine = sineAtLufs (-20.0)] (int ch, int i) { return ch == 0 ? sine (ch, i) : 0.0f; });
    const juce::StringArray files{ path ("1 left only.wav"), path ("2 loud.wav") };

    const auto table = runAnalyze (files);
    ASSERT_TRUE (exitedWith (table, 0)) << table.err;
    const auto rows = lines (table.out);
    ASSERT_GE (rows.size(), 4u) << table.out;
    const struct
    {
        size_t row;
        const char *integrated, *truePeak;
    } expected[] = { { 2, "-23.0", "-20.0" }, { 3, "-20.0", "-20.0" } };
    for (const auto& e : expected)
    {
        EXPECT_EQ (cellUnder (rows[0], rows[e.row], "Integrated"), e.integrated) << rows[e.row];
        EXPECT_EQ (cellUnder (rows[0], rows[e.row], "TP max"), e.truePeak) << rows[e.row];
    }
    EXPECT_EQ (cellUnder (rows[0], rows[1], "Integrated"), "LUFS");
    EXPECT_EQ (cellUnder (rows[0], rows[1], "TP max"), "dBTP");

    auto csvArgs = files;
    csvArgs.insert (0, "--csv");
    const auto csv = runAnalyze (csvArgs);
    ASSERT_TRUE (exitedWith (csv, 0)) << csv.err;
    const auto csvRows = lines (csv.out);
    ASSERT_EQ (csvRows.size(), 3u) << csv.out;
    const auto header = juce::StringArray::fromTokens (csvRows[0], ",", "\"");
    const auto leftOnly = juce::StringArray::fromTokens (csvRows[1], ",", "\"");
    ASSERT_EQ (leftOnly.size(), header.size()) << csvRows[1];
    EXPECT_NEAR (leftOnly[header.indexOf ("integrated_lufs")].getDoubleValue(), -23.0, 0.05) << csvRows[1];
    EXPECT_NEAR (leftOnly[header.indexOf ("true_peak_max_dbtp")].getDoubleValue(), -20.0, 0.05) << csvRows[1];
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
    // The momentary curve and the loudness range band are drawn translucent over the plot.
    const auto momentary = merlox::Colours::panel2.overlaidWith (merlox::Colours::cyan.withAlpha ((juce::uint8) 0xa0));
    const auto band = merlox::Colours::panel2.overlaidWith (merlox::Colours::violet.withAlpha ((juce::uint8) 0x38));
    const auto momentaryOverBand = band.overlaidWith (merlox::Colours::cyan.withAlpha ((juce::uint8) 0xa0));

    // The short-term curve along its whole length: at -20 LUFS until the level falls at 12 s
    // (but for the 3 s after the burst, which its window holds), at -30 from 3 s after the fall,
    // and never at the other level meanwhile.
    for (double t = 3.5; t <= 11.5; t += 0.25)
    {
        SCOPED_TRACE (t);
        if (t < 5.0 || t > 8.25)
            EXPECT_TRUE (near (layout.xFor (t), layout.yFor (-20.0), green));
        EXPECT_FALSE (near (layout.xFor (t), layout.yFor (-30.0), green, 6));
    }
    for (double t = 15.5; t <= 23.5; t += 0.25)
    {
        SCOPED_TRACE (t);
        EXPECT_TRUE (near (layout.xFor (t), layout.yFor (-30.0), green));
        EXPECT_FALSE (near (layout.xFor (t), layout.yFor (-20.0), green, 6));
    }
    // The momentary curve (400 ms) falls within half a second of the change, long before the
    // short-term one, and rises above -15 LUFS only with the burst at 5 s.
    for (double t = 12.5; t <= 14.5; t += 0.25)
    {
        SCOPED_TRACE (t);
        // At -30 LUFS it runs along the band's lower edge.
        EXPECT_TRUE (near (layout.xFor (t), layout.yFor (-30.0), momentary)
                     || near (layout.xFor (t), layout.yFor (-30.0), momentaryOverBand));
        EXPECT_FALSE (near (layout.xFor (t), layout.yFor (-30.0), green, 6));
    }
    const auto momentaryAbove = [&] (double from, double to, double lufs)
    {
        for (int x = juce::roundToInt (layout.xFor (from)); x <= juce::roundToInt (layout.xFor (to)); ++x)
            for (int y = juce::roundToInt (layout.plotArea.getY()) + 2; y < juce::roundToInt (layout.yFor (lufs)); ++y)
                if (near ((float) x, (float) y, momentary, 0))
                    return true;
        return false;
    };
    EXPECT_TRUE (momentaryAbove (5.0, 5.5, -15.0));
    EXPECT_FALSE (momentaryAbove (0.5, 4.9, -15.0));
    EXPECT_FALSE (momentaryAbove (5.7, 23.5, -15.0));

    // The integrated line across the whole plot, where no curve lies over it.
    for (const double t : { 0.5, 3.3, 7.3, 11.3, 17.3, 21.3, 23.7 })
        EXPECT_TRUE (near (layout.xFor (t), layout.yFor (data.final.integratedLufs), merlox::Colours::yellow, 1)) << t;

    // The loudness range band, and nothing of it below the range (the points stay clear of the
    // curves and of the grid's lines every 5 LU and 2 s).
    ASSERT_TRUE (std::isfinite (data.final.loudnessRangeLowLufs) && std::isfinite (data.final.loudnessRangeHighLufs));
    // The range runs from the quiet half (-30) to above the loud half (the burst lifts the
    // short-term loudness for 3 s): the points below lie inside it and below it.
    ASSERT_LT (data.final.loudnessRangeLowLufs, -27.5);
    ASSERT_GT (data.final.loudnessRangeLowLufs, -35.0);
    ASSERT_GT (data.final.loudnessRangeHighLufs, -25.5);
    for (const double t : { 1.3, 7.3, 17.3, 21.3 })
    {
        SCOPED_TRACE (t);
        EXPECT_TRUE (near (layout.xFor (t), layout.yFor (-26.5), band, 0));
        EXPECT_TRUE (near (layout.xFor (t), layout.yFor (-36.5), merlox::Colours::panel2, 0));
    }

    // One over: red ticks along the top edge at the burst and nowhere else.
    const auto overTop = layout.plotArea.getY() - 8.0f;
    EXPECT_TRUE (near (layout.xFor (5.1), overTop, merlox::Colours::red, 2));
    for (int x = juce::roundToInt (layout.plotArea.getX()); x <= juce::roundToInt (layout.plotArea.getRight()); ++x)
        if (near ((float) x, overTop, merlox::Colours::red, 0))
            EXPECT_NEAR ((x - layout.plotArea.getX()) / layout.plotArea.getWidth() * layout.secondsEnd, 5.05, 0.2)
                << "an over at x " << x;

    // The same picture written by the program, pixel for pixel.
    const auto png = folder.getFile().getChildFile ("plot.png");
    const auto result = runAnalyze ({ "--plot", png.getFullPathName(), file.getFullPathName() });
    ASSERT_TRUE (exitedWith (result, 0)) << result.err;
    const auto written = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (written.isValid());
    ASSERT_EQ (written.getBounds(), image.getBounds());
    int differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            differing += written.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "pixels of the written picture differ from the drawn one";

    const auto unwritable = runAnalyze (
        { "--plot", folder.getFile().getChildFile ("no/such/dir/x.png").getFullPathName(), file.getFullPathName() });
    EXPECT_TRUE (exitedWith (unwritable, 2));
    EXPECT_TRUE (juce::String (unwritable.err).contains ("cannot write the picture")) << unwritable.err;
}

// However many files run at once, each row is its file's and the rows keep name order; the
// progress line never shows more files under way than the threads asked for.
TEST_F (Album, FilesAnalysedAtOnceKeepTheirOrderAndTheirRows)
{
    for (int k = 3; k <= 8; ++k)
        writeWav (juce::String (k) + " track.wav", 2, 48000.0, 48000 * (k % 3 + 1), sineAtLufs (-10.0 - k));

    std::string oneAtATime;
    for (const int jobs : { 1, 3, 8 })
    {
        std::vector<std::string> shown;
        std::string out, err;
        const std::vector<std::string> args{ "--jobs", std::to_string (jobs),
                                             folder.getFile().getFullPathName().toStdString() };
        ASSERT_EQ (
            merlox::analyze::run (args, out, err, [&shown] (const std::string& line) { shown.push_back (line); }), 0)
            << err;
        if (jobs == 1)
            oneAtATime = out;
        EXPECT_EQ (out, oneAtATime) << "--jobs " << jobs;

        size_t mostUnderWay = 0;
        for (const auto& line : shown)
            mostUnderWay = std::max (mostUnderWay, (size_t) juce::String (line).retainCharacters (";").length());
        EXPECT_LE (mostUnderWay, (size_t) jobs) << "--jobs " << jobs;
    }

    const auto rows = lines (oneAtATime);
    ASSERT_EQ (rows.size(), 11u) << oneAtATime;
    EXPECT_TRUE (rows[2].startsWith ("2 loud.wav")) << oneAtATime;
    for (int k = 3; k <= 8; ++k)
    {
        const auto& row = rows[(size_t) k];
        EXPECT_TRUE (row.startsWith (juce::String (k) + " track.wav")) << oneAtATime;
        EXPECT_TRUE (row.containsWholeWord (juce::String (-10.0 - k, 1))) << row;
        EXPECT_TRUE (row.containsWholeWord ("0:0" + juce::String (k % 3 + 1))) << row;
    }
    EXPECT_TRUE (rows[9].startsWith ("10 quiet.wav")) << oneAtATime;
}

TEST (AlbumThreads, AsManyAsAskedOrAsTheProcessMayUseBoundedByTheFiles)
{
    using merlox::analyze::albumThreadCount;
    using merlox::analyze::kMostAlbumJobs;
    const int cpus = merlox::analyze::allowedCpuCount();
    EXPECT_GE (cpus, 1);
    EXPECT_EQ (albumThreadCount (0, 1000), std::min (cpus, kMostAlbumJobs));
    EXPECT_EQ (albumThreadCount (0, 1), 1);
    EXPECT_EQ (albumThreadCount (0, 0), 1);
    EXPECT_EQ (albumThreadCount (3, 10), 3);
    EXPECT_EQ (albumThreadCount (12, 5), 5);
    EXPECT_EQ (albumThreadCount (1, 10), 1);
}

#if defined(__linux__)
    #include <sched.h>

// The count follows the process's CPU affinity (taskset, a container's cpuset), not the
// machine's core count.
TEST (AlbumThreads, TheCpusTheProcessMayRunOn)
{
    cpu_set_t original;
    ASSERT_EQ (sched_getaffinity (0, sizeof (original), &original), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &original))
            allowed.push_back (cpu);
    EXPECT_EQ (merlox::analyze::allowedCpuCount(), (int) allowed.size());

    for (const size_t keep : { (size_t) 1, (size_t) 2 })
    {
        if (allowed.size() < keep)
            continue;
        cpu_set_t fewer;
        CPU_ZERO (&fewer);
        for (size_t k = 0; k < keep; ++k)
            CPU_SET (allowed[k], &fewer);
        ASSERT_EQ (sched_setaffinity (0, sizeof (fewer), &fewer), 0);
        EXPECT_EQ (merlox::analyze::allowedCpuCount(), (int) keep);
        EXPECT_EQ (merlox::analyze::albumThreadCount (0, 100), (int) keep);
        ASSERT_EQ (sched_setaffinity (0, sizeof (original), &original), 0);
    }
}
#endif

#if !defined(_WIN32)
    #include <fcntl.h>
    #include <unistd.h>

// A file whose name is not valid UTF-8 (here Latin-1 bytes) cannot be opened through JUCE's
// strings: it is a row with its reason, in every form of the table, and the others still count.
TEST_F (Album, AFileNameThatIsNotUtf8IsARowWithItsReason)
{
    juce::MemoryBlock audio;
    ASSERT_TRUE (folder.getFile().getChildFile ("2 loud.wav").loadFileAsData (audio));
    const std::string folderPath = folder.getFile().getFullPathName().toStdString();
    for (const std::string name : { "5 Caf\xe9.wav", "6 \xff\xfe.flac", "7 not audio \xe9.txt", ".hidden \xe9.wav" })
    {
        const int fd = ::open ((folderPath + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0) << "the file system refuses the name";
        ASSERT_EQ (::write (fd, audio.getData(), audio.getSize()), (ssize_t) audio.getSize());
        ::close (fd);
    }

    const auto result = runAnalyze ({ folder.getFile().getFullPathName() });
    EXPECT_TRUE (exitedWith (result, 2));
    const auto rows = lines (result.out);
    ASSERT_EQ (rows.size(), 7u) << result.out;
    EXPECT_TRUE (rows[2].startsWith ("2 loud.wav")) << result.out;
    for (const auto& [row, name] :
         { std::pair{ rows[3], "5 Caf\\xe9.wav " }, std::pair{ rows[4], "6 \\xff\\xfe.flac " } })
        EXPECT_TRUE (row.startsWith (name) && row.contains (" failed: the file name is not valid UTF-8; rename it"))
            << row;
    EXPECT_TRUE (rows[5].startsWith ("10 quiet.wav")) << result.out;
    EXPECT_TRUE (rows[6].startsWith ("Album: 4 files (2 failed), 0:20;")) << rows[6];
    EXPECT_TRUE (
        juce::String (result.err).contains ("merlox-analyze: 5 Caf\\xe9.wav: the file name is not valid UTF-8"))
        << result.err;

    const auto json = runAnalyze ({ "--json", folder.getFile().getFullPathName() });
    const auto documents = lines (json.out);
    ASSERT_EQ (documents.size(), 4u) << json.out;
    const auto failed = juce::JSON::parse (documents[1]);
    EXPECT_EQ (failed["source"]["name"].toString(), "5 Caf\\xe9.wav") << documents[1];
    EXPECT_TRUE (failed["error"].toString().contains ("not valid UTF-8")) << documents[1];

    const auto csv = runAnalyze ({ "--csv", folder.getFile().getFullPathName() });
    EXPECT_TRUE (lines (csv.out)[3].startsWith ("6 \\xff\\xfe.flac,,")) << csv.out;
}
#endif
