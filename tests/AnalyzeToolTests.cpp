// Runs the merlox-analyze program end to end on WAV files written for the test.
#include <juce_audio_formats/juce_audio_formats.h>

#include "support/ChildProcessRunner.h"

#include <gtest/gtest.h>

#include <cmath>

#ifndef MERLOX_ANALYZE_PATH
    #error "MERLOX_ANALYZE_PATH must name the built program"
#endif

namespace
{
using merlox::test::ChildResult;
using merlox::test::exitedWith;
using merlox::test::exitedWithOneOf;

ChildResult runAnalyze (const juce::StringArray& args)
{
    std::vector<std::string> command{ MERLOX_ANALYZE_PATH };
    for (const auto& a : args)
        command.push_back (a.toStdString());
    return merlox::test::runChild (command, { std::chrono::milliseconds (60000) });
}

class AnalyzeTool : public ::testing::Test
{
protected:
    juce::File writeWav (const juce::String& name, int channels, double rate, int samples,
                         const std::function<float (int, int)>& sample)
    {
        auto file = folder.getFile().getChildFile (name);
        juce::AudioBuffer<float> audio (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                audio.setSample (ch, i, sample (ch, i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, samples);
        return file;
    }

    juce::var analyseAsJson (const juce::File& file)
    {
        const auto result = runAnalyze ({ "--json", file.getFullPathName() });
        EXPECT_TRUE (exitedWith (result, 0));
        auto parsed = juce::JSON::parse (juce::String (result.out));
        EXPECT_TRUE (parsed.isObject()) << result.out;
        return parsed["reading"];
    }

    juce::TemporaryFile folder;

    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

auto sineAt (double frequency, double rate, float amplitude)
{
    return [=] (int, int i)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate); };
}
} // namespace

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
    for (const auto& file : { garbage, missing, folder.getFile() })
    {
        const auto result = runAnalyze ({ file.getFullPathName() });
        EXPECT_TRUE (exitedWith (result, 2)) << file.getFullPathName();
        const juce::String error (result.err);
        EXPECT_TRUE (error.startsWith ("merlox-analyze: " + file.getFullPathName() + ": ")) << error;
        EXPECT_EQ (error.trim().indexOfChar ('\n'), -1) << error;
    }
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
        // A crash, or a sanitizer's report (which aborts the program), is a failure
        // here: the tool either measures what is there or refuses the file.
        const auto result = runAnalyze ({ cut.getFullPathName() });
        EXPECT_TRUE (exitedWithOneOf (result, { 0, 2 })) << keep << " bytes";
    }
}

TEST_F (AnalyzeTool, OptionsAndDemo)
{
    for (const auto& args :
         { juce::StringArray{ "--bogus" }, juce::StringArray{ "--block", "0" }, juce::StringArray{ "--block" },
           juce::StringArray{ "--block", "12x" }, juce::StringArray{ "a.wav", "b.wav" } })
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
    EXPECT_TRUE (output.endsWith ("]}\n")) << output;
    EXPECT_EQ (output.trim().indexOfChar ('\n'), -1) << output;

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
