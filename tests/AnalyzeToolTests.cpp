// Runs the merlox-analyze program end to end on WAV files written for the test.
#include "AnalyzeToolSupport.h"

using merlox::test::AnalyzeTool;
using merlox::test::ChildResult;
using merlox::test::exitedWith;
using merlox::test::exitedWithOneOf;
using merlox::test::runAnalyze;
using merlox::test::sineAt;

TEST_F (AnalyzeTool, SteadyStereoSine)
{
    const auto file = writeWav ("sine.wav", 2, 48000.0, 48000 * 5, sineAt (997.0, 48000.0, 0.1f));
    const auto reading = analyseAsJson (file);
    // -20 dBFS reads 20 dB below the full-scale sine's -3.27 LUFS.
    EXPECT_NEAR ((double) reading["integrated_lufs"], -23.27, 0.05);
    EXPECT_NEAR ((double) reading["short_term_lufs"], -23.27, 0.05);
    EXPECT_NEAR ((double) reading["sample_peak_dbfs"], -20.0, 0.05);
    EXPECT_NEAR ((double) reading["stereo_width"], 0.0, 1e-3);
    EXPECT_NEAR ((double) reading["correlation"], 1.0, 1e-3);
    EXPECT_TRUE ((bool) reading["has_signal"]);
    EXPECT_EQ (reading["band_energy"].size(), 8);
    EXPECT_EQ (reading["minute_close"].size(), 10);

    const auto report = runAnalyze ({ file.getFullPathName() });
    EXPECT_TRUE (exitedWith (report, 0));
    const juce::String text (report.out);
    EXPECT_TRUE (text.contains ("sine.wav"));
    EXPECT_TRUE (text.containsWholeWord ("-23.3")) << text;
    EXPECT_TRUE (text.contains ("Status: "));
}

TEST_F (AnalyzeTool, MonoFileIsMeasuredAsIdenticalChannels)
{
    const auto reading = analyseAsJson (writeWav ("mono.wav", 1, 44100.0, 44100 * 4, sineAt (440.0, 44100.0, 0.5f)));
    EXPECT_EQ ((double) reading["stereo_width"], 0.0);
    EXPECT_NEAR ((double) reading["correlation"], 1.0, 1e-3);
}

TEST_F (AnalyzeTool, SilenceIsIdle)
{
    const auto reading = analyseAsJson (writeWav ("silence.wav", 2, 48000.0, 48000, [] (int, int) { return 0.0f; }));
    EXPECT_EQ (reading["status_title"].toString(), "Signal idle");
    EXPECT_EQ ((double) reading["integrated_lufs"], -90.0);
    EXPECT_FALSE ((bool) reading["has_signal"]);
}

TEST_F (AnalyzeTool, BadFilesAreReportedOnOneLine)
{
    auto garbage = folder.getFile().getChildFile ("garbage.wav");
    juce::Random random (9);
    juce::MemoryBlock noise (4096);
    for (size_t k = 0; k < noise.getSize(); ++k)
        noise[k] = (char) random.nextInt (256);
    garbage.replaceWithData (noise.getData(), noise.getSize());

    const auto missing = folder.getFile().getChildFile ("missing.wav");
    for (const auto& file : { garbage, missing })
    {
        const auto result = runAnalyze ({ file.getFullPathName() });
        EXPECT_TRUE (exitedWith (result, 2)) << file.getFullPathName();
        const juce::String error (result.err);
        EXPECT_TRUE (error.startsWith ("merlox-analyze: " + file.getFullPathName() + ": ")) << error;
        EXPECT_EQ (error.trim().indexOfChar ('\n'), -1) << error;
    }

    // A folder is an album of its audio files; one without any is an error of its own.
    const auto empty = folder.getFile().getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    const auto result = runAnalyze ({ empty.getFullPathName() });
    EXPECT_TRUE (exitedWith (result, 2));
    EXPECT_TRUE (juce::String (result.err).contains ("no audio files in this folder")) << result.err;
}

