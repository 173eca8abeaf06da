#pragma once

#include "TripleBuffer.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace merlox
{

// One reading of the standard loudness meter. Loudness in LUFS, range in LU, peaks in dBTP and
// dBFS. A figure that cannot be measured (silence, nothing gated in yet, before the first 100 ms)
// is not finite: readers show it as "--" or null, never as a number.
struct StandardLoudnessReading
{
    static constexpr double unmeasured = -std::numeric_limits<double>::infinity();

    double momentaryLufs = unmeasured;
    double shortTermLufs = unmeasured;
    double integratedLufs = unmeasured;
    double loudnessRangeLu = unmeasured;
    double momentaryMaxLufs = unmeasured;
    double shortTermMaxLufs = unmeasured;
    double truePeakMaxDbtp = unmeasured;
    double samplePeakMaxDbfs = unmeasured;
    // The highest true peak within the last complete 100 ms step (where overs are marked).
    double truePeakDbtp = unmeasured;
    // The highest true peak of the last 3 s (the short-term window's), in dBTP.
    double truePeakLast3sDbtp = unmeasured;
    // Peak-to-loudness ratios in LU: PLR, the highest true peak minus the integrated loudness;
    // PSR, the true peak of the last 3 s minus the short-term loudness.
    double plrLu = unmeasured;
    double psrLu = unmeasured;
    // The lowest PSR of the programme (its densest 3 s): over every short-term window from the
    // first full one on whose loudness is above the absolute gate (-70 LUFS).
    double psrMinLu = unmeasured;
    // The two ends of the loudness range: the 10th and 95th percentiles of the gated short-term
    // loudness, whose difference is loudnessRangeLu.
    double loudnessRangeLowLufs = unmeasured;
    double loudnessRangeHighLufs = unmeasured;
    // Audio measured since the last reset, in seconds.
    double measuredSeconds = 0.0;
};

// Loudness, loudness range and true peak as ITU-R BS.1770-4 and EBU Tech 3341/3342 define them,
// for a mono or stereo bus (left and right weighted 1.0). Momentary and short-term loudness (and
// their maxima) are refreshed every 10 ms; the integrated loudness gates 400 ms blocks taken every
// 100 ms. process() belongs to the audio thread
// and never allocates, locks or calls the system; it ends by publishing a reading that
// latestReading() hands to one other thread without either side waiting.
class StandardLoudnessMeter
{
public:
    StandardLoudnessMeter();
    ~StandardLoudnessMeter();
    StandardLoudnessMeter (const StandardLoudnessMeter&) = delete;
    StandardLoudnessMeter& operator= (const StandardLoudnessMeter&) = delete;

    // Allocates every buffer the meter will ever use and resets it. Not on the audio thread.
    void prepare (double sampleRate);

    // Forgets everything measured; audio thread (or before audio starts). Cheap when nothing was
    // measured since the last reset, so it may be called on every block of an idle bus.
    void reset() noexcept;

    // Any thread: the next process() starts with a reset.
    void requestReset() noexcept;

    // Audio thread: carries out a reset that requestReset() asked for, without measuring (a
    // meter held while the host is stopped still clears when its readout is clicked).
    void applyRequestedReset() noexcept;

    // Measures one block of the first one or two channels. Audio thread.
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    // The reading as of the last process() on the audio thread's side (for offline use).
    const StandardLoudnessReading& currentReading() const noexcept;

    // The newest published reading; one reader thread (the message thread).
    StandardLoudnessReading latestReading() noexcept;

    // Adds the programme that `other` measured to this meter's integrated loudness and loudness
    // range (as if it had been measured after this one's) and takes its maxima, so that several
    // files read as one album. Neither meter may be processing meanwhile; not for the audio thread.
    void addProgramme (const StandardLoudnessMeter& other);

    double getSampleRate() const noexcept;

    // Hears of every completed 100 ms step (with the reading as of its end) and of every reset,
    // on the thread that processes. It must not allocate, lock or call the system.
    struct StepListener
    {
        virtual ~StepListener() = default;
        virtual void stepCompleted (const StandardLoudnessReading& reading) noexcept = 0;
        virtual void meterReset() noexcept = 0;
    };
    // Before processing starts; nullptr for none. The listener must outlive the meter's use.
    void setStepListener (StepListener* listener) noexcept;

private:
    struct State;
    std::unique_ptr<State> state;
    TripleBuffer<StandardLoudnessReading> published;
    std::atomic<bool> resetRequested{ false };
    StepListener* stepListener = nullptr;
};

} // namespace merlox
