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
    const Scores scores{ s.toneScore01,  s.widthScore01,   s.loudnessScore01,
                         s.punchScore01, s.overallScore01, (float) s.toneAlignment.confidence };
    for (size_t k = 0; k < scores.size(); ++k)
        sum[k] += scores[k];
    ++inSecond;
    ++countedTotal;
}

void ProgrammeSummary::endSecond()
{
    if (inSecond == 0)
        return;
    Scores mean{};
    for (size_t k = 0; k < mean.size(); ++k)
        mean[k] = sum[k] / (float) inSecond;
    seconds.push_back (mean);
    sum = {};
    inSecond = 0;
}

HaloState ProgrammeSummary::programmeReading (const HaloState& atEnd) const
{
    HaloState r = atEnd;
    // The second under way counts as it stands.
    auto all = seconds;
    if (inSecond > 0)
    {
        Scores mean{};
        for (size_t k = 0; k < mean.size(); ++k)
            mean[k] = sum[k] / (float) inSecond;
        all.push_back (mean);
    }

    if (all.empty())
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
        const auto median = [&all] (size_t column)
        {
            std::vector<float> values;
            values.reserve (all.size());
            for (const auto& scores : all)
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
