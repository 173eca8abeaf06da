#include "DiagnosticsTestSupport.h"
#include "HostLocale.h"

#include <gtest/gtest.h>

#include <limits>

using merlox::DiagnosticInterpreter;
using merlox::DiagnosticPresentation;
using merlox::HaloState;
using merlox::test::ManualClock;
using merlox::test::parseStrictly;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An obviously fake key; tests only ever assert its absence and never print it.
const juce::String kFakeKey{ "FAKE-KEY-0000-not-a-real-credential" };

// A reading as the engine might give it halfway through a loud chorus.
HaloState chorusReading()
{
    HaloState s;
    s.mode = 1;
    s.humanSummary = "Tone sits close to the corridor; loudness runs hot.";
    s.hasSignal = true;
    s.hasReference = true;
    s.valuesValid = true;
    s.isStale = false;
    s.isUsingFallbackScore = false;
    s.currentSnapshotTimestampMs = 12345678.9;
    s.toneScore01 = 0.734f;
    s.widthScore01 = 0.81f;
    s.punchScore01 = 0.8456f;
    s.loudnessScore01 = 0.7f;
    s.overallScore01 = 0.7719f;
    s.displayedTonePercent = 73;
    s.displayedWidthPercent = 81;
    s.displayedPunchPercent = 85;
    s.displayedLoudnessPercent = 70;
    s.momentaryLufs = -13.96f;
    s.shortTermLufs = -14.2f;
    s.integratedLufs = -12.5f;
    s.lra = 0.8f;
    s.samplePeakDbfs = -5.24f;
    s.truePeakDbtp = -4.96f;
    s.crestDb = 9.2f;
    s.correlation = 0.5519f;
    s.spectralTilt = 0.571f;
    s.stereoWidth = 0.374f;
    s.punch = 0.45f;
    return s;
}

HaloState introReading()
{
    HaloState s;
    s.overallScore01 = 0.5f;
    s.shortTermLufs = -20.04f;
    s.truePeakDbtp = -3.0f;
    s.crestDb = 12.26f;
    s.correlation = 0.9f;
    return s;
}

class Interpreter : public ::testing::Test
{
protected:
    ManualClock clock;
    DiagnosticInterpreter interpreter{ clock.function() };

    DiagnosticPresentation updateAt (double ms, const HaloState& state = {})
    {
        clock.nowMs = ms;
        return interpreter.update (state, "ollama", "http://127.0.0.1:11434", {}, "merlox:latest");
    }

    nlohmann::json historyAt (double ms)
    {
        clock.nowMs = ms;
        const auto parsed = parseStrictly (interpreter.buildContextJson ({}, "ollama", "e", "m"));
        EXPECT_FALSE (parsed.is_discarded());
        return parsed["mix_health_5s"];
    }
};
} // namespace

TEST_F (Interpreter, DefaultPresentationBeforeAnyUpdate)
{
    const DiagnosticPresentation p;
    EXPECT_EQ (p.topic, "metrics");
    EXPECT_EQ (p.sourceLabel, "live DSP snapshot");
    EXPECT_EQ (p.note, "");
    EXPECT_EQ (p.contextJson, "{}");
    EXPECT_FALSE (p.routeConfigured);
    EXPECT_TRUE (p.routeMissing);

    EXPECT_EQ (&DiagnosticInterpreter::instance(), &DiagnosticInterpreter::instance());
}

