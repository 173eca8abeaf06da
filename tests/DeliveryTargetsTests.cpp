// The delivery targets: the table's figures, the gain, what the service does, the headroom and
// the verdict for masters around each kind of target, and the JSON the reports and the
// assistant's context carry.
#include "analysis/DeliveryTargets.h"
#include "diagnostics/ChatSession.h"
#include "diagnostics/DeliveryTargetJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace merlox;

namespace
{
const DeliveryTarget& target (const char* id)
{
    const auto* t = findDeliveryTarget (id);
    EXPECT_NE (t, nullptr) << id;
    static const DeliveryTarget none{ kNoTargetId, "None", 0.0, 0.0, 0.0, false };
    return t != nullptr ? *t : none;
}
} // namespace

TEST (DeliveryTargets, TableHoldsThePublishedFigures)
{
    struct Row
    {
        const char* id;
        const char* name;
        double lufs, tolerance, ceiling;
        bool raises;
    };
    const Row rows[] = {
        { "none", "None", 0.0, 0.0, 0.0, false },
        { "spotify", "Spotify", -14.0, 0.0, -1.0, true },
        { "apple-music", "Apple Music", -16.0, 0.0, -1.0, true },
        { "youtube", "YouTube", -14.0, 0.0, -1.0, false },
        { "amazon-music", "Amazon Music", -14.0, 0.0, -2.0, false },
        { "tidal", "Tidal", -14.0, 0.0, -1.0, false },
        { "deezer", "Deezer", -15.0, 0.0, -1.0, false },
        { "ebu-r128", "EBU R 128", -23.0, 0.5, -1.0, false },
        { "atsc-a85", "ATSC A/85", -24.0, 2.0, -2.0, false },
        { "podcast", "Podcast (Apple)", -16.0, 0.0, -1.0, false },
    };
    ASSERT_EQ (deliveryTargets().size(), std::size (rows));
    for (size_t k = 0; k < std::size (rows); ++k)
    {
        const auto& t = deliveryTargets()[k];
        const auto& r = rows[k];
        EXPECT_STREQ (t.id, r.id);
        EXPECT_STREQ (t.name, r.name);
        EXPECT_EQ (t.integratedLufs, r.lufs) << r.id;
        EXPECT_EQ (t.toleranceLu, r.tolerance) << r.id;
        EXPECT_EQ (t.truePeakCeilingDbtp, r.ceiling) << r.id;
        EXPECT_EQ (t.raisesQuietMasters, r.raises) << r.id;
    }
}

TEST (DeliveryTargets, FoundByIdOrNameIgnoringCase)
{
    EXPECT_EQ (findDeliveryTarget ("SPOTIFY"), findDeliveryTarget ("spotify"));
    EXPECT_EQ (findDeliveryTarget ("Apple Music"), findDeliveryTarget ("apple-music"));
    EXPECT_EQ (findDeliveryTarget ("ebu r 128"), findDeliveryTarget ("ebu-r128"));
    for (const char* unknown : { "", "spotify ", "netflix", "-14", "none\n" })
        EXPECT_EQ (findDeliveryTarget (unknown), nullptr) << unknown;
    EXPECT_EQ (deliveryTargetIds(),
               "none, spotify, apple-music, youtube, amazon-music, tidal, deezer, ebu-r128, atsc-a85, podcast");
}

