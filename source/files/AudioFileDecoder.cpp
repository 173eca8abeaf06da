#include "AudioFileDecoder.h"

#include "ExtraFormats.h"
#include "StreamEnds.h"
#include "analysis/SampleRateRange.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace merlox::files
{
namespace
{
// The rates the meters are built for: the standard meter designs its K-weighting down to 8 kHz,
// and the highest rate in use is 768 kHz. A header outside them is not trusted (a rate of two
// billion would size the meters' windows at gigabytes).
constexpr double kLowestRate = 8000.0;
constexpr int kMostChannels = 1024;

enum class Kind
{
    unknown,
    wav,
    aiff,
    flac,
    vorbis,
    opus,
    mp3
};

// The format by the file's first bytes, not its name: a file named .wav that holds an MP3 is read
// as the MP3 it is.
Kind sniff (juce::InputStream& stream)
{
    uint8_t head[128] = {};
    stream.setPosition (0);
    const int got = stream.read (head, (int) sizeof (head));
    stream.setPosition (0);
    if (got < 12)
        return Kind::unknown;
    const auto at = [&] (int offset, const char* text)
    { return offset + (int) std::strlen (text) <= got && std::memcmp (head + offset, text, std::strlen (text)) == 0; };

    if ((at (0, "RIFF") || at (0, "RF64") || at (0, "BW64")) && at (8, "WAVE"))
        return Kind::wav;
    if (at (0, "FORM") && (at (8, "AIFF") || at (8, "AIFC")))
        return Kind::aiff;
    if (at (0, "fLaC"))
        return Kind::flac;
    if (at (0, "OggS"))
    {
        // The first page carries the codec's identification header.
        const int body = 27 + (got > 26 ? head[26] : 0);
        if (at (body, "\x01vorbis"))
            return Kind::vorbis;
        if (at (body, "OpusHead"))
            return Kind::opus;
        return Kind::unknown;
    }
    if (at (0, "ID3"))
    {
        // Taggers put ID3v2 in front of FLAC as well as MP3.
        const long long skip =
            10 + (((long long) head[6] << 21) | ((long long) head[7] << 14) | (head[8] << 7) | head[9]);
        uint8_t after[4] = {};
        stream.setPosition (skip);
        const bool flac = stream.read (after, 4) == 4 && std::memcmp (after, "fLaC", 4) == 0;
        stream.setPosition (0);
        return flac ? Kind::flac : Kind::mp3;
    }
    if (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)
        return Kind::mp3;
    return Kind::unknown;
}

const char* kindName (Kind kind)
{
    switch (kind)
    {
    case Kind::wav:
        return "WAV";
    case Kind::aiff:
        return "AIFF";
    case Kind::flac:
        return "FLAC";
    case Kind::vorbis:
        return "Ogg Vorbis";
    case Kind::opus:
        return "Ogg Opus";
    case Kind::mp3:
        return "MP3";
    case Kind::unknown:
        break;
    }
    return "unknown";
}

// The stream as the end checks read it.
struct StreamBytes final : ByteSource
{
    explicit StreamBytes (juce::InputStream& s)
        : stream (s)
    {
    }
    long long size() override { return stream.getTotalLength(); }
    size_t readAt (long long offset, void* destination, size_t count) override
    {
        if (offset < 0 || !stream.setPosition (offset))
            return 0;
        const int got = stream.read (destination, (int) std::min<size_t> (count, 1u << 30));
        return got > 0 ? (size_t) got : 0;
    }
    juce::InputStream& stream;
};

std::string rateText (double rate)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.0f", rate);
    return text;
}
} // namespace

