#include "TransportFollower.h"

#include <cmath>

namespace merlox
{

std::optional<TransportPosition> readTransport (juce::AudioPlayHead* playHead, double sampleRate) noexcept
{
    if (playHead == nullptr)
        return std::nullopt;
    const auto info = playHead->getPosition();
    if (!info.hasValue())
        return std::nullopt;

    double seconds = 0.0;
    if (const auto time = info->getTimeInSeconds())
        seconds = *time;
    else if (const auto samples = info->getTimeInSamples(); samples && sampleRate > 0.0 && std::isfinite (sampleRate))
        seconds = (double) *samples / sampleRate;
    else
        return std::nullopt;

    if (!std::isfinite (seconds) || seconds < 0.0)
        return std::nullopt;
    return TransportPosition{ info->getIsPlaying(), seconds };
}

TransportAction TransportFollower::next (const std::optional<TransportPosition>& position, TransportReset mode,
                                         double blockSeconds) noexcept
{
    // A block without a sane position is measured as if there were no play head, and changes
    // nothing the follower knows: a host's pre-roll plays positions before zero into a new pass,
    // whose first sane block must still be judged against where playback stopped, and a single
    // such block while playing is no stop and start.
    if (!position.has_value())
        return TransportAction::measure;

    if (!position->playing)
    {
        wasPlaying = false;
        return TransportAction::hold;
    }

    auto action = TransportAction::measure;
    if (!wasPlaying)
    {
        const bool earlier =
            stoppedAtSeconds.has_value() && position->seconds < *stoppedAtSeconds - kResumeToleranceSeconds;
        if (mode == TransportReset::atEveryStart || (mode == TransportReset::whenStartedEarlier && earlier))
            action = TransportAction::resetThenMeasure;
    }
    wasPlaying = true;
    const double length = std::isfinite (blockSeconds) && blockSeconds > 0.0 ? blockSeconds : 0.0;
    stoppedAtSeconds = position->seconds + length;
    return action;
}

void TransportFollower::forget() noexcept
{
    stoppedAtSeconds.reset();
}

} // namespace merlox
