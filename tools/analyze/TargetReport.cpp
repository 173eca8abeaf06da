#include "TargetReport.h"

#include <cmath>
#include <cstdio>

namespace merlox::analyze
{
namespace
{
std::string fixed (const char* pattern, double value)
{
    if (!std::isfinite (value))
        return "n/a";
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), pattern, value);
    // A value that rounds to zero reads as zero, without the sign of a tiny negative.
    std::string text = buffer;
    if (text.rfind ("-0.", 0) == 0 && text.find_first_not_of ("0.", 1) == std::string::npos)
        text.erase (0, 1);
    return text;
}

bool isNone (const DeliveryTarget& target)
{
    return std::string (target.id) == kNoTargetId;
}
} // namespace

bool takeTargetOption (const std::vector<std::string>& args, size_t& k, std::string& value, std::string& error)
{
    const auto& arg = args[k];
    if (arg != "--target" && arg.rfind ("--target=", 0) != 0)
        return false;
    if (arg == "--target")
    {
        if (k + 1 >= args.size())
        {
            error = "--target needs a name: list, " + deliveryTargetIds();
            return true;
        }
        value = args[++k];
    }
    else
    {
        value = arg.substr (9);
    }
    if (value != "list" && findDeliveryTarget (value) == nullptr)
        error = "--target is list or one of " + deliveryTargetIds() + ", not '" + value + "'";
    return true;
}

const DeliveryTarget& targetNamed (const std::string& value)
{
    const auto* found = findDeliveryTarget (value);
    return found != nullptr ? *found : deliveryTargets().front();
}

std::string formatTargetList()
{
    std::string out = "Delivery targets (merlox-analyze --target ID)\n";
    char line[160];
    std::snprintf (line, sizeof (line), "  %-14s %-16s %9s %10s %11s  %s\n", "ID", "Name", "Target", "Tolerance",
                   "TP ceiling", "Quiet masters");
    out += line;
    for (const auto& t : deliveryTargets())
    {
        if (isNone (t))
        {
            std::snprintf (line, sizeof (line), "  %-14s %-16s %9s %10s %11s  %s\n", t.id, t.name, "-", "-", "-",
                           "(no target)");
        }
        else
        {
            const auto tolerance = t.toleranceLu > 0.0 ? fixed ("+-%.1f LU", t.toleranceLu) : std::string ("-");
            std::snprintf (line, sizeof (line), "  %-14s %-16s %4.0f LUFS %10s %6.0f dBTP  %s\n", t.id, t.name,
                           t.integratedLufs, tolerance.c_str(), t.truePeakCeilingDbtp,
                           t.raisesQuietMasters ? "turned up" : "left as they are");
        }
        out += line;
    }
    out += "  Ready: within the tolerance where the target gives one, else within " + fixed ("%.1f", kReadyWindowLu)
           + " LU, and the true peak at or under the ceiling.\n";
    return out;
}

std::string formatTargetReport (const DeliveryTarget& target, const StandardLoudnessReading& reading)
{
    if (isNone (target))
        return {};
    std::string r = "\nDelivery target: " + std::string (target.name) + " (" + fixed ("%.0f", target.integratedLufs)
                    + " LUFS, true peak ceiling " + fixed ("%.0f", target.truePeakCeilingDbtp) + " dBTP)\n";
    const auto a = assessTarget (target, reading.integratedLufs, reading.truePeakMaxDbtp);
    char line[160];
    const auto add = [&] (const char* label, const std::string& value)
    {
        std::snprintf (line, sizeof (line), "  %-20s %s\n", label, value.c_str());
        r += line;
    };
    if (!a)
    {
        add ("Verdict", "n/a (nothing measured)");
        return r;
    }
    add ("Gain to target", fixed ("%+.1f dB", a->gainDb));
    add ("The service", serviceActionText (*a));
    add ("True-peak headroom", fixed ("%.1f dB", a->headroomDb) + " after that");
    add ("Verdict", verdictText (*a));
    return r;
}

std::vector<std::string> targetColumnHeadings (const DeliveryTarget& target)
{
    if (isNone (target))
        return {};
    return { "Gain", "Service", "Headroom", "Verdict" };
}

std::vector<std::string> targetColumnUnits (const DeliveryTarget& target)
{
    if (isNone (target))
        return {};
    return { "dB", "dB", "dB", target.name };
}

std::vector<std::string> targetColumnCells (const DeliveryTarget& target, const StandardLoudnessReading& reading)
{
    if (isNone (target))
        return {};
    const auto a = assessTarget (target, reading.integratedLufs, reading.truePeakMaxDbtp);
    if (!a)
        return { "n/a", "n/a", "n/a", "n/a" };
    return { fixed ("%+.1f", a->gainDb), fixed ("%+.1f", a->serviceGainDb), fixed ("%.1f", a->headroomDb),
             verdictText (*a) };
}

std::string targetCsvHeadings (const DeliveryTarget& target)
{
    if (isNone (target))
        return {};
    return ",target,gain_db,service_action,service_gain_db,true_peak_headroom_db,verdict";
}

std::string targetCsvFields (const DeliveryTarget& target, const std::optional<StandardLoudnessReading>& reading)
{
    if (isNone (target))
        return {};
    std::string out = "," + std::string (target.id);
    const auto a = reading ? assessTarget (target, reading->integratedLufs, reading->truePeakMaxDbtp) : std::nullopt;
    if (!a)
        return out + ",,,,,";
    return out + "," + fixed ("%.2f", a->gainDb) + "," + serviceActionId (a->action) + ","
           + fixed ("%.2f", a->serviceGainDb) + "," + fixed ("%.2f", a->headroomDb) + "," + verdictText (*a);
}

} // namespace merlox::analyze
