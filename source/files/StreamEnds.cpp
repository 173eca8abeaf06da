#include "StreamEnds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace merlox::files
{
namespace
{
// The tail read for the checks is bounded whatever a header claims.
constexpr long long kMaxTailBytes = 16LL << 20;
// An Ogg page holds at most 27 + 255 + 255 * 255 bytes; two of them cover the last whole page.
constexpr long long kOggTailBytes = 2 * (27 + 255 + 255 * 255);
// FLAC frames whose CRC-16 is tried against the end of the file, newest first.
constexpr int kMaxFrameCandidates = 16;

std::vector<uint8_t> readTail (ByteSource& bytes, long long from, long long to)
{
    std::vector<uint8_t> tail;
    if (to <= from)
        return tail;
    tail.resize ((size_t) (to - from));
    tail.resize (bytes.readAt (from, tail.data(), tail.size()));
    return tail;
}

uint32_t bigEndian (const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A FLAC frame header at `p` (with `available` bytes): its first sample and block size.
struct FrameHeader
{
    long long firstSample = 0;
    int blockSize = 0;
};

std::optional<FrameHeader> parseFrameHeader (const uint8_t* p, size_t available, const FlacStreamInfo& info)
{
    if (available < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return std::nullopt;
    const bool variableBlocks = (p[1] & 1) != 0;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 15;
    const int channelCode = p[3] >> 4, sizeCode = (p[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || (p[3] & 1) != 0)
        return std::nullopt;
    const int channels = channelCode < 8 ? channelCode + 1 : 2;
    if (info.channels > 0 && channels != info.channels)
        return std::nullopt;

    // The frame or sample number, coded like UTF-8 in up to seven bytes.
    size_t at = 4;
    uint64_t number = p[at];
    int extra = 0;
    if ((number & 0x80) == 0)
        extra = 0;
    else if ((number & 0xE0) == 0xC0)
        extra = 1, number &= 0x1F;
    else if ((number & 0xF0) == 0xE0)
        extra = 2, number &= 0x0F;
    else if ((number & 0xF8) == 0xF0)
        extra = 3, number &= 0x07;
    else if ((number & 0xFC) == 0xF8)
        extra = 4, number &= 0x03;
    else if ((number & 0xFE) == 0xFC)
        extra = 5, number &= 0x01;
    else if (number == 0xFE)
        extra = 6, number = 0;
    else
        return std::nullopt;
    ++at;
    for (int i = 0; i < extra; ++i, ++at)
    {
        if (at >= available || (p[at] & 0xC0) != 0x80)
            return std::nullopt;
        number = (number << 6) | (p[at] & 0x3F);
    }

    int blockSize = 0;
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576 << (blockCode - 2);
    else if (blockCode == 6 || blockCode == 7)
    {
        const int bytes = blockCode == 6 ? 1 : 2;
        if (at + (size_t) bytes > available)
            return std::nullopt;
        blockSize = (int) bigEndian (p + at, bytes) + 1;
        at += (size_t) bytes;
    }
    else
        blockSize = 256 << (blockCode - 8);

    if (rateCode >= 12)
        at += rateCode == 12 ? 1 : 2;
    if (at >= available || flacCrc8 (p, at) != p[at])
        return std::nullopt;

    FrameHeader header;
    header.blockSize = blockSize;
    if (variableBlocks)
        header.firstSample = (long long) number;
    else
    {
        if (number > (1ULL << 31))
            return std::nullopt;
        header.firstSample = (long long) number * std::max (info.maxBlockSize, 1);
    }
    return header;
}

template <typename Table>
constexpr Table makeTable (uint32_t polynomial, int width)
{
    Table table{};
    const uint32_t top = 1u << (width - 1);
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t crc = i << (width - 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & top) ? ((crc << 1) ^ polynomial) : (crc << 1);
        table[i] = (typename Table::value_type) (crc & mask);
    }
    return table;
}

constexpr auto kCrc8 = makeTable<std::array<uint8_t, 256>> (0x07, 8);
constexpr auto kCrc16 = makeTable<std::array<uint16_t, 256>> (0x8005, 16);
constexpr auto kCrc32 = makeTable<std::array<uint32_t, 256>> (0x04C11DB7u, 32);
} // namespace

uint8_t flacCrc8 (const uint8_t* data, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = kCrc8[crc ^ data[i]];
    return crc;
}

uint16_t flacCrc16 (const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (uint16_t) ((crc << 8) ^ kCrc16[(crc >> 8) ^ data[i]]);
    return crc;
}

uint32_t oggCrc (const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ kCrc32[((crc >> 24) & 0xFF) ^ data[i]];
    return crc;
}

std::string damagedAt (double seconds)
{
    char text[64];
    std::snprintf (text, sizeof (text), "the stream is damaged at %.1f s",
                   std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0);
    return text;
}

std::optional<FlacStreamInfo> readFlacStreamInfo (ByteSource& bytes)
{
    const long long size = bytes.size();
    long long at = 0;
    uint8_t head[10];
    // An ID3v2 tag in front of the stream, as some taggers write.
    if (bytes.readAt (0, head, 10) == 10 && std::memcmp (head, "ID3", 3) == 0)
    {
        if (((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
            return std::nullopt;
        at = 10 + (((long long) head[6] << 21) | ((long long) head[7] << 14) | (head[8] << 7) | head[9]);
        if ((head[5] & 0x10) != 0)
            at += 10;
    }
    if (bytes.readAt (at, head, 4) != 4 || std::memcmp (head, "fLaC", 4) != 0)
        return std::nullopt;
    at += 4;

    FlacStreamInfo info;
    bool haveStreamInfo = false;
    for (int block = 0; block < 100000; ++block)
    {
        uint8_t header[4];
        if (bytes.readAt (at, header, 4) != 4)
            return std::nullopt;
        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7F;
        const long long length = bigEndian (header + 1, 3);
        if (type == 0)
        {
            uint8_t s[34];
            if (length < 34 || bytes.readAt (at + 4, s, 34) != 34)
                return std::nullopt;
            info.minBlockSize = (int) bigEndian (s, 2);
            info.maxBlockSize = (int) bigEndian (s + 2, 2);
            info.maxFrameBytes = bigEndian (s + 7, 3);
            info.sampleRate = (int) (bigEndian (s + 10, 3) >> 4);
            info.channels = ((s[12] >> 1) & 7) + 1;
            info.totalSamples = ((long long) (s[13] & 0x0F) << 32) | bigEndian (s + 14, 4);
            haveStreamInfo = true;
        }
        at += 4 + length;
        if (at > size)
            return std::nullopt;
        if (last)
        {
            if (!haveStreamInfo)
                return std::nullopt;
            info.firstFrameOffset = at;
            return info;
        }
    }
    return std::nullopt;
}

StreamEnd checkFlacEnd (ByteSource& bytes, const FlacStreamInfo& info)
{
    long long end = bytes.size();
    uint8_t tag[3];
    if (end - 128 >= info.firstFrameOffset && bytes.readAt (end - 128, tag, 3) == 3 && std::memcmp (tag, "TAG", 3) == 0)
        end -= 128;
    if (end <= info.firstFrameOffset)
        return { info.totalSamples == 0, kEndsEarly };

    const long long window = std::clamp<long long> (info.maxFrameBytes > 0 ? 2 * info.maxFrameBytes + 64 : (1LL << 20),
                                                    64LL << 10, kMaxTailBytes);
    const long long from = std::max (info.firstFrameOffset, end - window);
    const auto tail = readTail (bytes, from, end);
    if (tail.size() < 8)
        return { false, kEndsEarly };

    const double rate = info.sampleRate > 0 ? info.sampleRate : 1.0;
    std::optional<FrameHeader> newestHeader;
    int tried = 0;
    for (size_t i = tail.size() - 2; i-- > 0 && tried < kMaxFrameCandidates;)
    {
        const auto header = parseFrameHeader (tail.data() + i, tail.size() - i, info);
        if (!header)
            continue;
        if (info.totalSamples > 0 && header->firstSample >= info.totalSamples)
            continue;
        ++tried;
        if (!newestHeader)
            newestHeader = header;
        const size_t body = tail.size() - 2 - i;
        if (flacCrc16 (tail.data() + i, body) == (uint16_t) bigEndian (tail.data() + tail.size() - 2, 2))
        {
            // This frame ends the file whole.
            const long long lastSample = header->firstSample + header->blockSize;
            if (info.totalSamples > 0 && lastSample < info.totalSamples)
                return { false, kEndsEarly };
            return {};
        }
    }
    // No frame ends the file with its checksum: the file was cut (or damaged) inside its last frame.
    if (newestHeader)
        return { false, damagedAt ((double) newestHeader->firstSample / rate) };
    return { false, kEndsEarly };
}

StreamEnd checkOggEnd (ByteSource& bytes, double granuleRate)
{
    const long long end = bytes.size();
    const auto tail = readTail (bytes, std::max (0LL, end - kOggTailBytes), end);
    const double rate = granuleRate > 0.0 ? granuleRate : 1.0;

    // Each complete page in the tail, the newest one kept.
    struct Page
    {
        size_t start = 0, end = 0;
        bool endOfStream = false;
        int64_t granule = -1;
    };
    std::optional<Page> newest;
    for (size_t i = 0; i + 27 <= tail.size(); ++i)
    {
        const uint8_t* p = tail.data() + i;
        if (std::memcmp (p, "OggS", 4) != 0 || p[4] != 0)
            continue;
        const size_t segments = p[26];
        if (i + 27 + segments > tail.size())
            continue;
        size_t bodyBytes = 0;
        for (size_t s = 0; s < segments; ++s)
            bodyBytes += p[27 + s];
        const size_t pageBytes = 27 + segments + bodyBytes;
        if (i + pageBytes > tail.size())
            continue;
        std::vector<uint8_t> page (p, p + pageBytes);
        const uint32_t stored = (uint32_t) page[22] | ((uint32_t) page[23] << 8) | ((uint32_t) page[24] << 16)
                                | ((uint32_t) page[25] << 24);
        std::memset (page.data() + 22, 0, 4);
        if (oggCrc (page.data(), page.size()) != stored)
            continue;
        int64_t granule = 0;
        for (int b = 7; b >= 0; --b)
            granule = (int64_t) (((uint64_t) granule << 8) | p[6 + b]);
        if (!newest || i + pageBytes > newest->end)
            newest = Page{ i, i + pageBytes, (p[5] & 4) != 0, granule };
        i += pageBytes - 1;
    }

    if (!newest)
        return { false, kEndsEarly };
    if (newest->end != tail.size())
        return { false, damagedAt (newest->granule >= 0 ? (double) newest->granule / rate : 0.0) };
    if (!newest->endOfStream)
        return { false, kEndsEarly };
    return {};
}

StreamEnd checkMpegEnd (ByteSource& bytes)
{
    long long end = bytes.size();
    uint8_t head[10];
    long long at = 0;
    if (bytes.readAt (0, head, 10) == 10 && std::memcmp (head, "ID3", 3) == 0)
        at = 10
             + (((long long) (head[6] & 0x7F) << 21) | ((long long) (head[7] & 0x7F) << 14) | ((head[8] & 0x7F) << 7)
                | (head[9] & 0x7F));
    uint8_t tag[3];
    if (end - 128 > at && bytes.readAt (end - 128, tag, 3) == 3 && std::memcmp (tag, "TAG", 3) == 0)
        end -= 128;

    static constexpr int bitrates[2][3][16] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } }
    };
    static constexpr int rates[4][3] = {
        { 11025, 12000, 8000 }, { 0, 0, 0 }, { 22050, 24000, 16000 }, { 44100, 48000, 32000 }
    };

    long long samples = 0;
    int rate = 0;
    bool first = true;
    while (at + 4 <= end)
    {
        uint8_t h[4];
        if (bytes.readAt (at, h, 4) != 4)
            return {};
        const int version = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
        const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layerBits == 0 || bitrateIndex == 0
            || bitrateIndex == 15 || rateIndex == 3)
        {
            // Not a frame: before the first one this is no stream to judge; after it, tags or
            // junk that the decoder skips.
            return {};
        }
        const int layer = 4 - layerBits; // 1, 2 or 3
        const bool mpeg1 = version == 3;
        const int kbps = bitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
        rate = rates[version][rateIndex];
        long long frameBytes = 0;
        int frameSamples = 0;
        if (layer == 1)
        {
            frameBytes = (12LL * kbps * 1000 / rate + padding) * 4;
            frameSamples = 384;
        }
        else
        {
            const int factor = (layer == 3 && !mpeg1) ? 72 : 144;
            frameBytes = (long long) factor * kbps * 1000 / rate + padding;
            frameSamples = (layer == 3 && !mpeg1) ? 576 : 1152;
        }
        if (frameBytes < 4)
            return {};
        if (at + frameBytes > end)
            return { false, damagedAt ((double) samples / rate) };
        at += frameBytes;
        samples += frameSamples;
        first = false;
    }
    (void) first;
    return {};
}

} // namespace merlox::files
