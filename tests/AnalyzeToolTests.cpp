// Runs the merlox-analyze program end to end on audio files written for the test.
#include "AnalyzeToolSupport.h"
#include "files/AudioFileWriters.h"

#include <cstring>
#include <iostream>
#include <map>

using merlox::test::AnalyzeTool;
using merlox::test::ChildResult;
using merlox::test::exitedWith;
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
    const auto file = writeWav ("silence.wav", 2, 48000.0, 48000, [] (int, int) { return 0.0f; });
    const auto reading = analyseAsJson (file);
    EXPECT_EQ (reading["status_title"].toString(), "Signal idle");
    EXPECT_EQ (reading["status_detail"].toString(), "Route audio through MERLOX.");
    EXPECT_EQ ((int) reading["displayed_tone_percent"], 0);
    const auto report = runAnalyze ({ file.getFullPathName() });
    EXPECT_TRUE (juce::String (report.out).contains ("\nStatus: Signal idle\n")) << report.out;
    const auto json = juce::JSON::parse (juce::String (runAnalyze ({ "--json", file.getFullPathName() }).out));
    EXPECT_EQ (json["reading_at_end"]["status_title"].toString(), "Signal idle");
    EXPECT_EQ ((int) json["programme"]["counted_seconds"], 0);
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

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

void putLittleEndian32 (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
{
    for (size_t k = 0; k < 4; ++k)
        bytes[offset + k] = (char) ((value >> (8 * k)) & 0xff);
}

// Where a RIFF chunk of this name starts (its four-letter name), or the file's size.
size_t chunkAt (const juce::MemoryBlock& bytes, const char* name)
{
    for (size_t k = 12; k + 4 <= bytes.getSize(); ++k)
        if (std::memcmp (bytes.begin() + k, name, 4) == 0)
            return k;
    return bytes.getSize();
}

// Passes when the program refused the file as it refuses any file it cannot read: status 2 and
// one line on standard error that names the file and contains `reason`.
::testing::AssertionResult refused (const ChildResult& result, const juce::File& file, const char* reason)
{
    if (auto exited = exitedWith (result, 2); !exited)
        return exited;
    const juce::String error (result.err);
    if (!error.startsWith ("merlox-analyze: " + file.getFullPathName() + ": ") || !error.contains (reason)
        || error.trim().containsChar ('\n') || !result.out.empty())
        return ::testing::AssertionFailure() << "stderr: " << result.err << "stdout: " << result.out;
    return ::testing::AssertionSuccess();
}
} // namespace

// A file that ends before the last sample its header declares is refused, before any time goes
// into the part that is missing (JUCE's readers would give zeros for it); a cut inside the header
// is refused as undecodable. A crash or a sanitizer's report fails here too.
TEST_F (AnalyzeTool, TruncatedFilesAreRefused)
{
    const auto sine = sineAt (440.0, 48000.0, 0.5f);
    const auto wav = bytesOf (writeWav ("whole.wav", 2, 48000.0, 48000 * 20, sine));
    juce::AiffAudioFormat aiffFormat;
    const auto aiff = bytesOf (writeAudio (aiffFormat, "whole.aiff", 2, 48000.0, 48000 * 2, sine));
    const auto wavAudio = chunkAt (wav, "data") + 8;
    ASSERT_LT (wavAudio, wav.getSize());

    // A header that declares almost 2 GB of audio in a file of 4 KB.
    auto huge = wav;
    putLittleEndian32 (huge, wavAudio - 4, 0x7ffffff0u);

    const struct
    {
        const char* name;
        const juce::MemoryBlock& bytes;
        size_t keep;
        const char* reason;
    } cases[] = {
        { "header only.wav", wav, 12, "not a decodable audio file" },
        { "cut in the header.wav", wav, 44, "not a decodable audio file" },
        { "five of twenty seconds.wav", wav, wavAudio + 48000 * 5 * 6, "truncated" },
        { "one byte short.wav", wav, wav.getSize() - 1, "truncated" },
        { "declares 2 GB.wav", huge, 4096, "truncated" },
        { "half.aiff", aiff, aiff.getSize() / 2, "truncated" },
    };
    for (const auto& c : cases)
    {
        auto cut = folder.getFile().getChildFile (c.name);
        ASSERT_TRUE (cut.replaceWithData (c.bytes.getData(), c.keep));
        for (const auto& args :
             { juce::StringArray{ cut.getFullPathName() }, juce::StringArray{ "--json", cut.getFullPathName() } })
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto result = runAnalyze (args);
            EXPECT_TRUE (refused (result, cut, c.reason)) << args.joinIntoString (" ");
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << c.name;
        }
    }
}

