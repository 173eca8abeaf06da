#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace merlox::files
{

// What a decoder found in a file's header.
struct AudioFileInfo
{
    std::string formatName;
    double sampleRate = 0.0;
    int channels = 0; // channels in the file
    long long samples = 0;
};

// Reads an audio file from its start to its end, whatever its name says it is: WAV, AIFF, FLAC,
// Ogg Vorbis, MP3 and (where the build has libopusfile) Opus. A file that is cut or damaged is
// reported as such rather than read with zeros in place of what is missing. One decoder serves
// the command-line analyser and the plug-in's reference slots.
class AudioFileDecoder
{
public:
    ~AudioFileDecoder();

    // nullptr with `error` set to a one-line reason when the file is no audio this can read, its
    // header is out of range, or its stream is cut.
    static std::unique_ptr<AudioFileDecoder> open (const juce::File& file, std::string& error);
    // The same for bytes from anywhere; `nameHint` (a file name) says which format to try first.
    static std::unique_ptr<AudioFileDecoder> open (std::unique_ptr<juce::InputStream> stream,
                                                   const juce::String& nameHint, std::string& error);

    const AudioFileInfo& info() const noexcept { return fileInfo; }
    long long position() const noexcept { return nextSample; }

    // Reads the next `count` samples of the file's first `channels` (1 or 2, at most the file's)
    // into `destination`; false with `error` set when the file turns out cut or damaged there.
    bool readNext (float* const* destination, int channels, int count, std::string& error);

    // The formats read, for a file dialog's pattern ("*.wav;*.aif;...") and a folder's filter.
    static juce::String filePattern();
    static std::vector<std::string> extensions(); // without the dot: "wav", "flac", ...
    static bool hasAudioFileExtension (const juce::File& file);

private:
    AudioFileDecoder() = default;
    struct Watch;
    std::unique_ptr<juce::AudioFormatReader> reader;
    Watch* watch = nullptr; // owned by the reader, through its stream
    bool readsInPlace = false;
    AudioFileInfo fileInfo;
    long long nextSample = 0;
};

} // namespace merlox::files