TEST_F (AnalyzeTool, TruncatedFileNeverCrashes)
{
    const auto whole = writeWav ("whole.wav", 2, 48000.0, 48000, sineAt (440.0, 48000.0, 0.5f));
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    for (const size_t keep : { (size_t) 12, (size_t) 44, (size_t) 1000, bytes.getSize() / 2 })
    {
        auto cut = folder.getFile().getChildFile ("cut" + juce::String ((int) keep) + ".wav");
        cut.replaceWithData (bytes.getData(), keep);
        // A crash, or a sanitizer's report (which aborts the program), is a failure here: the
        // tool either measures what is there or refuses the file.
        const auto result = runAnalyze ({ cut.getFullPathName() });
        EXPECT_TRUE (exitedWithOneOf (result, { 0, 2 })) << keep << " bytes";
    }
}

TEST_F (AnalyzeTool, OptionsAndDemo)
{
    for (const auto& args :
         { juce::StringArray{ "--bogus" }, juce::StringArray{ "--block", "0" }, juce::StringArray{ "--block" },
           juce::StringArray{ "--block", "12x" }, juce::StringArray{ "--plot" } })
    {
        const auto result = runAnalyze (args);
        EXPECT_TRUE (exitedWith (result, 2)) << args.joinIntoString (" ");
        EXPECT_TRUE (juce::String (result.err).contains ("usage: merlox-analyze")) << args.joinIntoString (" ");
    }

    const auto demo = runAnalyze ({ "--block", "256" });
    EXPECT_TRUE (exitedWith (demo, 0));
    EXPECT_TRUE (juce::String (demo.out).contains ("built-in demo signal"));
    EXPECT_TRUE (juce::String (demo.out).contains ("blocks of 256 samples"));

    const auto jsonRun = runAnalyze ({ "--json" });
    EXPECT_TRUE (exitedWith (jsonRun, 0));
    const auto json = juce::JSON::parse (juce::String (jsonRun.out));
    EXPECT_TRUE ((bool) json["reading"]["has_signal"]);
}

TEST_F (AnalyzeTool, ContextIsTheAssistantsDocumentForTheFinalReading)
{
    const auto file = writeWav ("context.wav", 2, 48000.0, 48000 * 4, sineAt (997.0, 48000.0, 0.1f));
    const auto reading = analyseAsJson (file);

    const auto result = runAnalyze ({ "--context", file.getFullPathName() });
    EXPECT_TRUE (exitedWith (result, 0));
    const juce::String output (result.out);
    EXPECT_EQ (output.trim().indexOfChar ('\n'), -1) << output;
    // The assistant's document as it was, with the standard meter's object as its last member.
    const auto member = output.lastIndexOf (",\"ebu_r128\":{");
    ASSERT_GT (member, 0) << output;
    EXPECT_TRUE (output.substring (0, member).endsWith ("]")) << output;
    EXPECT_TRUE (output.endsWith ("}}\n")) << output;

    const auto context = juce::JSON::parse (output);
    ASSERT_TRUE (context.isObject()) << output;
    EXPECT_EQ (context["provider"].toString(), "ollama");
    EXPECT_EQ (context["endpoint"].toString(), "http://127.0.0.1:11434");
    EXPECT_EQ (context["model"].toString(), "merlox:latest");
    EXPECT_NEAR ((double) context["current"]["integrated_lufs"], (double) reading["integrated_lufs"], 0.051);
    EXPECT_NEAR ((double) context["current"]["correlation"], (double) reading["correlation"], 0.0006);
    EXPECT_EQ ((int) context["analysis_snapshot"]["displayed_tone_percent"], (int) reading["displayed_tone_percent"]);
    EXPECT_EQ (context["analysis_snapshot"]["human_summary"].toString(), reading["human_summary"].toString());
    EXPECT_EQ (context["mix_health_5s"].size(), 1);

    const auto combined = runAnalyze ({ "--context", "--json", file.getFullPathName() });
    EXPECT_TRUE (exitedWith (combined, 2));
    EXPECT_TRUE (juce::String (combined.err).contains ("usage: merlox-analyze")) << combined.err;
}