// Whatever follows the audio in a complete file (a padding byte, chunks of metadata) is no
// sign of a cut: such files are measured whole.
TEST_F (AnalyzeTool, CompleteFilesAreMeasuredWhole)
{
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    const auto sine = sineAt (440.0, 48000.0, 0.5f);
    // Mono 24-bit with an odd number of samples: an odd data size, padded to an even one.
    const auto monoOdd = writeAudio (wavFormat, "mono odd.wav", 1, 48000.0, 48001, sine);
    const auto stereo = writeWav ("stereo.wav", 2, 48000.0, 48000 * 3, sine);
    const auto aiff = writeAudio (aiffFormat, "stereo.aiff", 2, 44100.0, 44100 * 2, sine);

    // The same WAV files with a chunk of metadata after the audio, and the RIFF size to match.
    const auto withTrailingChunk = [this] (const juce::File& source)
    {
        auto bytes = bytesOf (source);
        const char list[] = "LIST\x0c\0\0\0INFOIART\0\0\0\0";
        bytes.append (list, sizeof (list) - 1);
        putLittleEndian32 (bytes, 4, (juce::uint32) bytes.getSize() - 8);
        auto file = folder.getFile().getChildFile ("trailing " + source.getFileName());
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };

    const struct
    {
        juce::File file;
        const char* duration;
    } cases[] = {
        { monoOdd, "1.00 s" }, { withTrailingChunk (monoOdd), "1.00 s" },
        { stereo, "3.00 s" },  { withTrailingChunk (stereo), "3.00 s" },
        { aiff, "2.00 s" },
    };
    for (const auto& c : cases)
    {
        const auto result = runAnalyze ({ c.file.getFullPathName() });
        EXPECT_TRUE (exitedWith (result, 0)) << c.file.getFileName();
        EXPECT_TRUE (juce::String (result.out).contains (juce::String (", ") + c.duration + ", blocks of"))
            << result.out;
    }
}

// The meters are built for 8 kHz to 768 kHz; a header outside that is refused as invalid before
// anything is sized from it (two billion samples a second would ask for gigabytes).
TEST_F (AnalyzeTool, SampleRatesOutsideTheMetersRangeAreRefused)
{
    const struct
    {
        double rate;
        bool measured;
    } cases[] = { { 7999.0, false }, { 8000.0, true }, { 768000.0, true }, { 768001.0, false }, { 2.0e9, false } };
    const auto written = bytesOf (writeWav ("48000 Hz.wav", 2, 48000.0, 12000, sineAt (440.0, 48000.0, 0.5f)));
    for (const auto& c : cases)
    {
        // The rate field of the format chunk, after its name, size, format tag and channel count.
        auto bytes = written;
        putLittleEndian32 (bytes, chunkAt (bytes, "fmt ") + 12, (juce::uint32) c.rate);
        const auto file = folder.getFile().getChildFile (juce::String (c.rate, 0) + " Hz.wav");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto result = runAnalyze ({ file.getFullPathName() });
        if (c.measured)
        {
            EXPECT_TRUE (exitedWith (result, 0)) << c.rate;
            EXPECT_TRUE (juce::String (result.out).contains (juce::String (c.rate, 0) + " Hz, 2 channels"))
                << result.out;
        }
        else
            EXPECT_TRUE (refused (result, file, "the audio header is invalid")) << c.rate;
    }
}

