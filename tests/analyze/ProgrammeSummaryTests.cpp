// The scores and status of a whole programme from the corridor meter's snapshots.
#include "analyze/ProgrammeSummary.h"

#include <gtest/gtest.h>

using merlox::HaloState;
using merlox::analyze::medianOf;
using merlox::analyze::ProgrammeSummary;

namespace
{
// A scored snapshot with these scores (tone, width, loudness, punch, overall).
HaloState scored (float tone, float width, float loudness, float punch, float overall, int confidence = 2)
{
    HaloState s;
    s.hasSignal = true;
    s.valuesValid = true;
    s.isStale = false;
    s.isUsingFallbackScore = false;
    s.toneScore01 = tone;
    s.widthScore01 = width;
    s.loudnessScore01 = loudness;
    s.punchScore01 = punch;
    s.overallScore01 = overall;
    for (auto* record : { &s.toneAlignment, &s.widthAlignment, &s.loudnessAlignment, &s.punchAlignment })
        record->confidence = confidence;
    s.statusTitle = "Tone";
    return s;
}

// What the meter reads once the signal has gone: no signal, fallback scores.
HaloState idle()
{
    HaloState s;
    s.hasSignal = false;
    s.valuesValid = true;
    s.isStale = true;
    s.isUsingFallbackScore = true;
    s.statusTitle = "Signal idle";
    s.statusDetail = "Route audio through MERLOX.";
    return s;
}

// One second whose snapshots all read the same.
void addSecond (ProgrammeSummary& programme, const HaloState& s)
{
    programme.add (s);
    programme.endSecond();
}

HaloState invalid()
{
    auto s = idle();
    s.hasSignal = true;
    s.valuesValid = false;
    s.statusTitle = "Metrics invalid";
    return s;
}
} // namespace

