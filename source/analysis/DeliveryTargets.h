#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace merlox
{

// Where a master is going: a streaming service's loudness normalisation or a broadcast
// recommendation. Loudness in LUFS (LKFS for ATSC, the same scale), ceilings in dBTP.
struct DeliveryTarget
{
    const char* id;   // as the command line, the host state and the settings file name it
    const char* name; // as the window and the reports show it
    double integratedLufs;
    // The tolerance the recommendation gives around its target, in LU; 0 where it gives none,
    // and the readiness window (kReadyWindowLu) applies instead.
    double toleranceLu;
    double truePeakCeilingDbtp;
    // Whether the service turns masters quieter than the target up (only as far as the true
    // peak stays under the ceiling); every service turns louder masters down.
    bool raisesQuietMasters;
};

// Where a target gives no tolerance, a master within this many LU of it is ready: the service
// moves it by less than the loudness steps listeners notice between tracks.
inline constexpr double kReadyWindowLu = 1.0;

// The id of the entry that sets no target (the window shows what it showed before targets).
inline constexpr const char* kNoTargetId = "none";

// The table, "None" first.
const std::array<DeliveryTarget, 10>& deliveryTargets();

// The target of this id or name, ignoring case; nullptr for any other text.
const DeliveryTarget* findDeliveryTarget (std::string_view idOrName);

// The ids, comma separated, for a usage message.
std::string deliveryTargetIds();

// What the service does with the master.
enum class ServiceAction
{
    leave,         // the master is at the target already (the gain rounds to 0.0 dB)
    turnDown,      // by the whole gain
    turnUp,        // by the whole gain
    turnUpLimited, // by less than the gain: the true peak reaches the ceiling first
    leaveForPeak,  // would turn it up, but the true peak is at or over the ceiling already
    leaveQuiet,    // does not turn quiet masters up
};

enum class TargetVerdict
{
    ready,
    tooLoud,
    tooQuiet,
    truePeakOverCeiling,
};

// The master measured against a target.
struct TargetAssessment
{
    double gainDb = 0.0; // the target minus the integrated loudness
    ServiceAction action = ServiceAction::leave;
    double serviceGainDb = 0.0; // what the service applies (negative: turns down)
    // The ceiling minus the master's true peak after the service's gain; negative when over.
    double headroomDb = 0.0;
    TargetVerdict verdict = TargetVerdict::ready;
    double offByLu = 0.0; // how far the loudness lies from the target (the gain without its sign), for the verdict
};

// Nullopt for the "None" target, or when the integrated loudness (LUFS) or the true peak (dBTP)
// is not finite (nothing measured yet). The verdict: loudness outside the tolerance (or the
// readiness window) reads "too loud" or "too quiet" by the gain; inside it, a true peak above the
// ceiling reads "true peak over the ceiling"; otherwise "ready".
std::optional<TargetAssessment> assessTarget (const DeliveryTarget& target, double integratedLufs,
                                              double truePeakDbtp) noexcept;

// "ready", "too loud by 2.3 LU", "too quiet by 1.5 LU", "true peak over the ceiling".
std::string verdictText (const TargetAssessment& assessment);

// "turns it down by 6.0 dB", "turns it up by 2.0 dB", "turns it up by 1.2 dB (as far as the true
// peak allows)", "leaves it (the true peak would pass the ceiling)", "leaves it (does not turn
// quiet masters up)", "leaves it".
std::string serviceActionText (const TargetAssessment& assessment);

// Short machine names for the reports' JSON and CSV: "leave", "turn_down", "turn_up",
// "turn_up_limited", "leave_true_peak", "leave_quiet".
const char* serviceActionId (ServiceAction action) noexcept;

} // namespace merlox