TEST_F (AnalyzeTool, OptionsAndDemo)
{
    for (const auto& args :
         { juce::StringArray{ "--bogus" }, juce::StringArray{ "--block", "0" }, juce::StringArray{ "--block" },
           juce::StringArray{ "--block", "12x" }, juce::StringArray{ "--plot" }, juce::StringArray{ "--jobs" },
           juce::StringArray{ "--jobs", "0" }, juce::StringArray{ "--jobs", "-2" }, juce::StringArray{ "--jobs=65" },
           juce::StringArray{ "--jobs", "two" }, juce::StringArray{ "--jobs", "1.5" }, juce::StringArray{ "--jobs=" } })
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

    // The demo is a plausible master: loud, and under -1 dBTP and -1 dBFS in every block size.
    for (const char* block : { "64", "512", "1000", "4096" })
    {
        const auto demoJson = juce::JSON::parse (juce::String (runAnalyze ({ "--json", "--block", block }).out));
        const auto standard = demoJson["ebu_r128"];
        EXPECT_LT ((double) standard["true_peak_max_dbtp"], -1.0) << block;
        EXPECT_LT ((double) standard["sample_peak_max_dbfs"], -1.0) << block;
        EXPECT_GT ((double) standard["integrated_lufs"], -16.0) << block;
        EXPECT_LT ((double) standard["integrated_lufs"], -8.0) << block;
        EXPECT_NE (demoJson["reading"]["status_title"].toString(), "Signal idle") << block;
    }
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
    // The corridor meter's figures are its smoothed values at the end, not maxima, and say so.
    EXPECT_TRUE (text.contains ("Corridor loudness at the end (smoothed; behind the scores)\n")) << text;
    EXPECT_TRUE (text.contains ("Corridor peaks at the end (smoothed, not maxima; behind the scores)\n")) << text;
    EXPECT_TRUE (text.contains ("Image and motion at the end (smoothed)\n")) << text;

    const auto jsonRun = runAnalyze ({ "--json", file.getFullPathName() });
    ASSERT_TRUE (exitedWith (jsonRun, 0));
    const auto json = juce::JSON::parse (juce::String (jsonRun.out));
    auto* standard = json["ebu_r128"].getDynamicObject();
    ASSERT_NE (standard, nullptr) << jsonRun.out;
    juce::StringArray names;
    for (const auto& property : standard->getProperties())
        names.add (property.name.toString());
    EXPECT_EQ (names.joinIntoString (","), "integrated_lufs,loudness_range_lu,momentary_max_lufs,short_term_max_lufs,"
                                           "true_peak_max_dbtp,sample_peak_max_dbfs,plr_lu,psr_lu,psr_min_lu");
    EXPECT_NEAR ((double) json["ebu_r128"]["integrated_lufs"], -23.0, 0.1);
    EXPECT_NEAR ((double) json["ebu_r128"]["momentary_max_lufs"], -23.0, 0.1);
    EXPECT_NEAR ((double) json["ebu_r128"]["short_term_max_lufs"], -23.0, 0.1);
    EXPECT_NEAR ((double) json["ebu_r128"]["loudness_range_lu"], 0.0, 0.1);
    EXPECT_NEAR ((double) json["ebu_r128"]["sample_peak_max_dbfs"], -23.0, 0.05);
    EXPECT_NEAR ((double) json["ebu_r128"]["true_peak_max_dbtp"], -23.0, 0.1);
    // A steady sine whose peak and loudness are both -23: PLR and PSR 0.
    EXPECT_NEAR ((double) json["ebu_r128"]["plr_lu"], 0.0, 0.15);
    EXPECT_NEAR ((double) json["ebu_r128"]["psr_lu"], 0.0, 0.15);
    EXPECT_NEAR ((double) json["ebu_r128"]["psr_min_lu"], 0.0, 0.15);
    EXPECT_TRUE (text.contains ("PLR")) << text;
    EXPECT_TRUE (text.contains ("PSR lowest")) << text;
    // The corridor reading is unchanged beside it.
    EXPECT_NEAR ((double) json["reading"]["integrated_lufs"], -26.3, 0.1);

    const auto context = runAnalyze ({ "--context", file.getFullPathName() });
    ASSERT_TRUE (exitedWith (context, 0));
    EXPECT_NEAR ((double) juce::JSON::parse (juce::String (context.out))["ebu_r128"]["integrated_lufs"], -23.0, 0.1);
    // The assistant reads the peak-to-loudness ratios too.
    EXPECT_NEAR ((double) juce::JSON::parse (juce::String (context.out))["ebu_r128"]["plr_lu"], 0.0, 0.15);
    EXPECT_NEAR ((double) juce::JSON::parse (juce::String (context.out))["ebu_r128"]["psr_min_lu"], 0.0, 0.15);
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
                               "\"true_peak_max_dbtp\":null,\"sample_peak_max_dbfs\":null,\"plr_lu\":null,"
                               "\"psr_lu\":null,\"psr_min_lu\":null}"))
        << out;

    const auto report = runAnalyze ({ file.getFullPathName() });
    ASSERT_TRUE (exitedWith (report, 0));
    const auto section = juce::String (report.out).fromFirstOccurrenceOf ("EBU R 128\n", false, false);
    EXPECT_TRUE (section.upToFirstOccurrenceOf ("\n", false, false).contains ("n/a")) << report.out;
}