TEST (ProgrammeSummary, MedianOfOddEvenAndNoValues)
{
    const struct
    {
        std::vector<float> values;
        float median;
    } cases[] = {
        { {}, 0.0f },
        { { 0.4f }, 0.4f },
        { { 0.9f, 0.1f, 0.5f }, 0.5f },
        { { 0.8f, 0.2f, 0.6f, 0.4f }, 0.5f },
        { { 0.3f, 0.3f, 0.3f, 0.9f }, 0.3f },
        { { 1.0f, 0.0f }, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (medianOf (c.values), c.median) << c.values.size();
}

// A song that fades out: the idle seconds at its end are not counted, and the scores are the
// medians of the counted ones (each score its own median, one odd second moves none of them).
TEST (ProgrammeSummary, AFadedSongKeepsTheScoresOfItsMusic)
{
    ProgrammeSummary programme;
    addSecond (programme, scored (0.70f, 0.60f, 0.50f, 0.90f, 0.66f));
    addSecond (programme, scored (0.72f, 0.10f, 0.52f, 0.88f, 0.40f)); // one odd second
    addSecond (programme, scored (0.74f, 0.64f, 0.54f, 0.86f, 0.70f));
    addSecond (programme, idle());
    addSecond (programme, idle());

    const auto r = programme.programmeReading (idle());
    EXPECT_EQ (programme.snapshots(), 5);
    EXPECT_EQ (programme.countedSnapshots(), 3);
    EXPECT_EQ (programme.countedSeconds(), 3);
    EXPECT_FLOAT_EQ (r.toneScore01, 0.72f);
    EXPECT_FLOAT_EQ (r.widthScore01, 0.60f);
    EXPECT_FLOAT_EQ (r.loudnessScore01, 0.52f);
    EXPECT_FLOAT_EQ (r.punchScore01, 0.88f);
    EXPECT_FLOAT_EQ (r.overallScore01, 0.66f);
    EXPECT_EQ (r.displayedTonePercent, 72);
    EXPECT_EQ (r.displayedLoudnessPercent, 52);
    EXPECT_FLOAT_EQ (r.loudnessAlignment.alignment, 0.52f);
    EXPECT_FLOAT_EQ (r.loudnessAlignment.deviation, 0.48f);
    EXPECT_EQ (r.loudnessAlignment.severity, 2);
    EXPECT_EQ (r.loudnessAlignment.confidence, 2);
    EXPECT_TRUE (r.hasSignal && r.valuesValid);
    EXPECT_FALSE (r.isStale || r.isUsingFallbackScore);
    // The lowest median names the status, with its own sentence.
    EXPECT_EQ (r.statusTitle, "Loudness");
    EXPECT_EQ (r.statusDetail, "Short-term loudness or true peak is outside the target zone.");
    EXPECT_EQ (r.statusSeverity, 2);
}

TEST (ProgrammeSummary, StatusOfTheProgramme)
{
    const struct
    {
        const char* name;
        std::vector<HaloState> snapshots;
        const char* title;
        float overall;
    } cases[] = {
        { "idle throughout", { idle(), idle(), idle() }, "Signal idle", 0.0f },
        { "no snapshot at all", {}, "Signal idle", 0.0f },
        { "signal but never valid", { idle(), invalid(), idle() }, "Metrics invalid", 0.0f },
        { "locked at a median of 82 %",
          { scored (0.9f, 0.9f, 0.9f, 0.9f, 0.82f), scored (0.9f, 0.9f, 0.9f, 0.9f, 0.95f),
            scored (0.2f, 0.2f, 0.2f, 0.2f, 0.2f) },
          "Locked",
          0.82f },
        { "just below the lock", { scored (0.8f, 0.9f, 0.9f, 0.85f, 0.8199f), invalid(), idle() }, "Tone", 0.8199f },
        { "ties go to tone", { scored (0.5f, 0.5f, 0.5f, 0.5f, 0.5f) }, "Tone", 0.5f },
        { "width before punch and loudness", { scored (0.6f, 0.4f, 0.4f, 0.4f, 0.5f) }, "Width", 0.5f },
        { "punch before loudness", { scored (0.6f, 0.6f, 0.4f, 0.4f, 0.5f) }, "Punch", 0.5f },
    };
    for (const auto& c : cases)
    {
        ProgrammeSummary programme;
        for (const auto& s : c.snapshots)
            addSecond (programme, s);
        const auto atEnd = c.snapshots.empty() ? idle() : c.snapshots.back();
        const auto r = programme.programmeReading (atEnd);
        EXPECT_EQ (r.statusTitle, c.title) << c.name;
        EXPECT_FLOAT_EQ (r.overallScore01, c.overall) << c.name;
        if (std::string (c.title) == "Signal idle" || std::string (c.title) == "Metrics invalid")
        {
            EXPECT_EQ (r.displayedTonePercent, 0) << c.name;
            EXPECT_TRUE (r.isStale && r.isUsingFallbackScore) << c.name;
        }
    }
}

// The figures at the end (metrics, candles, summary sentence) are the end's; only the scores,
// the domain records' scores and the status are the programme's.
TEST (ProgrammeSummary, MetricsStayThoseAtTheEnd)
{
    ProgrammeSummary programme;
    addSecond (programme, scored (0.6f, 0.6f, 0.6f, 0.6f, 0.6f));
    auto atEnd = idle();
    atEnd.integratedLufs = -14.0f;
    atEnd.spectralTilt = 0.51f;
    atEnd.humanSummary = "at the end";
    atEnd.minuteClose[9] = 0.25f;
    atEnd.toneAlignment.primaryMetric = 0.51f;
    const auto r = programme.programmeReading (atEnd);
    EXPECT_EQ (r.integratedLufs, -14.0f);
    EXPECT_EQ (r.spectralTilt, 0.51f);
    EXPECT_EQ (r.humanSummary, "at the end");
    EXPECT_EQ (r.minuteClose[9], 0.25f);
    EXPECT_EQ (r.toneAlignment.primaryMetric, 0.51f);
    EXPECT_FLOAT_EQ (r.toneScore01, 0.6f);
}

// Within a second the counted snapshots are averaged (the swing of a beat evens out), idle ones
// left out; across seconds the median decides. The second under way counts as it stands.
TEST (ProgrammeSummary, SecondsAreMeansOfTheirSnapshotsAndTheMedianTakesTheSeconds)
{
    ProgrammeSummary programme;
    // Second 1: 0.2 and 0.6 with an idle snapshot between them: 0.4.
    programme.add (scored (0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 1));
    programme.add (idle());
    programme.add (scored (0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 2));
    programme.endSecond();
    // Second 2: idle throughout, not counted.
    programme.add (idle());
    programme.endSecond();
    // Second 3: 0.9. Seconds 4 and 5, under way at the end: 0.5, then 0.7 (not yet ended).
    addSecond (programme, scored (0.9f, 0.9f, 0.9f, 0.9f, 0.9f));
    addSecond (programme, scored (0.5f, 0.5f, 0.5f, 0.5f, 0.5f));
    programme.add (scored (0.7f, 0.7f, 0.7f, 0.7f, 0.7f));

    EXPECT_EQ (programme.snapshots(), 7);
    EXPECT_EQ (programme.countedSnapshots(), 5);
    EXPECT_EQ (programme.countedSeconds(), 4);
    // The seconds read 0.4, 0.9, 0.5 and 0.7: the median is (0.5 + 0.7) / 2.
    const auto r = programme.programmeReading (idle());
    EXPECT_FLOAT_EQ (r.toneScore01, 0.6f);
    EXPECT_FLOAT_EQ (r.overallScore01, 0.6f);
    EXPECT_EQ (r.displayedWidthPercent, 60);
    EXPECT_EQ (r.toneAlignment.confidence, 2);
}
