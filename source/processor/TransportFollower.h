#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace merlox
{

// When the standard meters start again from nothing as the host's transport starts.
enum class TransportReset
{
    whenStartedEarlier = 0, // a start from before where playback stopped is a new pass (default)
    atEveryStart = 1,
    never = 2,
};

// The host's transport as one block sees it; nullopt when there is no play head or it reports
// nonsense.
struct TransportPosition
{
    bool playing = false;
    double seconds = 0.0; // the block's start on the timeline
};

// Reads the play head of a block: the time in seconds where the host gives one, else the time
// in samples over `sampleRate`. No play head, no position, a negative or non-finite time, or a
// time in samples with no usable rate gives nullopt: the meters then measure as if there were
// no play head. Audio thread; allocates nothing.
std::optional<TransportPosition> readTransport (juce::AudioPlayHead* playHead, double sampleRate) noexcept;

// What the meters do with a block.
enum class TransportAction
{
    measure,
    hold,             // the host is stopped: nothing is measured, the last readings stand
    resetThenMeasure, // a new pass starts with this block
};

// Follows the transport block by block on the audio thread: holds while the host is stopped and
// asks for a reset at a start as `TransportReset` says. Pure state, no allocation.
class TransportFollower
{
public:
    // A start counts as from where playback stopped when it is no more than this much earlier
    // (hosts may start a block early for pre-roll or report a rounded position).
    static constexpr double kResumeToleranceSeconds = 0.05;

    TransportAction next (const std::optional<TransportPosition>& position, TransportReset mode,
                          double blockSeconds) noexcept;

    // Forgets where playback stopped (the meters were reset some other way).
    void forget() noexcept;

private:
    bool wasPlaying = false;
    std::optional<double> stoppedAtSeconds; // the end of the last block played
};

} // namespace merlox