// The analyser reads every format the decoder reads, MP3 and Opus included, by content: a folder
// of them is an album of all of them.
TEST_F (AnalyzeTool, ReadsEveryFormat)
{
    const auto album = folder.getFile().getChildFile ("album");
    album.createDirectory();
    int n = 0;
    for (const char* ext : { "wav", "aiff", "flac", "ogg", "mp3", "opus" })
    {
        const auto file = album.getChildFile (juce::String (++n) + " sine." + ext);
        ASSERT_TRUE (
            merlox::test::writeAudioFile (file, 2, 48000.0, 48000 * 3, merlox::test::sineOf (997.0, 48000.0, 0.1f)));
        const auto reading = analyseAsJson (file);
        EXPECT_NEAR ((double) reading["integrated_lufs"], -23.3, 0.6) << ext;
    }
    const auto table = runAnalyze ({ album.getFullPathName() });
    EXPECT_TRUE (exitedWith (table, 0)) << table.err;
    for (const char* ext : { "wav", "aiff", "flac", "ogg", "mp3", "opus" })
        EXPECT_TRUE (juce::String (table.out).contains (juce::String ("sine.") + ext)) << table.out;
}

// --reference compares the mix with each reference and with their blend, in text and JSON.
TEST_F (AnalyzeTool, ComparesWithReferences)
{
    const auto mix = writeWav ("mix.wav", 2, 48000.0, 48000 * 4, sineAt (997.0, 48000.0, 0.1f));
    const auto louder = folder.getFile().getChildFile ("louder.mp3");
    ASSERT_TRUE (
        merlox::test::writeAudioFile (louder, 2, 48000.0, 48000 * 4, merlox::test::sineOf (997.0, 48000.0, 0.2f)));
    const auto same = folder.getFile().getChildFile ("same.flac");
    ASSERT_TRUE (
        merlox::test::writeAudioFile (same, 2, 48000.0, 48000 * 4, merlox::test::sineOf (997.0, 48000.0, 0.1f)));

    const auto text = runAnalyze ({ mix.getFullPathName(), "--reference", louder.getFullPathName(), "--weight", "100",
                                    "--reference", same.getFullPathName(), "--weight", "0" });
    ASSERT_TRUE (exitedWith (text, 0)) << text.err;
    const juce::String report (text.out);
    EXPECT_TRUE (report.contains ("REF 1: louder.mp3 (weight 100)")) << report;
    EXPECT_TRUE (report.contains ("Blended reference: louder.mp3\n")) << report; // the slot at 0 is left out

    const auto json = runAnalyze ({ "--json", mix.getFullPathName(), "--reference", louder.getFullPathName() });
    ASSERT_TRUE (exitedWith (json, 0)) << json.err;
    const auto parsed = juce::JSON::parse (juce::String (json.out));
    const auto blend = parsed["references"]["mix_a_against_blend"];
    // The second channel of sineOf is another frequency: both louder by 6 dB.
    EXPECT_NEAR ((double) blend["level_match_db"], 6.0, 0.6) << json.out;
    EXPECT_EQ (parsed["references"]["slots"].size(), 1);

    for (const auto& bad :
         { juce::StringArray{ mix.getFullPathName(), "--weight", "5" },
           juce::StringArray{ mix.getFullPathName(), "--reference", louder.getFullPathName(), "--weight", "101" },
           juce::StringArray{ mix.getFullPathName(), "--reference", mix.getFullPathName() + ".gone" } })
        EXPECT_TRUE (exitedWith (runAnalyze (bad), 2)) << bad.joinIntoString (" ");
}