// EBU Tech 3341 case 1: a 1 kHz sine at -23 dBFS in both channels reads -23.0 LUFS on every
// compliant meter; the corridor meter beside it reads lower by design (channel mean, filter).
TEST_F (AnalyzeTool, StandardLoudnessOfTech3341Case1)
{
    const float amplitude = (float) std::pow (10.0, -23.0 / 20.0);
    const auto file = writeWav ("tech3341-case1.wav", 2, 48000.0, 48000 * 20, sineAt (1000.0, 48000.0, amplitude));

    const auto report = runAnalyze ({ file.getFullPathName() });
    ASSERT_TRUE (exitedWith (report, 0)) << report.err;
    const juce::String text (report.out);
    const auto section = text.fromFirstOccurrenceOf ("EBU R 128\n", false, false);
    EXPECT_TRUE (section.upToFirstOccurrenceOf ("\n", false, false).containsWholeWord ("-23.0")) << text;
    EXPECT_TRUE (section.upToFirstOccurrenceOf ("\n", false, false).contains ("Integrated")) << text;
    EXPECT_TRUE (text.contains ("Corridor loudness (behind the scores)\n")) << text;
    EXPECT_TRUE (text.contains ("Corridor peaks (behind the scores)\n")) << text;

    const auto jsonRun = runAnalyze ({ "--json", file.getFullPathName() });
    ASSERT_TRUE (exitedWith (jsonRun, 0));
    const auto json = juce::JSON::parse (juce::String (jsonRun.out));
    auto* standard = json["ebu_r128"].getDynamicObject();
    ASSERT_NE (standard, nullptr) << jsonRun.out;
    juce::StringArray names;
    for (const auto& property : standard->getProperties())
        names.add (property.name.toString());
    EXPECT_EQ (names.joinIntoString (","), "integrated_lufs,loudness_range_lu,momentary_max_lufs,short_term_max_lufs,"
                                           "true_peak_max_dbtp,sample_peak_max_dbfs");
    EXPECT_NEAR ((double) json["ebu_r128"]["integrated_lufs"], -23.0, 0.1);
    EXPECT_NEAR ((double) json["ebu_r128"]["momentary_max_lufs"], -23.0, 0.1);
    EXPECT_NEAR ((double) json["ebu_r128"]["short_term_max_lufs"], -23.0, 0.1);
    EXPECT_NEAR ((double) json["ebu_r128"]["loudness_range_lu"], 0.0, 0.1);
    EXPECT_NEAR ((double) json["ebu_r128"]["sample_peak_max_dbfs"], -23.0, 0.05);
    EXPECT_NEAR ((double) json["ebu_r128"]["true_peak_max_dbtp"], -23.0, 0.1);
    // The corridor reading is unchanged beside it.
    EXPECT_NEAR ((double) json["reading"]["integrated_lufs"], -26.3, 0.1);

    const auto context = runAnalyze ({ "--context", file.getFullPathName() });
    ASSERT_TRUE (exitedWith (context, 0));
    EXPECT_NEAR ((double) juce::JSON::parse (juce::String (context.out))["ebu_r128"]["integrated_lufs"], -23.0, 0.1);
}

// Silence has no integrated loudness, range or peak: each is null in the documents and n/a in
// the report, never a number.
TEST_F (AnalyzeTool, StandardLoudnessOfSilenceIsNull)
{
    const auto file = writeWav ("silence.wav", 2, 44100.0, 44100 * 3, [] (int, int) { return 0.0f; });
    const auto jsonRun = runAnalyze ({ "--json", file.getFullPathName() });
    ASSERT_TRUE (exitedWith (jsonRun, 0));
    const juce::String out (jsonRun.out);
    EXPECT_TRUE (out.contains ("\"ebu_r128\":{\"integrated_lufs\":null,\"loudness_range_lu\":null,"
                               "\"momentary_max_lufs\":null,\"short_term_max_lufs\":null,"
                               "\"true_peak_max_dbtp\":null,\"sample_peak_max_dbfs\":null}"))
        << out;

    const auto report = runAnalyze ({ file.getFullPathName() });
    ASSERT_TRUE (exitedWith (report, 0));
    const auto section = juce::String (report.out).fromFirstOccurrenceOf ("EBU R 128\n", false, false);
    EXPECT_TRUE (section.upToFirstOccurrenceOf ("\n", false, false).contains ("n/a")) << report.out;
}