TEST (DeliveryTargets, GainActionHeadroomAndVerdict)
{
    struct Case
    {
        const char* target;
        double integrated, truePeak;
        double gain, serviceGain, headroom;
        ServiceAction action;
        const char* actionText;
        const char* verdict;
    };
    const Case cases[] = {
        // A loud master: turned down, the whole gain; the peak comes down with it.
        { "spotify", -8.0, -0.2, -6.0, -6.0, 5.2, ServiceAction::turnDown, "turns it down by 6.0 dB",
          "too loud by 6.0 LU" },
        // A quiet master that Spotify raises all the way.
        { "spotify", -16.5, -6.0, 2.5, 2.5, 2.5, ServiceAction::turnUp, "turns it up by 2.5 dB",
          "too quiet by 2.5 LU" },
        // Raised only until the true peak meets the ceiling.
        { "spotify", -18.0, -2.0, 4.0, 1.0, 0.0, ServiceAction::turnUpLimited,
          "turns it up by 1.0 dB (as far as the true peak allows)", "too quiet by 4.0 LU" },
        // Its true peak is at the ceiling already: left as it is.
        { "apple-music", -19.0, -1.0, 3.0, 0.0, 0.0, ServiceAction::leaveForPeak,
          "leaves it (the true peak would pass the ceiling)", "too quiet by 3.0 LU" },
        // A service that turns down only.
        { "youtube", -17.0, -3.0, 3.0, 0.0, 2.0, ServiceAction::leaveQuiet,
          "leaves it (does not turn quiet masters up)", "too quiet by 3.0 LU" },
        // Within the readiness window, peak clear.
        { "tidal", -14.6, -1.5, 0.6, 0.0, 0.5, ServiceAction::leaveQuiet, "leaves it (does not turn quiet masters up)",
          "ready" },
        { "spotify", -14.04, -1.5, 0.04, 0.0, 0.5, ServiceAction::leave, "leaves it", "ready" },
        // Within the window, but the peak passes the ceiling.
        { "amazon-music", -13.5, -1.0, -0.5, -0.5, -0.5, ServiceAction::turnDown, "turns it down by 0.5 dB",
          "true peak over the ceiling" },
        // Just outside the window that stands in for a tolerance.
        { "deezer", -16.2, -3.0, 1.2, 0.0, 2.0, ServiceAction::leaveQuiet, "leaves it (does not turn quiet masters up)",
          "too quiet by 1.2 LU" },
        // Broadcast: its own tolerance, not the window.
        { "ebu-r128", -23.4, -3.0, 0.4, 0.0, 2.0, ServiceAction::leaveQuiet,
          "leaves it (does not turn quiet masters up)", "ready" },
        { "ebu-r128", -22.3, -3.0, -0.7, -0.7, 2.7, ServiceAction::turnDown, "turns it down by 0.7 dB",
          "too loud by 0.7 LU" },
        { "atsc-a85", -22.5, -2.5, -1.5, -1.5, 2.0, ServiceAction::turnDown, "turns it down by 1.5 dB", "ready" },
        { "atsc-a85", -27.0, -1.0, 3.0, 0.0, -1.0, ServiceAction::leaveQuiet,
          "leaves it (does not turn quiet masters up)", "too quiet by 3.0 LU" },
        { "podcast", -16.0, -0.5, 0.0, 0.0, -0.5, ServiceAction::leave, "leaves it", "true peak over the ceiling" },
        // Over the ceiling by less than the shown decimal: still over, never "ready".
        { "spotify", -14.0, -0.96, 0.0, 0.0, -0.04, ServiceAction::leave, "leaves it", "true peak over the ceiling" },
    };
    for (const auto& c : cases)
    {
        const auto a = assessTarget (target (c.target), c.integrated, c.truePeak);
        ASSERT_TRUE (a.has_value()) << c.target << " " << c.integrated;
        const auto where = std::string (c.target) + " at " + std::to_string (c.integrated);
        EXPECT_NEAR (a->gainDb, c.gain, 1e-9) << where;
        EXPECT_NEAR (a->serviceGainDb, c.serviceGain, 1e-9) << where;
        EXPECT_NEAR (a->headroomDb, c.headroom, 1e-9) << where;
        EXPECT_EQ (a->action, c.action) << where;
        EXPECT_EQ (serviceActionText (*a), c.actionText) << where;
        EXPECT_EQ (verdictText (*a), c.verdict) << where;
    }
}

