#include "ReferenceProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace merlox::files
{
namespace
{
double shareDb (double share)
{
    return 20.0 * std::log10 (std::max (share, 1e-4));
}

double finiteOr (double v, double fallback)
{
    return std::isfinite (v) ? v : fallback;
}

std::string number (double v, const char* pattern = "%.2f")
{
    if (!std::isfinite (v))
        return "null";
    char text[48];
    std::snprintf (text, sizeof (text), pattern, v);
    return text;
}

std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\', out += (char) c;
        else if (c < 0x20)
        {
            char escape[8];
            std::snprintf (escape, sizeof (escape), "\\u%04x", c);
            out += escape;
        }
        else
            out += (char) c;
    }
    return out + "\"";
}

double part (double difference, double span)
{
    return std::clamp (1.0 - std::abs (difference) / span, 0.0, 1.0);
}
} // namespace

ReferenceProfile profileOf (const FileMeasurement& m)
{
    ReferenceProfile p;
    p.name = m.name;
    p.integratedLufs = m.standard.integratedLufs;
    p.loudnessRangeLu = m.standard.loudnessRangeLu;
    p.truePeakDbtp = m.standard.truePeakMaxDbtp;
    p.plrDb = p.truePeakDbtp - p.integratedLufs;
    const auto& a = m.averages;
    for (size_t k = 0; k < p.bandDb.size(); ++k)
        p.bandDb[k] = shareDb (a.count > 0 ? a.bandShare[k] : m.reading.bandEnergy[k]);
    p.width = a.count > 0 ? a.width : m.reading.stereoWidth;
    p.correlation = a.count > 0 ? a.correlation : m.reading.correlation;
    p.tilt = a.count > 0 ? a.tilt : m.reading.spectralTilt;
    p.crestDb = a.count > 0 ? a.crestDb : m.reading.crestDb;
    p.punch = a.count > 0 ? a.punch : m.reading.punch;
    return p;
}

ReferenceProfile profileOf (const HaloState& live, const StandardLoudnessReading& standard, std::string name)
{
    ReferenceProfile p;
    p.name = std::move (name);
    p.integratedLufs = standard.integratedLufs;
    p.loudnessRangeLu = standard.loudnessRangeLu;
    p.truePeakDbtp = standard.truePeakMaxDbtp;
    p.plrDb = p.truePeakDbtp - p.integratedLufs;
    for (size_t k = 0; k < p.bandDb.size(); ++k)
        p.bandDb[k] = shareDb (live.bandEnergy[k]);
    p.width = live.stereoWidth;
    p.correlation = live.correlation;
    p.tilt = live.spectralTilt;
    p.crestDb = live.crestDb;
    p.punch = live.punch;
    return p;
}

std::optional<ReferenceProfile> blendProfiles (const std::array<const ReferenceProfile*, kReferenceSlots>& slots,
                                               const std::array<double, kReferenceSlots>& weights)
{
    std::array<double, kReferenceSlots> w{};
    double total = 0.0;
    int loaded = 0;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (slots[i] == nullptr)
            continue;
        ++loaded;
        w[i] = std::isfinite (weights[i]) ? std::clamp (weights[i], 0.0, 100.0) : 0.0;
        total += w[i];
    }
    if (loaded == 0)
        return std::nullopt;
    if (total <= 0.0)
        for (size_t i = 0; i < slots.size(); ++i)
            w[i] = slots[i] != nullptr ? 1.0 : 0.0;

    // A weighted mean over the slots whose figure is measured.
    const auto mean = [&] (auto field)
    {
        double sum = 0.0, weight = 0.0;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] != nullptr && w[i] > 0.0 && std::isfinite (field (*slots[i])))
                sum += w[i] * field (*slots[i]), weight += w[i];
        return weight > 0.0 ? sum / weight : StandardLoudnessReading::unmeasured;
    };

    ReferenceProfile b;
    std::string names;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] != nullptr && w[i] > 0.0)
            names += (names.empty() ? "" : " + ") + slots[i]->name;
    b.name = names;
    b.integratedLufs = mean ([] (const ReferenceProfile& p) { return p.integratedLufs; });
    b.loudnessRangeLu = mean ([] (const ReferenceProfile& p) { return p.loudnessRangeLu; });
    b.truePeakDbtp = mean ([] (const ReferenceProfile& p) { return p.truePeakDbtp; });
    b.plrDb = mean ([] (const ReferenceProfile& p) { return p.plrDb; });
    for (size_t k = 0; k < b.bandDb.size(); ++k)
        b.bandDb[k] = mean ([k] (const ReferenceProfile& p) { return p.bandDb[k]; });
    b.width = mean ([] (const ReferenceProfile& p) { return p.width; });
    b.correlation = mean ([] (const ReferenceProfile& p) { return p.correlation; });
    b.tilt = mean ([] (const ReferenceProfile& p) { return p.tilt; });
    b.crestDb = mean ([] (const ReferenceProfile& p) { return p.crestDb; });
    b.punch = mean ([] (const ReferenceProfile& p) { return p.punch; });
    return b;
}