// A file's stream as its reader sees it, noting when a read comes back shorter than asked: the
// file ended before the bytes the reader expected.
struct AudioFileDecoder::Watch final : juce::InputStream
{
    explicit Watch (std::unique_ptr<juce::InputStream> wrapped)
        : source (std::move (wrapped))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }
    void skipNextBytes (juce::int64 count) override { source->skipNextBytes (count); }
    int read (void* destination, int bytes) override
    {
        const int got = source->read (destination, bytes);
        shortRead = shortRead || got < bytes;
        return got;
    }

    std::unique_ptr<juce::InputStream> source;
    bool shortRead = false;
};

AudioFileDecoder::~AudioFileDecoder() = default;

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open (const juce::File& file, std::string& error)
{
    if (!file.existsAsFile())
    {
        error = file.isDirectory() ? "is a directory" : "no such file";
        return nullptr;
    }
    // Only a regular file is read: a device or a pipe named by a project could block the reading
    // thread for ever or never end.
    std::error_code failure;
    if (!std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), failure))
    {
        error = "not a regular file";
        return nullptr;
    }
    auto stream = file.createInputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot be read";
        return nullptr;
    }
    return open (std::move (stream), file.getFileName(), error);
}

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open (std::unique_ptr<juce::InputStream> stream,
                                                          const juce::String&, std::string& error)
{
    static const char* const undecodable = "not a decodable audio file (unknown format or corrupt data)";
    if (stream == nullptr)
    {
        error = "cannot be read";
        return nullptr;
    }
    if (stream->getTotalLength() == 0)
    {
        error = "not a decodable audio file (the file is empty)";
        return nullptr;
    }

    auto watched = std::make_unique<Watch> (std::move (stream));
    const Kind kind = sniff (*watched);
    std::unique_ptr<AudioFileDecoder> decoder (new AudioFileDecoder());
    decoder->watch = watched.get();

    // The compressed formats' ends are checked from their own framing before a reader opens.
    StreamBytes bytes (*watched);
    StreamEnd end;
    if (kind == Kind::flac)
    {
        if (const auto info = readFlacStreamInfo (bytes))
            end = checkFlacEnd (bytes, *info);
        else
        {
            error = undecodable;
            return nullptr;
        }
    }
    else if (kind == Kind::vorbis || kind == Kind::opus)
    {
        // The granule rate of Vorbis is its sample rate, which its reader reports below.
        end = checkOggEnd (bytes, kind == Kind::opus ? 48000.0 : 0.0);
    }
    else if (kind == Kind::mp3)
        end = checkMpegEnd (bytes);
    watched->setPosition (0);

    juce::AudioFormatReader* opened = nullptr;
    long long declaredSamples = 0;
    switch (kind)
    {
    case Kind::wav:
        opened = juce::WavAudioFormat().createReaderFor (watched.get(), false);
        break;
    case Kind::aiff:
        opened = juce::AiffAudioFormat().createReaderFor (watched.get(), false);
        break;
    case Kind::flac:
        opened = juce::FlacAudioFormat().createReaderFor (watched.get(), false);
        break;
    case Kind::vorbis:
        opened = juce::OggVorbisAudioFormat().createReaderFor (watched.get(), false);
        break;
    case Kind::opus:
#if MERLOX_HAVE_OPUSFILE
        opened = openOpus (watched.get()).release();
#else
        error = "not a decodable audio file (Opus is not read in this build)";
        return nullptr;
#endif
        break;
    case Kind::mp3:
#if MERLOX_HAVE_MPG123
        opened = openMpg123 (watched.get(), declaredSamples).release();
#elif JUCE_USE_MP3AUDIOFORMAT
        opened = juce::MP3AudioFormat().createReaderFor (watched.get(), false);
#endif
        break;
    case Kind::unknown:
        break;
    }
    if (opened == nullptr)
    {
        error = undecodable;
        return nullptr;
    }
    watched.release(); // the reader owns its stream now
    decoder->reader.reset (opened);
    auto& reader = *decoder->reader;

    if (reader.numChannels < 1 || !(reader.sampleRate > 0.0) || reader.lengthInSamples < 0)
    {
        error = "the audio header is invalid";
        return nullptr;
    }
    // JUCE's WAV reader takes the channel count's 16 bits as a signed number, so 0xffff reads as
    // four billion channels; no file of music has more than a few hundred.
    if (reader.numChannels > (unsigned int) kMostChannels)
    {
        error = "the audio header is invalid (" + std::to_string (reader.numChannels) + " channels, more than "
                + std::to_string (kMostChannels) + ")";
        return nullptr;
    }
    if (!(reader.sampleRate >= kLowestRate && reader.sampleRate <= kHighestSampleRate))
    {
        error = "the audio header is invalid (a sample rate of " + rateText (reader.sampleRate) + " Hz, outside "
                + rateText (kLowestRate) + " to " + rateText (kHighestSampleRate) + " Hz)";
        return nullptr;
    }
    if (kind == Kind::vorbis && !end.complete && end.reason != kEndsEarly)
    {
        // The page's time was taken at a rate of 1: give it in seconds now that the rate is known.
        StreamBytes again (*decoder->watch);
        end = checkOggEnd (again, reader.sampleRate);
    }
    if (!end.complete)
    {
        error = end.reason == kEndsEarly ? "truncated: the file " + end.reason : "truncated: " + end.reason;
        return nullptr;
    }
    if (declaredSamples > reader.lengthInSamples)
    {
        error = std::string ("truncated: the file ") + kEndsEarly + " (" + std::to_string (declaredSamples)
                + " samples declared, " + std::to_string (reader.lengthInSamples) + " present)";
        return nullptr;
    }

    decoder->fileInfo = { kindName (kind), reader.sampleRate, (int) reader.numChannels,
                          (long long) reader.lengthInSamples };

    // JUCE's WAV and AIFF readers read each sample from its own bytes and give zeros for bytes
    // that are missing without saying so: the last sample the header declares is read first, so
    // that a cut file is refused before any time goes into it.
    decoder->readsInPlace = kind == Kind::wav || kind == Kind::aiff;
    if (decoder->readsInPlace && reader.lengthInSamples > 0)
    {
        float sample = 0.0f;
        float* one[] = { &sample };
        decoder->watch->shortRead = false;
        reader.read (one, 1, reader.lengthInSamples - 1, 1);
        if (decoder->watch->shortRead)
        {
            error = std::string ("truncated: the file ") + kEndsEarly + " (its header declares "
                    + std::to_string (reader.lengthInSamples) + " samples)";
            return nullptr;
        }
    }
    return decoder;
}