TEST (DeliveryTargets, NothingToAssessWithoutATargetOrAMeasurement)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (assessTarget (target ("none"), -14.0, -1.0).has_value());
    EXPECT_FALSE (assessTarget (target ("spotify"), -inf, -1.0).has_value());
    EXPECT_FALSE (assessTarget (target ("spotify"), -14.0, -inf).has_value());
    EXPECT_FALSE (assessTarget (target ("spotify"), nan, -1.0).has_value());
}

TEST (DeliveryTargets, JsonCarriesTheTargetAndTheFigures)
{
    StandardLoudnessReading r;
    r.integratedLufs = -9.0;
    r.truePeakMaxDbtp = 0.3;
    const auto j = nlohmann::json::parse (deliveryTargetJson (target ("spotify"), r));
    EXPECT_EQ (j["id"], "spotify");
    EXPECT_EQ (j["name"], "Spotify");
    EXPECT_EQ (j["target_lufs"], -14.0);
    EXPECT_TRUE (j["tolerance_lu"].is_null());
    EXPECT_EQ (j["true_peak_ceiling_dbtp"], -1.0);
    EXPECT_EQ (j["raises_quiet_masters"], true);
    EXPECT_EQ (j["gain_db"], -5.0);
    EXPECT_EQ (j["service_action"], "turn_down");
    EXPECT_EQ (j["service_gain_db"], -5.0);
    EXPECT_NEAR (j["true_peak_headroom_db"].get<double>(), 3.7, 1e-9);
    EXPECT_EQ (j["verdict"], "too loud by 5.0 LU");

    const auto unmeasured = nlohmann::json::parse (deliveryTargetJson (target ("ebu-r128"), {}));
    EXPECT_EQ (unmeasured["tolerance_lu"], 0.5);
    EXPECT_TRUE (unmeasured["verdict"].is_null());
    EXPECT_TRUE (unmeasured["gain_db"].is_null());

    const std::string doc = "{\"a\":1}";
    EXPECT_EQ (withDeliveryTarget (doc, target ("none"), r), doc);
    const auto added = nlohmann::json::parse (withDeliveryTarget (doc, target ("tidal"), r));
    EXPECT_EQ (added["a"], 1);
    EXPECT_EQ (added["delivery_target"]["verdict"], "too loud by 5.0 LU");
    EXPECT_EQ (withDeliveryTarget ("[1]", target ("tidal"), r), "[1]");
}

TEST (DeliveryTargets, TheAssistantsContextCarriesTheTarget)
{
    // An empty question sends nothing, but builds the context a question would carry.
    DiagnosticInterpreter interpreter;
    merlox::MerloxEngineClient client;
    ChatSession chat (interpreter, client);
    DiagnosticPresentation presentation;
    StandardLoudnessReading r;
    r.integratedLufs = -10.0;
    r.truePeakMaxDbtp = -0.5;
    const AssistantRoute route{ "Ollama / Local", "http://127.0.0.1:11434", "", "merlox:latest" };

    chat.ask ("", HaloState{}, route, presentation, &r, findDeliveryTarget ("spotify"));
    const auto context = nlohmann::json::parse (presentation.contextJson.toStdString());
    EXPECT_EQ (context["delivery_target"]["name"], "Spotify");
    EXPECT_EQ (context["delivery_target"]["verdict"], "too loud by 4.0 LU");
    EXPECT_EQ (context["delivery_target"]["gain_db"], -4.0);
    EXPECT_EQ (context["ebu_r128"]["integrated_lufs"], -10.0);

    for (const auto* none : { findDeliveryTarget ("none"), static_cast<const DeliveryTarget*> (nullptr) })
    {
        chat.ask ("", HaloState{}, route, presentation, &r, none);
        EXPECT_FALSE (nlohmann::json::parse (presentation.contextJson.toStdString()).contains ("delivery_target"));
    }
}
