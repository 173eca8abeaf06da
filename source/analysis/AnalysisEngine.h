#pragma once

#include "Biquad.h"
#include "BlockMetrics.h"
#include "HaloState.h"
#include "LoudnessWindow.h"
#include "TripleBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace merlox
{

// Everything a snapshot needs from the engine, handed from the audio thread to the
// message thread as one value.
struct EngineReading
{
    BlockMetrics smoothed;
    CandleRing savedSessions{};
    CandleRing minuteCandles{};
    int32_t savedSessionWriteIndex = 0;
    int32_t minuteWriteIndex = 0;
    int32_t savedSessionCount = 0;
    int32_t minuteCandleCount = 0;
};

// Measures one stereo (or mono) bus block by block. pushAudioBlock() and resetMeasurements()
// belong to the audio thread; snapshot() belongs to the message thread. Each block ends by
// publishing an EngineReading through a triple buffer, so the two threads never wait for each
// other and a snapshot never mixes two blocks.
class AnalysisEngine
{
public:
    static constexpr int kShortTermHistorySize = 64;

    AnalysisEngine();

    void prepare (double newSampleRate);
    void resetMeasurements() noexcept;
    void pushAudioBlock (const juce::AudioBuffer<float>& block) noexcept;

    // Message thread only: the newest published reading, scored.
    HaloState snapshot() const;

    // How many readings the engine has published, wrapping around: while it stays the same, a
    // snapshot scores the same reading as the one before. Any thread.
    uint32_t publishedReadings() const noexcept { return published.load (std::memory_order_acquire); }

    // Publishes the current state for snapshot(); call after changing the saved sessions
    // while no block is being processed.
    void publishReading() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    BlockMetrics latest;
    BlockMetrics smoothed;
    SessionCandle sessionCandle;
    CandleRing savedSessions{};
    CandleRing minuteCandles{};
    int32_t savedSessionWriteIndex = 0;
    int32_t minuteWriteIndex = 0;
    int32_t savedSessionCount = 0;
    int32_t minuteCandleCount = 0;

    // Where the waveform's slots lie in a block of `blockSize` samples.
    struct WaveformSlotLayout
    {
        int blockSize = 0;
        // The first sample of each slot, and the end of the last.
        std::array<int, kWaveformSlots + 1> starts{};
        // A slot holds floor(blockSize / 96) samples or one more: the reciprocals of the two
        // counts, so that a slot's mean is a multiplication.
        int shortRun = 0;
        std::array<double, 2> reciprocals{};
        // In a block of at most 96 samples each slot holds one sample or none: that sample,
        // or the block size for an empty slot.
        std::array<uint8_t, kWaveformSlots> sampleOfSlot{};

        bool oneSampleOrNonePerSlot() const noexcept { return blockSize <= (int) kWaveformSlots; }
    };

private:
    struct OnePoleHighPass
    {
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };

    struct WindowTotals
    {
        double energy = 0.0;
        double samples = 0.0;
    };

    struct BlockLoudness
    {
        float blockLufs, momentaryLufs, shortTermLufs, integratedLufs, lra;
    };

    void designFilters() noexcept;
    void clearFilterStates() noexcept;
    bool filterStatesAreFinite() const noexcept;
    BlockLoudness measureBlockLoudness (double energy, double samples) noexcept;
    float loudnessRange() const noexcept;
    void smoothInto (const BlockMetrics& block) noexcept;
    void advanceCandles (int numSamples, bool blockIsFinite) noexcept;

    double sampleRate = 44100.0;
    float smoothing = 0.965f;
    float highPassCoefficient = 0.0f;
    double minuteSampleCount = 0.0;
    double integratedEnergy = 0.0;
    double integratedSamples = 0.0;
    WindowTotals momentaryTotals, shortTermTotals;
    float previousLeft = 0.0f;
    float previousRight = 0.0f;
    OnePoleHighPass highPassLeft, highPassRight;
    Biquad kHighPassLeft, kHighPassRight, kShelfLeft, kShelfRight;
    LoudnessWindow momentaryWindow, shortTermWindow;
    std::array<float, kShortTermHistorySize> shortTermHistory{};
    int32_t shortTermHistoryIndex = 0;
    int32_t shortTermHistoryCount = 0;
    // The values of shortTermHistory in ascending order, so the range needs no sort per block.
    std::array<float, kShortTermHistorySize> sortedShortTermHistory{};

    // Hosts keep their block size: the slots' layout is worked out again only when it changes.
    WaveformSlotLayout waveformSlots;

    mutable TripleBuffer<EngineReading> readings;
    std::atomic<uint32_t> published{ 0 };
};

} // namespace merlox