// Pins the member order, every number format and the history objects in one document.
TEST_F (Interpreter, KnownSnapshotGivesTheExactDocument)
{
    updateAt (1000.0, introReading());
    updateAt (1050.0, HaloState{}); // inside 100 ms: not recorded
    const auto p = interpreter.update (chorusReading(), "", "  http://127.0.0.1:11434 \n", {}, "merlox:latest\t");
    clock.nowMs = 1100.0;
    const auto recorded =
        interpreter.update (chorusReading(), "", "  http://127.0.0.1:11434 \n", {}, "merlox:latest\t");

    const juce::String expected =
        R"({"provider":"ollama","endpoint":"http://127.0.0.1:11434","model":"merlox:latest","mode":1,)"
        R"("analysis_snapshot":{"human_summary":"Tone sits close to the corridor; loudness runs hot.",)"
        R"("has_signal":true,"has_reference":true,"values_valid":true,"is_stale":false,)"
        R"("is_using_fallback_score":false,"current_snapshot_timestamp_ms":1.23457e+07,"history_window_ms":5000,)"
        R"("tone_score01":0.734,"width_score01":0.810,"punch_score01":0.846,"loudness_score01":0.700,)"
        R"("overall_score01":0.772,"displayed_tone_percent":73,"displayed_width_percent":81,)"
        R"("displayed_punch_percent":85,"displayed_loudness_percent":70},)"
        R"("reference_pool":{"label":"PRO 25x6","pool_size":25,"target_tone":0.480,"target_width":0.520,)"
        R"("target_punch":0.580,"target_loudness_lufs":-11.50,"target_crest_db":10.40},)"
        R"("current":{"window":"current_analysis_window","momentary_lufs":-14.0,"short_term_lufs":-14.2,)"
        R"("integrated_lufs":-12.5,"lra":0.8,"sample_peak_dbfs":-5.2,"true_peak_dbtp":-5.0,"crest_db":9.2,)"
        R"("correlation":0.552,"spectral_tilt":0.571,"stereo_width":0.374,"punch":0.450},)"
        R"("mix_health_5s":[)"
        R"({"window":"5s_history","alignment":0.500,"short_term_lufs":-20.0,"true_peak_dbtp":-3.0,)"
        R"("crest_db":12.3,"correlation":0.900},)"
        R"({"window":"5s_history","alignment":0.772,"short_term_lufs":-14.2,"true_peak_dbtp":-5.0,)"
        R"("crest_db":9.2,"correlation":0.552}]})";

    EXPECT_EQ (recorded.contextJson, expected);
    EXPECT_TRUE (recorded.routeConfigured);
    EXPECT_FALSE (recorded.routeMissing);
    EXPECT_EQ (recorded.topic, "metrics");
    EXPECT_EQ (recorded.sourceLabel, "live DSP snapshot");
    EXPECT_EQ (recorded.note, "");
    // The call at 1050 ms left the history alone, so the earlier document held one entry.
    EXPECT_EQ (parseStrictly (p.contextJson)["mix_health_5s"].size(), 1u);
}

TEST_F (Interpreter, NumberFormats)
{
    struct Case
    {
        const char* what;
        std::function<void (HaloState&)> set;
        const char* fragment;
    };
    const Case cases[] = {
        { "a day in ms", [] (HaloState& s) { s.currentSnapshotTimestampMs = 86400000.0; },
          "\"current_snapshot_timestamp_ms\":8.64e+07," },
        { "whole ms", [] (HaloState& s) { s.currentSnapshotTimestampMs = 123456.0; },
          "\"current_snapshot_timestamp_ms\":123456," },
        { "fraction of a ms", [] (HaloState& s) { s.currentSnapshotTimestampMs = 0.25; },
          "\"current_snapshot_timestamp_ms\":0.25," },
        { "history window", [] (HaloState& s) { s.historyWindowMs = 5000.0; }, "\"history_window_ms\":5000," },
        { "negative mode", [] (HaloState& s) { s.mode = -2; }, "\"mode\":-2," },
        { "negative percent", [] (HaloState& s) { s.displayedWidthPercent = -7; }, "\"displayed_width_percent\":-7," },
        { "score rounds", [] (HaloState& s) { s.toneScore01 = 0.9996f; }, "\"tone_score01\":1.000," },
        { "zero correlation", [] (HaloState& s) { s.correlation = 0.0f; }, "\"correlation\":0.000," },
        { "silent loudness", [] (HaloState& s) { s.integratedLufs = -90.0f; }, "\"integrated_lufs\":-90.0," },
        { "NaN score", [] (HaloState& s) { s.overallScore01 = kNaN; }, "\"overall_score01\":null," },
        { "infinite loudness", [] (HaloState& s) { s.momentaryLufs = -kInf; }, "\"momentary_lufs\":null," },
        { "infinite punch", [] (HaloState& s) { s.punch = kInf; }, "\"punch\":null}" },
        { "target loudness", [] (HaloState& s) { s.targetLoudnessLufs = -14.0f; }, "\"target_loudness_lufs\":-14.00," },
        { "pool label", [] (HaloState& s) { s.poolLabel = "PRO \"A\""; }, "\"label\":\"PRO \\\"A\\\"\"," },
    };

    for (const auto& c : cases)
    {
        HaloState s;
        c.set (s);
        const auto json = interpreter.buildContextJson (s, "ollama", "e", "m");
        EXPECT_TRUE (json.contains (c.fragment)) << c.what << ": " << json;
        EXPECT_FALSE (parseStrictly (json).is_discarded()) << c.what << ": " << json;
    }
}