namespace
{
// A groove of kick, bass, pad and noise for `seconds`, then a fade of three seconds and two
// seconds of silence, as many songs end.
std::function<float (int, int)> songThatFadesOut (double rate, double seconds)
{
    return [=] (int ch, int i)
    {
        const double t = i / rate, twoPi = juce::MathConstants<double>::twoPi;
        const double fade = t < seconds ? 1.0 : std::max (0.0, 1.0 - (t - seconds) / 3.0);
        const double beat = std::fmod (t, 0.5);
        const double kick =
            0.5 * std::exp (-beat * 18.0) * std::sin (twoPi * (48.0 + 90.0 * std::exp (-beat * 30.0)) * beat);
        const double bass = 0.2 * std::sin (twoPi * 55.0 * t);
        const double pad = 0.1 * std::sin (twoPi * 440.0 * t) + 0.05 * std::sin (twoPi * 1320.0 * t + 0.3);
        const double air = 0.04 * std::sin (twoPi * 7000.0 * t + ch) * std::sin (twoPi * 3.0 * t);
        const double side = (ch == 0 ? 0.07 : -0.07) * std::sin (twoPi * 660.0 * t);
        return (float) (fade * (kick + bass + pad + air + side));
    };
}
} // namespace

// A song that fades out into silence is scored as the music it is, not as the silence at its
// end; the reading at the end stays in the document under its own member, and the report and the
// assistant's context give the programme's scores.
TEST_F (AnalyzeTool, ReportsScoreTheWholeProgramme)
{
    const double rate = 48000.0;
    const auto file = writeWav ("fades out.wav", 2, rate, (int) (rate * 25), songThatFadesOut (rate, 20.0));

    const auto result = runAnalyze ({ "--json", file.getFullPathName() });
    ASSERT_TRUE (exitedWith (result, 0)) << result.err;
    const auto json = juce::JSON::parse (juce::String (result.out));
    const auto reading = json["reading"], atEnd = json["reading_at_end"];
    EXPECT_EQ (atEnd["status_title"].toString(), "Signal idle");
    EXPECT_EQ ((double) atEnd["overall_score01"], 0.0);
    EXPECT_NE (reading["status_title"].toString(), "Signal idle");
    EXPECT_TRUE ((bool) reading["has_signal"]);
    EXPECT_FALSE ((bool) reading["is_using_fallback_score"]);
    EXPECT_GT ((double) reading["overall_score01"], 0.3);
    EXPECT_GT ((int) reading["displayed_tone_percent"], 0);
    // Ten snapshots a second; those of the silence at the end, once the meter reads idle, do
    // not count.
    EXPECT_EQ ((int) json["programme"]["snapshots"], 250);
    EXPECT_GE ((int) json["programme"]["counted_seconds"], 20);
    EXPECT_LT ((int) json["programme"]["counted_snapshots"], 250);
    EXPECT_GE ((int) json["programme"]["counted_snapshots"], 200);
    // The metrics are the meter's at the end in both.
    EXPECT_EQ ((double) reading["integrated_lufs"], (double) atEnd["integrated_lufs"]);

    const auto report = runAnalyze ({ file.getFullPathName() });
    ASSERT_TRUE (exitedWith (report, 0));
    const juce::String text (report.out);
    EXPECT_TRUE (text.contains ("Status: " + reading["status_title"].toString() + "\n")) << text;
    EXPECT_TRUE (text.contains ("Scores of the programme (PRO 25x6; median of its "
                                + juce::String ((int) json["programme"]["counted_seconds"]) + " s with signal)\n"))
        << text;
    EXPECT_TRUE (text.containsWholeWord (juce::String ((int) reading["displayed_tone_percent"]) + " %")) << text;

    const auto context = runAnalyze ({ "--context", file.getFullPathName() });
    ASSERT_TRUE (exitedWith (context, 0));
    const auto snapshot = juce::JSON::parse (juce::String (context.out))["analysis_snapshot"];
    EXPECT_TRUE ((bool) snapshot["has_signal"]) << context.out;
    EXPECT_FALSE ((bool) snapshot["is_using_fallback_score"]) << context.out;
    EXPECT_NEAR ((double) snapshot["overall_score01"], (double) reading["overall_score01"], 0.0006);
    EXPECT_EQ ((int) snapshot["displayed_tone_percent"], (int) reading["displayed_tone_percent"]);
}

