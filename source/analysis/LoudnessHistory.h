#pragma once

#include "StandardLoudnessMeter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace merlox
{

// One 100 ms step of the standard meter: momentary, short-term and integrated loudness (LUFS)
// and the step's highest true peak (dBTP); not finite where the meter shows "--".
struct LoudnessHistoryPoint
{
    float momentaryLufs, shortTermLufs, integratedLufs, truePeakDbtp;
};

// The standard meter's readings since its last reset, one per 100 ms step, the newest
// kCapacity of them (an hour). The audio thread owns it and writes through the meter's step
// listener; storage is allocated when it is built and never again. A reader on one other thread
// takes a copy with LoudnessHistoryCopy. Every slot is a set of atomics written and read
// relaxed: a slot that is overwritten while a reader copies it is caught by the count and
// generation that the reader checks after copying, and dropped.
class LoudnessHistory final : public StandardLoudnessMeter::StepListener
{
public:
    static constexpr int kCapacity = 36000; // 60 minutes at 100 ms
    static constexpr double kStepSeconds = 0.1;

    LoudnessHistory();

    // Audio thread (through the meter).
    void stepCompleted (const StandardLoudnessReading& reading) noexcept override;
    void meterReset() noexcept override;

private:
    friend class LoudnessHistoryCopy;
    struct Slot
    {
        std::atomic<float> momentary{ 0.0f }, shortTerm{ 0.0f }, integrated{ 0.0f }, truePeak{ 0.0f };
    };
    std::unique_ptr<Slot[]> slots;
    std::atomic<int64_t> written{ 0 };     // steps since the last reset
    std::atomic<uint32_t> generation{ 0 }; // resets so far
};

// The reader's copy of a history, on one thread (the message thread). Its storage is allocated
// once, when it is built.
class LoudnessHistoryCopy
{
public:
    LoudnessHistoryCopy();

    // Takes what was written since the last update; true when the copy changed. Cheap when
    // nothing was: a few atomic loads.
    bool update (const LoudnessHistory& history);

    int size() const noexcept { return count; }
    const LoudnessHistoryPoint& operator[] (int index) const noexcept;
    // The end of the point's step, in seconds of measured audio since the meter's reset.
    double secondsOf (int index) const noexcept;
    // The seconds since the reset that the copy covers up to (its newest step's end).
    double endSeconds() const noexcept;

private:
    std::vector<LoudnessHistoryPoint> ring;
    int64_t first = 0; // the step number of the oldest point held
    int count = 0;
    int64_t copiedUpTo = 0;
    uint32_t generation = 0;
    bool everUpdated = false;
};

} // namespace merlox