// A host may set the process-wide C++ locale; a decimal comma or digit grouping would make the
// numbers invalid JSON or change their value.
TEST_F (Interpreter, NumbersIgnoreTheHostsLocale)
{
    const merlox::test::ScopedDecimalCommaLocale hostLocale;

    HaloState s;
    s.integratedLufs = -9.5f;
    s.targetLoudnessLufs = -14.0f;
    // A counter of hours (exponent form) and a window of thousands (digit grouping).
    s.currentSnapshotTimestampMs = 12345678.9;
    s.historyWindowMs = 5000.0;
    const auto json = interpreter.buildContextJson (s, "ollama", "e", "m");
    EXPECT_TRUE (json.contains ("\"integrated_lufs\":-9.5,")) << json;
    EXPECT_TRUE (json.contains ("\"target_loudness_lufs\":-14.00,")) << json;
    EXPECT_TRUE (json.contains ("\"current_snapshot_timestamp_ms\":1.23457e+07,")) << json;
    EXPECT_TRUE (json.contains ("\"history_window_ms\":5000,")) << json;

    const auto parsed = parseStrictly (json);
    ASSERT_FALSE (parsed.is_discarded()) << json;
    EXPECT_EQ (parsed["analysis_snapshot"]["history_window_ms"], 5000);
}

TEST_F (Interpreter, NonFiniteSnapshotWritesNullForMeasuresButNumbersForPercentages)
{
    HaloState s = chorusReading();
    for (auto* v : { &s.toneScore01, &s.widthScore01, &s.punchScore01, &s.loudnessScore01, &s.overallScore01,
                     &s.momentaryLufs, &s.shortTermLufs, &s.integratedLufs, &s.lra, &s.samplePeakDbfs, &s.truePeakDbtp,
                     &s.crestDb, &s.correlation, &s.spectralTilt, &s.stereoWidth, &s.punch })
        *v = kNaN;
    s.shortTermLufs = -kInf;
    s.truePeakDbtp = kInf;

    const auto json = parseStrictly (updateAt (5000.0, s).contextJson);
    ASSERT_FALSE (json.is_discarded());

    for (const auto* key : { "tone_score01", "width_score01", "punch_score01", "loudness_score01", "overall_score01" })
        EXPECT_TRUE (json["analysis_snapshot"][key].is_null()) << key;
    for (const auto* key : { "displayed_tone_percent", "displayed_width_percent", "displayed_punch_percent",
                             "displayed_loudness_percent" })
        EXPECT_TRUE (json["analysis_snapshot"][key].is_number_integer()) << key;
    for (const auto* part : { &json["current"], &json["mix_health_5s"].at (0) })
        for (const auto& [key, value] : part->items())
            EXPECT_TRUE (key == "window" || value.is_null()) << key;
    EXPECT_EQ (json["reference_pool"]["target_tone"], 0.48);
}

