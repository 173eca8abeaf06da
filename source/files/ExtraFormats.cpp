#include "ExtraFormats.h"

#include <vector>

#if MERLOX_HAVE_MPG123
    #include <mpg123.h>
#endif
#if MERLOX_HAVE_OPUSFILE
    #include <opusfile.h>
#endif

namespace merlox::files
{
#if MERLOX_HAVE_MPG123 || MERLOX_HAVE_OPUSFILE
namespace
{
// Deinterleaves `frames` frames of `channels` into the reader's float destinations (JUCE hands
// float readers their buffers as int pointers).
void spread (const float* interleaved, int channels, int frames, int* const* dest, int numDest, int offset)
{
    for (int c = 0; c < numDest; ++c)
    {
        if (dest[c] == nullptr)
            continue;
        auto* out = reinterpret_cast<float*> (dest[c]) + offset;
        const int from = std::min (c, channels - 1);
        for (int i = 0; i < frames; ++i)
            out[i] = interleaved[(size_t) i * (size_t) channels + (size_t) from];
    }
}

void zero (int* const* dest, int numDest, int offset, int count)
{
    for (int c = 0; c < numDest; ++c)
        if (dest[c] != nullptr)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (dest[c]) + offset, count);
}
} // namespace
#endif

#if MERLOX_HAVE_MPG123
namespace
{
class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    explicit Mpg123Reader (juce::InputStream* stream)
        : juce::AudioFormatReader (stream, "MP3 file")
    {
    }

    ~Mpg123Reader() override
    {
        if (handle != nullptr)
            mpg123_delete (handle);
    }

    bool open (long long& declaredSamples)
    {
        int error = MPG123_OK;
        handle = mpg123_new (nullptr, &error);
        if (handle == nullptr)
            return false;
        // Quiet, gapless (the encoder's delay and padding left out, as the LAME tag says), no
        // network or file access of its own, and a bounded search for the first frame.
        mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0);
        mpg123_param (handle, MPG123_RESYNC_LIMIT, 64 * 1024, 0.0);
        mpg123_format_none (handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates (&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle (handle, &Mpg123Reader::readBytes, &Mpg123Reader::seekBytes, nullptr)
                != MPG123_OK
            || mpg123_open_handle (handle, this) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || channels < 1)
            return false;

        // A Xing or Info header makes the length known before the scan: what the file declares.
        long accurate = 0;
        double unused = 0.0;
        declaredSamples = 0;
        if (mpg123_getstate (handle, MPG123_ACCURATE, &accurate, &unused) == MPG123_OK && accurate != 0)
            declaredSamples = std::max<off_t> (0, mpg123_length (handle));
        if (mpg123_scan (handle) != MPG123_OK)
            return false;
        const off_t length = mpg123_length (handle);
        if (length <= 0)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        return true;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        if (start != position)
        {
            if (mpg123_seek (handle, (off_t) start, SEEK_SET) < 0)
            {
                zero (dest, numDest, offset, numSamples);
                return false;
            }
            position = start;
        }
        const int channels = (int) numChannels;
        while (numSamples > 0)
        {
            const int frames = std::min (numSamples, 4096);
            buffer.resize ((size_t) frames * (size_t) channels);
            size_t done = 0;
            const int result = mpg123_read (handle, buffer.data(), buffer.size() * sizeof (float), &done);
            const int got = (int) (done / (sizeof (float) * (size_t) channels));
            spread (buffer.data(), channels, got, dest, numDest, offset);
            offset += got;
            numSamples -= got;
            position += got;
            if (got == 0 || (result != MPG123_OK && result != MPG123_DONE && result != MPG123_NEW_FORMAT))
            {
                if (numSamples > 0)
                    zero (dest, numDest, offset, numSamples);
                return numSamples <= 0;
            }
        }
        return true;
    }

private:
    static ssize_t readBytes (void* self, void* destination, size_t bytes)
    {
        auto* stream = static_cast<Mpg123Reader*> (self)->input;
        const int got = stream->read (destination, (int) std::min<size_t> (bytes, 1u << 30));
        return got < 0 ? -1 : got;
    }

    static off_t seekBytes (void* self, off_t offset, int whence)
    {
        auto* stream = static_cast<Mpg123Reader*> (self)->input;
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += stream->getPosition();
        else if (whence == SEEK_END)
            target += stream->getTotalLength();
        if (target < 0 || !stream->setPosition (target))
            return -1;
        return (off_t) stream->getPosition();
    }

    mpg123_handle* handle = nullptr;
    juce::int64 position = 0;
    std::vector<float> buffer;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> openMpg123 (juce::InputStream* stream, long long& declaredSamples)
{
    auto reader = std::make_unique<Mpg123Reader> (stream);
    if (!reader->open (declaredSamples))
    {
        reader->input = nullptr; // the stream stays the caller's
        return nullptr;
    }
    return reader;
}
#endif

#if MERLOX_HAVE_OPUSFILE
namespace
{
class OpusReader final : public juce::AudioFormatReader
{
public:
    explicit OpusReader (juce::InputStream* stream)
        : juce::AudioFormatReader (stream, "Ogg Opus file")
    {
    }

    ~OpusReader() override
    {
        if (file != nullptr)
            op_free (file);
    }

    bool open()
    {
        const OpusFileCallbacks callbacks{ &OpusReader::readBytes, &OpusReader::seekBytes, &OpusReader::tellBytes,
                                           nullptr };
        int error = 0;
        file = op_open_callbacks (this, &callbacks, nullptr, 0, &error);
        if (file == nullptr || !op_seekable (file))
            return false;
        const int channels = op_channel_count (file, -1);
        const auto total = op_pcm_total (file, -1);
        if (channels < 1 || total <= 0)
            return false;
        sampleRate = 48000.0;
        numChannels = (unsigned int) channels;
        lengthInSamples = total;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        return true;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        if (start != position)
        {
            if (op_pcm_seek (file, start) != 0)
            {
                zero (dest, numDest, offset, numSamples);
                return false;
            }
            position = start;
        }
        const int channels = (int) numChannels;
        while (numSamples > 0)
        {
            const int frames = std::min (numSamples, 5760);
            buffer.resize ((size_t) frames * (size_t) channels);
            int link = 0;
            const int got = op_read_float (file, buffer.data(), (int) buffer.size(), &link);
            // A chained stream whose link has another channel count is read no further.
            if (got <= 0 || op_channel_count (file, link) != channels)
            {
                zero (dest, numDest, offset, numSamples);
                return false;
            }
            spread (buffer.data(), channels, got, dest, numDest, offset);
            offset += got;
            numSamples -= got;
            position += got;
        }
        return true;
    }

private:
    static int readBytes (void* self, unsigned char* destination, int bytes)
    {
        const int got = static_cast<OpusReader*> (self)->input->read (destination, bytes);
        return got < 0 ? -1 : got;
    }

    static int seekBytes (void* self, opus_int64 offset, int whence)
    {
        auto* stream = static_cast<OpusReader*> (self)->input;
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += stream->getPosition();
        else if (whence == SEEK_END)
            target += stream->getTotalLength();
        return target >= 0 && stream->setPosition (target) ? 0 : -1;
    }

    static opus_int64 tellBytes (void* self) { return static_cast<OpusReader*> (self)->input->getPosition(); }

    OggOpusFile* file = nullptr;
    juce::int64 position = 0;
    std::vector<float> buffer;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> openOpus (juce::InputStream* stream)
{
    auto reader = std::make_unique<OpusReader> (stream);
    if (!reader->open())
    {
        reader->input = nullptr;
        return nullptr;
    }
    return reader;
}
#endif

} // namespace merlox::files