bool AudioFileDecoder::readNext (float* const* destination, int channels, int count, std::string& error)
{
    count = (int) std::min<long long> (count, fileInfo.samples - nextSample);
    if (count <= 0)
        return true;
    channels = juce::jlimit (1, 2, std::min (channels, fileInfo.channels));
    if (!reader->read (destination, channels, nextSample, count))
    {
        error = damagedAt ((double) nextSample / fileInfo.sampleRate);
        return false;
    }
    // The file can still shrink while it is read.
    if (readsInPlace && watch->shortRead)
    {
        error = std::string ("truncated: the file ") + kEndsEarly;
        return false;
    }
    nextSample += count;
    return true;
}

std::vector<std::string> AudioFileDecoder::extensions()
{
    std::vector<std::string> list{ "wav", "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "mp3" };
#if MERLOX_HAVE_OPUSFILE
    list.push_back ("opus");
#endif
    return list;
}

juce::String AudioFileDecoder::filePattern()
{
    juce::StringArray patterns;
    for (const auto& extension : extensions())
        patterns.add ("*." + juce::String (extension));
    return patterns.joinIntoString (";");
}

bool AudioFileDecoder::hasAudioFileExtension (const juce::File& file)
{
    for (const auto& extension : extensions())
        if (file.hasFileExtension (juce::String (extension)))
            return true;
    return false;
}

} // namespace merlox::files
