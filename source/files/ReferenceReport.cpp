#include "ReferenceReport.h"

#include "files/ReferenceSlots.h"

#include <cmath>
#include <cstdio>

namespace merlox::files
{
namespace
{
std::string signedFigure (double v, const char* pattern)
{
    if (!std::isfinite (v))
        return "n/a";
    char text[48];
    std::snprintf (text, sizeof (text), pattern, v);
    return text;
}

std::string quotedText (const std::string& text)
{
    return juce::JSON::toString (juce::var (juce::String (text)), true).toStdString();
}

const char* const kBandNames[kBandCount] = { "40 Hz", "90 Hz", "180 Hz", "400 Hz", "1 kHz", "3 kHz", "8 kHz", "S" };
} // namespace

std::string referencesJson (const ReferenceProfile& mix, const std::vector<ReferenceEntry>& references,
                            const std::optional<ReferenceProfile>& blended, const ReferenceProfile* chatFile)
{
    std::string slots;
    for (const auto& r : references)
    {
        slots += (slots.empty() ? "" : ",");
        slots += "{\"slot\":" + std::to_string (r.slot) + ",\"weight\":" + std::to_string ((int) std::lround (r.weight))
                 + ",\"status\":" + quotedText (r.status);
        if (r.profile)
            slots += ",\"profile\":" + profileJson (*r.profile)
                     + ",\"mix_a_against_it\":" + comparisonJson (compareWithReference (mix, *r.profile));
        slots += "}";
    }
    std::string out = "{\"mix_a\":" + profileJson (mix) + ",\"slots\":[" + slots + "]";
    if (blended)
        out += ",\"blended\":" + profileJson (*blended)
               + ",\"mix_a_against_blend\":" + comparisonJson (compareWithReference (mix, *blended));
    if (chatFile != nullptr)
        out += ",\"chat_file\":" + profileJson (*chatFile);
    out += ",\"band_names\":[";
    for (int k = 0; k < kBandCount; ++k)
        out += std::string (k > 0 ? "," : "") + "\"" + kBandNames[k] + "\"";
    return out
           + "],\"match_rule\":\"mean of tonal (RMS band difference, 0 at 12 dB), loudness (0 at 12 dB), "
             "PLR (0 at 10 dB) and width (0 at 0.5) parts, in percent\"}";
}

std::string referencesJson (const ReferenceSlots& slots, const ReferenceProfile& mix)
{
    std::vector<ReferenceEntry> entries;
    const auto weights = slots.weights();
    for (int i = 0; i < kReferenceSlots; ++i)
    {
        const auto v = slots.view (i);
        if (v.state == ReferenceSlots::View::State::empty)
            continue;
        entries.push_back ({ i + 1, weights[(size_t) i], v.statusText().toStdString(),
                             v.profile ? std::optional<ReferenceProfile> (*v.profile) : std::nullopt });
    }
    const auto chat = slots.view (ReferenceSlots::chatFile);
    if (entries.empty() && chat.profile == nullptr)
        return {};
    return referencesJson (mix, entries, slots.blended(), chat.profile.get());
}

juce::String referenceReadoutText (const ReferenceComparison& c)
{
    return "Match " + juce::String ((int) std::lround (c.matchPercent)) + " % \xc2\xb7 gain "
           + signedFigure (c.levelMatchDb, "%+.1f dB") + " \xc2\xb7 width " + signedFigure (c.widthDifference, "%+.2f")
           + " \xc2\xb7 corr " + signedFigure (c.correlationDifference, "%+.2f") + " \xc2\xb7 PLR "
           + signedFigure (c.plrDifferenceDb, "%+.1f dB");
}

std::string referenceReport (const ReferenceProfile& mix, const std::vector<ReferenceEntry>& references,
                             const std::optional<ReferenceProfile>& blended)
{
    std::string r = "Against the references\n";
    const auto lines = [&r] (const std::string& title, const ReferenceComparison& c, double weight)
    {
        r += "  " + title + (weight >= 0.0 ? " (weight " + std::to_string ((int) std::lround (weight)) + ")" : "")
             + "\n";
        r += "    Level-match gain   " + signedFigure (c.levelMatchDb, "%+7.1f") + " dB\n";
        r += "    Band difference   ";
        for (int k = 0; k < kBandCount; ++k)
            r += std::string (" ") + kBandNames[k] + " " + signedFigure (c.bandDifferenceDb[(size_t) k], "%+.1f");
        r += " dB\n";
        r += "    Width difference   " + signedFigure (c.widthDifference, "%+7.3f") + "\n";
        r += "    Correlation diff.  " + signedFigure (c.correlationDifference, "%+7.3f") + "\n";
        r += "    PLR difference     " + signedFigure (c.plrDifferenceDb, "%+7.1f") + " dB\n";
        r += "    True peak diff.    " + signedFigure (c.truePeakDifferenceDb, "%+7.1f") + " dB\n";
        r += "    Match              " + signedFigure (c.matchPercent, "%7.0f") + " %\n";
    };
    for (const auto& ref : references)
    {
        if (ref.profile)
            lines ("REF " + std::to_string (ref.slot) + ": " + ref.profile->name,
                   compareWithReference (mix, *ref.profile), ref.weight);
        else
            r += "  REF " + std::to_string (ref.slot) + ": " + ref.status + "\n";
    }
    if (blended)
        lines ("Blended reference: " + blended->name, compareWithReference (mix, *blended), -1.0);
    r += "  Match: the mean of tonal (RMS band difference, 0 at 12 dB), loudness (0 at 12 dB), PLR (0 at 10 dB)\n"
         "  and width (0 at 0.5) parts.\n";
    return r;
}

} // namespace merlox::files