TEST_F (Interpreter, RouteCheck)
{
    struct Case
    {
        juce::String provider, endpoint, key;
        bool configured;
        const char* providerInJson;
    };
    const Case cases[] = {
        { "", "http://127.0.0.1:11434", "", true, "ollama" },
        { " \t ", "http://127.0.0.1:11434", "", true, "ollama" },
        { "  OlLaMa ", "http://127.0.0.1:11434", "", true, "OlLaMa" },
        { "ollama", "   ", "", false, "ollama" },
        { "ollama", "", kFakeKey, false, "ollama" },
        { "openai", "https://api.example.invalid/v1", "", false, "openai" },
        { "openai", "https://api.example.invalid/v1", " \t\n", false, "openai" },
        { "openai", "https://api.example.invalid/v1", kFakeKey, true, "openai" },
        { "openai", "https://api.example.invalid/v1", "  " + kFakeKey + " ", true, "openai" },
        // The editor's provider menu items are longer than the single word.
        { "Ollama (local)", "http://127.0.0.1:11434", "", false, "Ollama (local)" },
        { "Ollama (local)", "http://127.0.0.1:11434", kFakeKey, true, "Ollama (local)" },
    };

    for (const auto& c : cases)
    {
        const auto p = interpreter.update ({}, c.provider, c.endpoint, c.key, " merlox:latest ");
        const auto label = "provider '" + c.provider + "', endpoint '" + c.endpoint + "'";
        EXPECT_EQ (p.routeConfigured, c.configured) << label;
        EXPECT_EQ (p.routeMissing, !c.configured) << label;

        const auto json = parseStrictly (p.contextJson);
        ASSERT_FALSE (json.is_discarded()) << label;
        EXPECT_EQ (json["provider"], c.providerInJson) << label;
        EXPECT_EQ (json["endpoint"], c.endpoint.trim().toStdString()) << label;
        EXPECT_EQ (json["model"], "merlox:latest") << label;

        // No message here: a failure must not print the document that would hold the key.
        EXPECT_FALSE (p.contextJson.contains ("FAKE-KEY"));
        EXPECT_FALSE (p.note.contains ("FAKE-KEY") || p.topic.contains ("FAKE-KEY")
                      || p.sourceLabel.contains ("FAKE-KEY"));
    }
}

TEST (EscapeJson, Replacements)
{
    struct Case
    {
        juce::String in, out;
    };
    const Case cases[] = {
        { "plain text: 1/2 & <b>", "plain text: 1/2 & <b>" },
        { "say \"hi\"", "say \\\"hi\\\"" },
        { "C:\\mix\\", "C:\\\\mix\\\\" },
        { "\\\"", "\\\\\\\"" }, // a backslash before a quote: both escaped, neither twice
        { "\\n", "\\\\n" },     // the two characters, not a line feed
        { "a\nb", "a\\nb" },
        { "a\tb", "a\\u0009b" },
        { "a\rb", "a\\u000db" },
        { "\r\n", "\\u000d\\n" },
        { juce::String::charToString (0x01), "\\u0001" },
        { juce::String::charToString (0x1b) + "[0m", "\\u001b[0m" },
        { juce::String::charToString (0x1f), "\\u001f" },
        { juce::String::charToString (0x7f), juce::String::charToString (0x7f) },
        { juce::String::fromUTF8 ("Grüße – ✓ 日本 😀"), juce::String::fromUTF8 ("Grüße – ✓ 日本 😀") },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DiagnosticInterpreter::escapeJson (c.in), c.out) << c.in.toStdString();
}