ReferenceComparison compareWithReference (const ReferenceProfile& mix, const ReferenceProfile& reference)
{
    ReferenceComparison c;
    c.levelMatchDb = reference.integratedLufs - mix.integratedLufs;
    double squares = 0.0;
    for (size_t k = 0; k < c.bandDifferenceDb.size(); ++k)
    {
        c.bandDifferenceDb[k] = finiteOr (mix.bandDb[k] - reference.bandDb[k], 0.0);
        squares += c.bandDifferenceDb[k] * c.bandDifferenceDb[k];
    }
    c.widthDifference = mix.width - reference.width;
    c.correlationDifference = mix.correlation - reference.correlation;
    c.plrDifferenceDb = mix.plrDb - reference.plrDb;
    c.truePeakDifferenceDb = mix.truePeakDbtp - reference.truePeakDbtp;

    double sum = 0.0;
    int parts = 0;
    for (const auto [difference, span] :
         { std::pair{ std::sqrt (squares / (double) kBandCount), 12.0 }, std::pair{ c.levelMatchDb, 12.0 },
           std::pair{ c.plrDifferenceDb, 10.0 }, std::pair{ c.widthDifference, 0.5 } })
        if (std::isfinite (difference))
            sum += part (difference, span), ++parts;
    c.matchPercent = parts > 0 ? 100.0 * sum / parts : 0.0;
    return c;
}

std::string profileJson (const ReferenceProfile& p)
{
    std::string bands;
    for (const double b : p.bandDb)
        bands += (bands.empty() ? "" : ",") + number (b);
    return "{\"name\":" + quoted (p.name) + ",\"integrated_lufs\":" + number (p.integratedLufs)
           + ",\"loudness_range_lu\":" + number (p.loudnessRangeLu) + ",\"true_peak_dbtp\":" + number (p.truePeakDbtp)
           + ",\"plr_db\":" + number (p.plrDb) + ",\"band_share_db\":[" + bands
           + "],\"width\":" + number (p.width, "%.3f") + ",\"correlation\":" + number (p.correlation, "%.3f")
           + ",\"tilt\":" + number (p.tilt, "%.3f") + ",\"crest_db\":" + number (p.crestDb)
           + ",\"punch\":" + number (p.punch, "%.3f") + "}";
}

std::string comparisonJson (const ReferenceComparison& c)
{
    std::string bands;
    for (const double b : c.bandDifferenceDb)
        bands += (bands.empty() ? "" : ",") + number (b);
    return "{\"level_match_db\":" + number (c.levelMatchDb) + ",\"band_difference_db\":[" + bands
           + "],\"width_difference\":" + number (c.widthDifference, "%.3f") + ",\"correlation_difference\":"
           + number (c.correlationDifference, "%.3f") + ",\"plr_difference_db\":" + number (c.plrDifferenceDb)
           + ",\"true_peak_difference_db\":" + number (c.truePeakDifferenceDb)
           + ",\"match_percent\":" + number (c.matchPercent, "%.0f") + "}";
}

} // namespace merlox::files
