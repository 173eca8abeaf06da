#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace merlox::files
{

// Whether a compressed file ends where its stream says it ends. A decoder runs out of input at
// a cut without a word and its reader gives zeros in place of the missing audio, so the end of
// the stream is checked from its own framing before anything is measured.
struct StreamEnd
{
    bool complete = true;
    std::string reason; // when not complete: "ends before its declared length" or "the stream is damaged at N s"
};

// What the start of a FLAC stream declares (its STREAMINFO block) and where its first frame is.
struct FlacStreamInfo
{
    int minBlockSize = 0, maxBlockSize = 0;
    long long maxFrameBytes = 0; // 0: not known
    int sampleRate = 0, channels = 0;
    long long totalSamples = 0; // 0: not known
    long long firstFrameOffset = 0;
};

// Random access to a file's bytes, so that the checks run alike on files, memory and fuzz input.
struct ByteSource
{
    virtual ~ByteSource() = default;
    virtual long long size() = 0;
    // Reads up to `count` bytes at `offset`; the count read.
    virtual size_t readAt (long long offset, void* destination, size_t count) = 0;
};

std::optional<FlacStreamInfo> readFlacStreamInfo (ByteSource& bytes);

// The last frame of a complete FLAC stream ends the file (an ID3v1 tag aside) with a good CRC
// and at the last sample the stream declares.
StreamEnd checkFlacEnd (ByteSource& bytes, const FlacStreamInfo& info);

// The last page of a complete Ogg stream (Vorbis, Opus) ends the file with a good CRC and marks
// the end of its stream. `granuleRate` turns a page's granule position into seconds (the sample
// rate for Vorbis, 48 kHz for Opus).
StreamEnd checkOggEnd (ByteSource& bytes, double granuleRate);

// The frames of an MPEG audio stream (MP3), walked from the first to the last by their headers:
// the last one must end within the file (its tags aside). A walk that meets anything but a frame
// header, or a free-format stream, says nothing about the end and passes.
StreamEnd checkMpegEnd (ByteSource& bytes);

// "the stream is damaged at 12.3 s"
std::string damagedAt (double seconds);
inline constexpr const char* kEndsEarly = "ends before its declared length";

uint8_t flacCrc8 (const uint8_t* data, size_t size);
uint16_t flacCrc16 (const uint8_t* data, size_t size);
uint32_t oggCrc (const uint8_t* data, size_t size);

} // namespace merlox::files
