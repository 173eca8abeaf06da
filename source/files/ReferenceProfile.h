#pragma once

#include "analysis/HaloState.h"
#include "analysis/StandardLoudnessMeter.h"
#include "files/FileMeasurement.h"

#include <array>
#include <optional>
#include <string>

namespace merlox::files
{

inline constexpr int kReferenceSlots = 5;

// What a reference is compared by: its loudness, dynamics, tonal balance and image. A figure that
// could not be measured (silence) is not finite.
struct ReferenceProfile
{
    std::string name;
    double integratedLufs = StandardLoudnessReading::unmeasured;
    double loudnessRangeLu = StandardLoudnessReading::unmeasured;
    double truePeakDbtp = StandardLoudnessReading::unmeasured;
    double plrDb = StandardLoudnessReading::unmeasured; // true peak over integrated loudness
    // Each band's share of the whole in dB: the tonal balance, whatever the level.
    std::array<double, kBandCount> bandDb{};
    double width = 0.0, correlation = 1.0, tilt = 0.0, crestDb = 0.0, punch = 0.0;
};

// A whole file's profile, from its measurement (the engine's figures averaged over the programme).
ReferenceProfile profileOf (const FileMeasurement& m);
// Mix A's profile as it plays: the engine's present figures and the standard meter's so far.
ReferenceProfile profileOf (const HaloState& live, const StandardLoudnessReading& standard, std::string name = "Mix A");

// The five slots blended by the mixer's weights (0..100): a slot weighted 0 is left out, and
// when every loaded slot is at 0 they count equally. Loudness figures, band levels and the
// image are weighted means. nullopt while no slot holds a profile.
std::optional<ReferenceProfile> blendProfiles (const std::array<const ReferenceProfile*, kReferenceSlots>& slots,
                                               const std::array<double, kReferenceSlots>& weights);

// Mix A against a reference.
struct ReferenceComparison
{
    double levelMatchDb = 0.0; // the gain that brings Mix A to the reference's integrated loudness
    std::array<double, kBandCount> bandDifferenceDb{}; // Mix A's band level less the reference's
    double widthDifference = 0.0, correlationDifference = 0.0, plrDifferenceDb = 0.0, truePeakDifferenceDb = 0.0;
    // 0..100: the mean of four parts, each 1 at no difference falling linearly to 0 at
    // tonal (root mean square of the band differences) 12 dB, loudness 12 dB, PLR 10 dB, width
    // 0.5; a part that cannot be measured is left out.
    double matchPercent = 0.0;
};
ReferenceComparison compareWithReference (const ReferenceProfile& mix, const ReferenceProfile& reference);

// JSON objects of a profile and of a comparison (non-finite figures as null).
std::string profileJson (const ReferenceProfile& profile);
std::string comparisonJson (const ReferenceComparison& comparison);

} // namespace merlox::files
