#pragma once

// Real audio files of every format the decoder reads, written for a test: WAV, AIFF, FLAC and Ogg
// Vorbis with JUCE's writers, MP3 and Opus with libsndfile (LAME and libopus behind it).
#include <juce_audio_formats/juce_audio_formats.h>

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <string>

namespace merlox::test
{

using SampleAt = std::function<float (int channel, int index)>;

inline SampleAt sineOf (double frequency, double rate, float amplitude)
{
    return [=] (int channel, int i)
    {
        return amplitude
               * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (1.0 + 0.25 * channel) * i / rate);
    };
}

inline bool writeWithJuce (juce::AudioFormat& format, const juce::File& file, int channels, double rate, int samples,
                           const SampleAt& sample, int bits)
{
    file.deleteFile();
    juce::AudioBuffer<float> audio (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            audio.setSample (ch, i, sample (ch, i));
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, bits, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, samples);
}

inline bool writeWithSndfile (int format, const juce::File& file, int channels, double rate, int samples,
                              const SampleAt& sample)
{
    file.deleteFile();
    SF_INFO info{};
    info.samplerate = (int) rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    std::vector<float> frames ((size_t) samples * (size_t) channels);
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch)
            frames[(size_t) i * (size_t) channels + (size_t) ch] = sample (ch, i);
    const bool written = sf_writef_float (out, frames.data(), samples) == samples;
    return sf_close (out) == 0 && written;
}

// Writes `file` in the format its extension names (wav, aiff, flac, ogg, mp3, opus).
inline bool writeAudioFile (const juce::File& file, int channels, double rate, int samples, const SampleAt& sample)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
    {
        juce::WavAudioFormat f;
        return writeWithJuce (f, file, channels, rate, samples, sample, 24);
    }
    if (ext == ".aiff")
    {
        juce::AiffAudioFormat f;
        return writeWithJuce (f, file, channels, rate, samples, sample, 24);
    }
    if (ext == ".flac")
    {
        juce::FlacAudioFormat f;
        return writeWithJuce (f, file, channels, rate, samples, sample, 16);
    }
    if (ext == ".ogg")
    {
        juce::OggVorbisAudioFormat f;
        return writeWithJuce (f, file, channels, rate, samples, sample, 16);
    }
    if (ext == ".mp3")
        return writeWithSndfile (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, file, channels, rate, samples, sample);
    if (ext == ".opus")
        return writeWithSndfile (SF_FORMAT_OGG | SF_FORMAT_OPUS, file, channels, rate, samples, sample);
    return false;
}

} // namespace merlox::test