// Whatever a user types into the route controls or the engine writes into the summary, the
// document parses and gives the text back unchanged.
TEST_F (Interpreter, EveryDocumentParsesForAdversarialTexts)
{
    juce::String allControls;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        allControls += c;

    const juce::String texts[] = {
        "quote \" inside",
        "\"\"\"",
        "back\\slash\\",
        "\\",
        "\\\"",
        "\\u0041 is not an escape",
        "line\nfeed\n",
        "tab\there",
        "carriage\rreturn",
        "\r\n\t\f\b\v",
        allControls,
        "{\"key\":[1,2]}",
        "</script>",
        juce::String::fromUTF8 ("non-ASCII: Grüße – ✓ 日本 😀 \xe2\x80\xa8"),
        juce::String::charToString (0x7f),
    };

    enum Slot
    {
        provider,
        endpoint,
        model,
        summary
    };
    for (const auto slot : { provider, endpoint, model, summary })
        for (const auto& text : texts)
        {
            HaloState s;
            s.humanSummary = slot == summary ? text.toStdString() : "ok";
            const auto json = interpreter.buildContextJson (s, slot == provider ? text : "ollama",
                                                            slot == endpoint ? text : "http://127.0.0.1:11434",
                                                            slot == model ? text : "merlox:latest");
            const auto parsed = parseStrictly (json);
            ASSERT_FALSE (parsed.is_discarded()) << "slot " << slot << ": " << json;

            const auto& back = slot == summary ? parsed["analysis_snapshot"]["human_summary"]
                                               : parsed[slot == provider   ? "provider"
                                                        : slot == endpoint ? "endpoint"
                                                                           : "model"];
            EXPECT_EQ (back.get<std::string>(), text.toStdString()) << "slot " << slot;

            // JUCE's own parser must read the same document the same way.
            juce::var juceParsed;
            EXPECT_TRUE (juce::JSON::parse (json, juceParsed).wasOk());
        }
}

TEST_F (Interpreter, HistorySamplesAtMostEveryHundredMilliseconds)
{
    struct Case
    {
        const char* what;
        std::vector<double> updateTimes;
        size_t entries;
    };
    const std::vector<Case> cases = {
        { "first call", { 1000.0 }, 1 },
        { "clock still under 100 ms", { 60.0 }, 0 },
        { "two calls within 100 ms", { 1000.0, 1099.9 }, 1 },
        { "exactly 100 ms apart", { 1000.0, 1100.0 }, 2 },
        { "33 ms refresh", { 1000, 1033, 1066, 1099, 1132, 1165, 1198, 1231, 1264 }, 3 },
    };
    for (const auto& c : cases)
    {
        ManualClock caseClock;
        DiagnosticInterpreter fresh{ caseClock.function() };
        for (const double t : c.updateTimes)
        {
            caseClock.nowMs = t;
            fresh.update ({}, "", "e", {}, "m");
        }
        const auto json = parseStrictly (fresh.buildContextJson ({}, "ollama", "e", "m"));
        EXPECT_EQ (json["mix_health_5s"].size(), c.entries) << c.what;
    }
}

TEST_F (Interpreter, FiftyFirstEntryOverwritesTheOldest)
{
    for (int k = 0; k <= 50; ++k)
    {
        HaloState s;
        s.overallScore01 = (float) k / 100.0f;
        updateAt (1000.0 + 100.0 * k, s);
    }
    // Every entry is within five seconds of the last, so only the ring decides what is kept.
    const auto history = historyAt (6000.0);
    ASSERT_EQ (history.size(), 50u);
    for (size_t k = 0; k < history.size(); ++k)
        EXPECT_NEAR (history[k]["alignment"].get<double>(), (double) (k + 1) / 100.0, 1e-9) << k;
}

TEST_F (Interpreter, HistoryKeepsEntriesUpToFiveSecondsOld)
{
    struct Case
    {
        double nowMs;
        size_t entries;
    };
    updateAt (1000.0);
    updateAt (2000.0);
    for (const auto& c : { Case{ 6000.0, 2 }, Case{ 6000.1, 1 }, Case{ 7000.0, 1 }, Case{ 7000.1, 0 } })
        EXPECT_EQ (historyAt (c.nowMs).size(), c.entries) << c.nowMs;

    // Old entries stay in the ring: a new one joins them without bringing them back.
    updateAt (20000.0);
    EXPECT_EQ (historyAt (20000.0).size(), 1u);
}
