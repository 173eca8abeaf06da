#include "ProgrammeSummary.h"

#include "analysis/Scoring.h"

#include <algorithm>
#include <cmath>

namespace merlox::analyze
{

float medianOf (std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    // The lower middle value is the largest of the lower half.
    const float lower = *std::max_element (values.begin(), middle);
    return 0.5f * (lower + *middle);
}

void ProgrammeSummary::add (const HaloState& s)
{
    ++taken;
    anySignal = anySignal || s.hasSignal;
    if (s.isUsingFallbackScore)
        return;
    counted.push_back ({ s.toneScore01, s.widthScore01, s.loudnessScore01, s.punchScore01, s.overallScore01,
                         (float) s.toneAlignment.confidence });
}

HaloState ProgrammeSummary::programmeReading (const HaloState& atEnd) const
{
    HaloState r = atEnd;
    if (counted.empty())
    {
        // Nothing was ever scored: the end's fallback scores stand, and the status says whether
        // there was signal at all.
        if (anySignal && !r.hasSignal)
        {
            r.hasSignal = true;
            r.valuesValid = false;
        }
    }
    else
    {
        const auto median = [this] (size_t column)
        {
            std::vector<float> values;
            values.reserve (counted.size());
            for (const auto& scores : counted)
                values.push_back (scores[column]);
            return medianOf (std::move (values));
        };
        const int32_t confidence = (int32_t) std::lround (median (5));
        const struct
        {
            DomainAlignment HaloState::*record;
            float HaloState::*score;
            int32_t HaloState::*percent;
        } domains[] = {
            { &HaloState::toneAlignment, &HaloState::toneScore01, &HaloState::displayedTonePercent },
            { &HaloState::widthAlignment, &HaloState::widthScore01, &HaloState::displayedWidthPercent },
            { &HaloState::loudnessAlignment, &HaloState::loudnessScore01, &HaloState::displayedLoudnessPercent },
            { &HaloState::punchAlignment, &HaloState::punchScore01, &HaloState::displayedPunchPercent },
        };
        for (size_t k = 0; k < std::size (domains); ++k)
        {
            const float a = std::clamp (median (k), 0.0f, 1.0f);
            auto& record = r.*(domains[k].record);
            record.alignment = a;
            record.deviation = 1.0f - a;
            record.severity = severityFor (record.deviation);
            record.confidence = confidence;
            r.*(domains[k].score) = a;
            r.*(domains[k].percent) = displayedPercent (a);
        }
        r.overallScore01 = std::clamp (median (4), 0.0f, 1.0f);
        r.hasSignal = true;
        r.valuesValid = true;
        r.isUsingFallbackScore = false;
    }
    r.isStale = !(r.valuesValid && r.hasSignal);

    auto status = statusFor (r);
    r.statusTitle = std::move (status.title);
    r.statusDetail = std::move (status.detail);
    r.statusSeverity = status.severity;
    r.statusConfidence = status.confidence;
    return r;
}

} // namespace merlox::analyze
