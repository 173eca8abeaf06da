// The audio file decoder that merlox-analyze and the reference slots share, on real files of
// every format written for the test: whole files measure alike, cut ones are reported as cut,
// and odd or hostile files get a one-line reason.
#include "files/AudioFileWriters.h"

#include "files/AudioFileDecoder.h"
#include "files/FileMeasurement.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace merlox::files
{
namespace
{
using test::sineOf;
using test::writeAudioFile;

constexpr double kRate = 48000.0;
const char* const kFormats[] = { "wav", "aiff", "flac", "ogg", "mp3", "opus" };

class AudioFiles : public ::testing::Test
{
protected:
    juce::File write (const juce::String& name, int channels = 2, double rate = kRate, double seconds = 4.0)
    {
        auto file = folder.getFile().getChildFile (name);
        EXPECT_TRUE (writeAudioFile (file, channels, rate, (int) (seconds * rate), sineOf (997.0, rate, 0.1f))) << name;
        return file;
    }

    juce::File copyCut (const juce::File& source, const juce::String& name, juce::int64 keep)
    {
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        auto cut = folder.getFile().getChildFile (name);
        cut.replaceWithData (bytes.getData(),
                             (size_t) juce::jlimit<juce::int64> (0, (juce::int64) bytes.getSize(), keep));
        return cut;
    }

    static std::optional<FileMeasurement> measure (const juce::File& file, std::string& error)
    {
        return measureFile (file, {}, error);
    }

    juce::TemporaryFile folder;
    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

// Each format gives the length written and the loudness of the same sine in a WAV file (lossy
// codecs within a few tenths of a dB).
TEST_F (AudioFiles, EveryFormatMeasuresLikeTheWav)
{
    std::string error;
    const auto wav = measure (write ("sine.wav"), error);
    ASSERT_TRUE (wav.has_value()) << error;
    for (const char* format : kFormats)
    {
        const auto file = write (juce::String ("sine.") + format);
        const auto decoder = AudioFileDecoder::open (file, error);
        ASSERT_NE (decoder, nullptr) << format << ": " << error;
        EXPECT_EQ (decoder->info().sampleRate, kRate) << format;
        EXPECT_EQ (decoder->info().channels, 2) << format;
        EXPECT_NEAR ((double) decoder->info().samples, 4.0 * kRate, 1.0) << format;

        const auto m = measure (file, error);
        ASSERT_TRUE (m.has_value()) << format << ": " << error;
        EXPECT_NEAR (m->standard.integratedLufs, wav->standard.integratedLufs, 0.3) << format;
        EXPECT_NEAR (m->reading.stereoWidth, wav->reading.stereoWidth, 0.05) << format;
        EXPECT_EQ (m->name, file.getFileName().toStdString());
    }
}

// A cut compressed file is refused with its own reason before it is measured, never read with
// zeros for the missing part; so is a cut WAV or AIFF.
TEST_F (AudioFiles, CutFilesAreReportedAsCut)
{
    for (const char* format : kFormats)
    {
        const auto whole = write (juce::String ("whole.") + format, 2, kRate, 6.0);
        const auto size = whole.getSize();
        for (const auto keep : { size / 2, size * 97 / 100, size - 7 })
        {
            const auto cut = copyCut (whole, juce::String ("cut.") + format, keep);
            std::string error;
            const auto m = measure (cut, error);
            EXPECT_FALSE (m.has_value()) << format << " kept " << keep << " of " << size;
            const juce::String reason (error);
            EXPECT_TRUE (reason.startsWith ("truncated: ")
                         && (reason.contains ("ends before its declared length")
                             || reason.contains ("the stream is damaged at ")))
                << format << " kept " << keep << ": " << error;
        }
    }
}

// Where a cut inside the stream falls, in seconds.
TEST_F (AudioFiles, DamageIsPlacedInTime)
{
    for (const char* format : { "flac", "ogg", "opus" })
    {
        const auto whole = write (juce::String ("whole.") + format, 2, kRate, 10.0);
        std::string error;
        EXPECT_EQ (AudioFileDecoder::open (copyCut (whole, "cut", whole.getSize() / 2), error), nullptr);
        const auto at = juce::String (error).fromFirstOccurrenceOf ("damaged at ", false, false).getDoubleValue();
        EXPECT_NEAR (at, 5.0, 1.5) << format << ": " << error;
    }
}

// The format is read from the bytes, not the name; what holds no audio says so in one line.
TEST_F (AudioFiles, OddFilesGetAReason)
{
    const auto mp3 = write ("real.mp3");
    auto misnamed = folder.getFile().getChildFile ("misnamed.wav");
    mp3.copyFileTo (misnamed);
    auto empty = folder.getFile().getChildFile ("empty.flac");
    empty.create();
    auto text = folder.getFile().getChildFile ("notes.mp3");
    text.replaceWithText ("not audio at all\n");
    auto noise = folder.getFile().getChildFile ("noise.ogg");
    juce::MemoryBlock random (8192);
    juce::Random r (5);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) r.nextInt (256);
    noise.replaceWithData (random.getData(), random.getSize());

    // A named pipe that nobody writes to would block a reader for ever.
    const auto fifo = folder.getFile().getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The fuzzer's find: a PCM header whose channel count is 0xffff, which JUCE's WAV reader takes
    // for four billion channels.
    const auto manyChannels = folder.getFile().getChildFile ("65535 channels.wav");
    {
        const unsigned char bytes[] = { 0x52, 0x49, 0x46, 0x46, 0x64, 0x1f, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                                        0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0xff, 0xff,
                                        0xbf, 0xdf, 0x00, 0x00, 0x60, 0x80, 0x3e, 0x00, 0x00, 0x02, 0x00, 0x14,
                                        0x00, 0xff, 0xff, 0xff, 0xa8, 0x64, 0x61, 0x74, 0x61, 0x69, 0x40, 0x1f,
                                        0x00, 0x00, 0xba, 0x00, 0x70, 0xf9, 0xa5, 0x4f };
        manyChannels.replaceWithData (bytes, sizeof (bytes));
    }

    const struct
    {
        juce::File file;
        const char* reason; // empty: read
    } cases[] = {
        { misnamed, "" },
        { write ("mono 11025.wav", 1, 11025.0, 1.0), "" },
        { write ("six channels.flac", 6, 44100.0, 1.0), "" },
        { write ("96k.flac", 2, 96000.0, 1.0), "" },
        { write ("too slow.wav", 2, 4000.0, 1.0), "sample rate of 4000 Hz" },
        { empty, "not a decodable audio file" },
        { manyChannels, "the audio header is invalid" },
        { text, "not a decodable audio file" },
        { noise, "not a decodable audio file" },
        { folder.getFile(), "is a directory" },
        { folder.getFile().getChildFile ("gone.wav"), "no such file" },
        { juce::File ("/dev/zero"), "not a regular file" },
        { fifo, "not a regular file" },
    };
    for (const auto& c : cases)
    {
        std::string error;
        const auto m = measure (c.file, error);
        if (*c.reason == '\0')
            EXPECT_TRUE (m.has_value()) << c.file.getFileName() << ": " << error;
        else
            EXPECT_TRUE (!m.has_value() && juce::String (error).contains (c.reason))
                << c.file.getFileName() << ": " << error;
    }
}

// A measurement that is cancelled stops at the next block; progress runs up to 1.
TEST_F (AudioFiles, ProgressAndCancel)
{
    const auto file = write ("long.flac", 2, kRate, 8.0);
    std::atomic<bool> cancel{ false };
    MeasureOptions options;
    double last = 0.0;
    int calls = 0;
    options.cancel = &cancel;
    options.progress = [&] (double done)
    {
        EXPECT_GE (done, last);
        last = done;
        if (++calls == 20)
            cancel = true;
    };
    std::string error;
    EXPECT_FALSE (measureFile (file, options, error).has_value());
    EXPECT_EQ (error, kCancelled);
    EXPECT_EQ (calls, 20);

    cancel = false;
    calls = -1000000;
    last = 0.0;
    EXPECT_TRUE (measureFile (file, options, error).has_value()) << error;
    EXPECT_DOUBLE_EQ (last, 1.0);
}

} // namespace
} // namespace merlox::files
