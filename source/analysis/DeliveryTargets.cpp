#include "DeliveryTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace merlox
{
namespace
{
// Each row's figures and where they come from. Services that publish no tolerance get 0 (the
// readiness window applies); those that publish nothing on raising quiet masters are taken as
// turning down only.
const std::array<DeliveryTarget, 10> kTargets{ {
    // No target: the window and the reports show the meter alone.
    { kNoTargetId, "None", 0.0, 0.0, 0.0, false },
    // Spotify for Artists, "Loudness normalization": -14 LUFS integrated; masters louder than
    // that are turned down, quieter ones turned up while the true peak stays under -1 dBTP.
    { "spotify", "Spotify", -14.0, 0.0, -1.0, true },
    // Apple, "Apple Digital Masters" and Sound Check: -16 LUFS, true peak at most -1 dBTP;
    // Sound Check turns quiet tracks up as far as their peaks allow.
    { "apple-music", "Apple Music", -16.0, 0.0, -1.0, true },
    // YouTube Help, audio normalization: -14 LUFS, turned down only; -1 dBTP as the common
    // ceiling for its lossy encodings.
    { "youtube", "YouTube", -14.0, 0.0, -1.0, false },
    // Amazon Music for Artists, "Loudness normalization": -14 LUFS, true peak -2 dBTP.
    { "amazon-music", "Amazon Music", -14.0, 0.0, -2.0, false },
    // TIDAL support, loudness normalization: -14 LUFS, true peak -1 dBTP.
    { "tidal", "Tidal", -14.0, 0.0, -1.0, false },
    // Deezer support, loudness normalization: -15 LUFS, true peak -1 dBTP.
    { "deezer", "Deezer", -15.0, 0.0, -1.0, false },
    // EBU R 128 (2023): programme loudness -23 LUFS within +-0.5 LU (live +-1 LU), maximum true
    // peak -1 dBTP.
    { "ebu-r128", "EBU R 128", -23.0, 0.5, -1.0, false },
    // ATSC A/85 (2013): dialogue-anchored -24 LKFS within +-2 dB, true peak -2 dBTP.
    { "atsc-a85", "ATSC A/85", -24.0, 2.0, -2.0, false },
    // Apple Podcasts, "Audio requirements": -16 LKFS, true peak at most -1 dBTP.
    { "podcast", "Podcast (Apple)", -16.0, 0.0, -1.0, false },
} };

// Figures are compared and shown at one decimal: a gain that shows as 0.0 is no gain.
double roundedToTenth (double value) noexcept
{
    return std::round (value * 10.0) / 10.0;
}

std::string withOneDecimal (const char* pattern, double value)
{
    char buffer[96];
    std::snprintf (buffer, sizeof (buffer), pattern, value);
    return buffer;
}

bool sameIgnoringCase (std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(),
                          [] (char x, char y)
                          {
                              const auto lower = [] (char c)
                              { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
                              return lower (x) == lower (y);
                          });
}
} // namespace

const std::array<DeliveryTarget, 10>& deliveryTargets()
{
    return kTargets;
}

const DeliveryTarget* findDeliveryTarget (std::string_view idOrName)
{
    for (const auto& target : kTargets)
        if (sameIgnoringCase (idOrName, target.id) || sameIgnoringCase (idOrName, target.name))
            return &target;
    return nullptr;
}

std::string deliveryTargetIds()
{
    std::string ids;
    for (const auto& target : kTargets)
        ids += (ids.empty() ? "" : ", ") + std::string (target.id);
    return ids;
}

std::optional<TargetAssessment> assessTarget (const DeliveryTarget& target, double integratedLufs,
                                              double truePeakDbtp) noexcept
{
    if (std::string_view (target.id) == kNoTargetId || !std::isfinite (integratedLufs) || !std::isfinite (truePeakDbtp))
        return std::nullopt;

    TargetAssessment a;
    a.gainDb = target.integratedLufs - integratedLufs;
    const double gain = roundedToTenth (a.gainDb);
    const double peakRoom = target.truePeakCeilingDbtp - truePeakDbtp;
    if (gain == 0.0)
        a.action = ServiceAction::leave;
    else if (gain < 0.0)
        a.action = ServiceAction::turnDown;
    else if (!target.raisesQuietMasters)
        a.action = ServiceAction::leaveQuiet;
    else if (roundedToTenth (peakRoom) <= 0.0)
        a.action = ServiceAction::leaveForPeak;
    else
        a.action = peakRoom < a.gainDb ? ServiceAction::turnUpLimited : ServiceAction::turnUp;

    switch (a.action)
    {
    case ServiceAction::turnDown:
    case ServiceAction::turnUp:
        a.serviceGainDb = a.gainDb;
        break;
    case ServiceAction::turnUpLimited:
        a.serviceGainDb = peakRoom;
        break;
    default:
        a.serviceGainDb = 0.0;
        break;
    }
    a.headroomDb = peakRoom - a.serviceGainDb;

    const double window = target.toleranceLu > 0.0 ? target.toleranceLu : kReadyWindowLu;
    if (gain < -window)
        a.verdict = TargetVerdict::tooLoud;
    else if (gain > window)
        a.verdict = TargetVerdict::tooQuiet;
    // Unrounded: a peak that reads -1.0 at one decimal but lies above a -1 dBTP ceiling is over.
    else if (truePeakDbtp > target.truePeakCeilingDbtp)
        a.verdict = TargetVerdict::truePeakOverCeiling;
    else
        a.verdict = TargetVerdict::ready;
    a.offByLu = std::abs (a.gainDb);
    return a;
}

std::string verdictText (const TargetAssessment& a)
{
    switch (a.verdict)
    {
    case TargetVerdict::ready:
        return "ready";
    case TargetVerdict::tooLoud:
        return withOneDecimal ("too loud by %.1f LU", a.offByLu);
    case TargetVerdict::tooQuiet:
        return withOneDecimal ("too quiet by %.1f LU", a.offByLu);
    case TargetVerdict::truePeakOverCeiling:
        return "true peak over the ceiling";
    }
    return {};
}

std::string serviceActionText (const TargetAssessment& a)
{
    switch (a.action)
    {
    case ServiceAction::leave:
        return "leaves it";
    case ServiceAction::turnDown:
        return withOneDecimal ("turns it down by %.1f dB", -a.serviceGainDb);
    case ServiceAction::turnUp:
        return withOneDecimal ("turns it up by %.1f dB", a.serviceGainDb);
    case ServiceAction::turnUpLimited:
        return withOneDecimal ("turns it up by %.1f dB (as far as the true peak allows)", a.serviceGainDb);
    case ServiceAction::leaveForPeak:
        return "leaves it (the true peak would pass the ceiling)";
    case ServiceAction::leaveQuiet:
        return "leaves it (does not turn quiet masters up)";
    }
    return {};
}

const char* serviceActionId (ServiceAction action) noexcept
{
    switch (action)
    {
    case ServiceAction::leave:
        return "leave";
    case ServiceAction::turnDown:
        return "turn_down";
    case ServiceAction::turnUp:
        return "turn_up";
    case ServiceAction::turnUpLimited:
        return "turn_up_limited";
    case ServiceAction::leaveForPeak:
        return "leave_true_peak";
    case ServiceAction::leaveQuiet:
        return "leave_quiet";
    }
    return "leave";
}

} // namespace merlox