// The programme's scores follow the programme's time, not the host's blocks: ten snapshots a
// second and every score and the status within one point of blocks of 512, in every block size
// from 1 to 8192 samples (odd sizes among them) and at 44.1, 48 and 96 kHz, although the corridor
// meter's own reading at the end moves with the block size (its smoothing runs once a block and
// its crest and tilt are the block's). One test a rate, which ctest runs side by side.
class ProgrammeInEveryBlockSize : public AnalyzeTool, public ::testing::WithParamInterface<double>
{
};

TEST_P (ProgrammeInEveryBlockSize, ScoresAreTheSame)
{
    const auto steady = [] (double rate)
    {
        return [rate] (int ch, int i)
        {
            const double t = i / rate, twoPi = juce::MathConstants<double>::twoPi;
            const double fade = t < 20.0 ? 1.0 : std::max (0.0, 1.0 - (t - 20.0) / 3.0);
            // Noise from a hash of the sample's place, the same whatever order it is asked for in.
            auto h = (uint32_t) i * 2654435761u ^ (uint32_t) (ch + 1) * 40503u;
            h ^= h >> 15;
            h *= 2246822519u;
            h ^= h >> 13;
            const double noise = (double) (h & 0xffff) / 32768.0 - 1.0;
            return (float) (fade
                            * (0.3 * std::sin (twoPi * 300.0 * t) + 0.12 * std::sin (twoPi * 2000.0 * t + ch)
                               + 0.05 * noise));
        };
    };
    const int blocks[] = { 1, 64, 256, 480, 512, 1000, 1024, 4096, 8192 };
    const char* const scores[] = { "tone_score01", "width_score01", "loudness_score01", "punch_score01",
                                   "overall_score01" };

    const double rate = GetParam();
    const auto file =
        writeWav ("steady " + juce::String ((int) rate) + ".wav", 2, rate, (int) (rate * 25), steady (rate));
    std::map<int, juce::var> documents;
    for (const int block : blocks)
    {
        // Blocks of one sample take seconds: at one rate here, at all three in
        // ProgrammeMeter.TheProgrammeIsTheSameInEveryBlockSize.
        if (block == 1 && rate != 48000.0)
            continue;
        const auto result = runAnalyze ({ "--json", "--block", juce::String (block), file.getFullPathName() });
        ASSERT_TRUE (exitedWith (result, 0)) << result.err;
        documents[block] = juce::JSON::parse (juce::String (result.out));
        EXPECT_EQ ((int) documents[block]["programme"]["snapshots"], 250) << block << " at " << rate;
    }
    const auto reference = documents[512]["reading"];
    EXPECT_GT ((double) reference["overall_score01"], 0.2) << rate;
    EXPECT_NE (reference["status_title"].toString(), "Signal idle") << rate;
    double endSpread = 0.0;
    for (const auto& [block, document] : documents)
    {
        const auto reading = document["reading"];
        for (const char* score : scores)
            EXPECT_NEAR ((double) reading[score] * 100.0, (double) reference[score] * 100.0, 1.0)
                << score << " in blocks of " << block << " at " << rate;
        EXPECT_EQ (reading["status_title"].toString(), reference["status_title"].toString()) << block << " at " << rate;
        const auto atEnd = document["reading_at_end"], atEndOf512 = documents[512]["reading_at_end"];
        endSpread = std::max (endSpread, std::abs ((double) atEnd["crest_db"] - (double) atEndOf512["crest_db"]));
    }
    // The reading at the end is still the host's, played in the blocks asked for.
    EXPECT_GT (endSpread, 0.1) << rate;
}

INSTANTIATE_TEST_SUITE_P (AnalyzeTool, ProgrammeInEveryBlockSize, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });
