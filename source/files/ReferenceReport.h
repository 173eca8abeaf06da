#pragma once

#include "files/ReferenceProfile.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace merlox::files
{

class ReferenceSlots;

// One reference as a report names it.
struct ReferenceEntry
{
    int slot = 0; // 1..5
    double weight = 0.0;
    std::string status; // the slot's text: its name, "analysing 40 %", "cannot read: ..."
    std::optional<ReferenceProfile> profile;
};

// The JSON object the assistant's context and `merlox-analyze --reference --json` carry: the
// mix's profile, each reference (with its own differences), the blend and Mix A against it, and
// the chat file's profile when there is one.
std::string referencesJson (const ReferenceProfile& mix, const std::vector<ReferenceEntry>& references,
                            const std::optional<ReferenceProfile>& blended, const ReferenceProfile* chatFile);

// The same from the plug-in's slots, for Mix A as it plays; empty while no file is picked.
std::string referencesJson (const ReferenceSlots& slots, const ReferenceProfile& mix);

// The compact readout of Reference mode: "Match 72 % · gain +2.1 dB · width -0.05 · corr +0.02 ·
// PLR -1.3 dB".
juce::String referenceReadoutText (const ReferenceComparison& c);

// The text report of a mix against its references, as `merlox-analyze --reference` prints it.
std::string referenceReport (const ReferenceProfile& mix, const std::vector<ReferenceEntry>& references,
                             const std::optional<ReferenceProfile>& blended);

} // namespace merlox::files
