#pragma once

// The merlox-analyze program run end to end on WAV files that a test writes.
#include <juce_audio_formats/juce_audio_formats.h>

#include "support/ChildProcessRunner.h"

#include <gtest/gtest.h>

#include <cmath>

#ifndef MERLOX_ANALYZE_PATH
    #error "MERLOX_ANALYZE_PATH must name the built program"
#endif

namespace merlox::test
{

inline ChildResult runAnalyze (const juce::StringArray& args)
{
    std::vector<std::string> command{ MERLOX_ANALYZE_PATH };
    for (const auto& a : args)
        command.push_back (a.toStdString());
    return runChild (command, { std::chrono::milliseconds (60000) });
}

class AnalyzeTool : public ::testing::Test
{
protected:
    juce::File writeWav (const juce::String& name, int channels, double rate, int samples,
                         const std::function<float (int, int)>& sample)
    {
        juce::WavAudioFormat wav;
        return writeAudio (wav, name, channels, rate, samples, sample);
    }

    // 24-bit samples in the given format.
    juce::File writeAudio (juce::AudioFormat& format, const juce::String& name, int channels, double rate, int samples,
                           const std::function<float (int, int)>& sample)
    {
        auto file = folder.getFile().getChildFile (name);
        juce::AudioBuffer<float> audio (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                audio.setSample (ch, i, sample (ch, i));

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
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

inline auto sineAt (double frequency, double rate, float amplitude)
{
    return [=] (int, int i)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate); };
}

// A 1 kHz sine at -L dBFS in both channels reads -L LUFS and about -L dBTP on a standard meter.
inline auto sineAtLufs (double lufs, double rate = 48000.0)
{
    return sineAt (1000.0, rate, (float) std::pow (10.0, lufs / 20.0));
}
} // namespace merlox::test
