#include "analysis/AnalysisEngine.h"
#include "analysis/Scoring.h"

#include <gtest/gtest.h>

#include <limits>

using merlox::EngineReading;
using merlox::HaloState;
using merlox::scoreReading;

namespace
{
// A reading whose every scored metric sits on its corridor centre, with full signal.
EngineReading onCentre()
{
    EngineReading r;
    auto& m = r.smoothed;
    m.activity = 1.0f;
    m.spectralTilt = 0.48f;
    m.stereoWidth = 0.52f;
    m.correlation = 0.5f;
    m.truePeakDbtp = -1.0f;
    m.samplePeakDbfs = -1.5f;
    m.integratedLufs = -11.5f;
    m.shortTermLufs = -11.5f;
    m.momentaryLufs = -11.5f;
    m.blockLufs = -11.5f;
    m.crestDb = 10.4f;
    m.punch = 0.58f;
    return r;
}

HaloState score (const EngineReading& r)
{
    return scoreReading (r, 1234.0);
}
} // namespace

TEST (Scoring, DefaultRecordIsIdle)
{
    const HaloState s;
    EXPECT_TRUE (s.isStale);
    EXPECT_FALSE (s.hasSignal);
    EXPECT_EQ (s.statusTitle, "Signal idle");
    EXPECT_EQ (s.statusDetail, "Play audio through MERLOX.");
    EXPECT_EQ (s.poolLabel, "PRO 25x6");
    EXPECT_EQ (s.poolSize, 25);
    EXPECT_EQ (s.correlation, 1.0f);
    EXPECT_EQ (s.integratedLufs, -90.0f);

    HaloState moved;
    HaloState source = score (onCentre());
    moved = std::move (source);
    EXPECT_EQ (moved.toneAlignment.description, "Spectral shape against a balanced production corridor.");
    EXPECT_EQ (moved.statusTitle, "Locked");
    EXPECT_FALSE (moved.humanSummary.empty());
}

TEST (Scoring, FreshEngineIsIdleWithFallbackScores)
{
    merlox::AnalysisEngine engine;
    engine.prepare (48000.0);
    const auto s = engine.snapshot();
    EXPECT_EQ (s.statusTitle, "Signal idle");
    EXPECT_EQ (s.statusDetail, "Route audio through MERLOX.");
    EXPECT_FALSE (s.hasSignal);
    EXPECT_TRUE (s.hasReference);
    EXPECT_TRUE (s.valuesValid);
    EXPECT_TRUE (s.isStale);
    EXPECT_TRUE (s.isUsingFallbackScore);
    EXPECT_GT (s.currentSnapshotTimestampMs, 0.0);
    for (const auto* d : { &s.toneAlignment, &s.widthAlignment, &s.loudnessAlignment, &s.punchAlignment })
    {
        EXPECT_EQ (d->alignment, 0.0f);
        EXPECT_EQ (d->deviation, 1.0f);
        EXPECT_EQ (d->severity, 3);
        EXPECT_EQ (d->confidence, 0);
    }
    EXPECT_EQ (s.overallScore01, 0.0f);
    EXPECT_EQ (s.humanSummary, "Current short-term LUFS -90.0, integrated LUFS -90.0, true peak -90.0 dBTP, sample "
                               "peak -90.0 dBFS, crest 0.0 dB, width 0.000, correlation 1.000, 5s history tracked "
                               "separately.");
}

TEST (Scoring, OnCentreIsLocked)
{
    const auto s = score (onCentre());
    for (const float v : { s.toneScore01, s.widthScore01, s.punchScore01, s.loudnessScore01, s.overallScore01 })
        EXPECT_EQ (v, 1.0f);
    for (const int p :
         { s.displayedTonePercent, s.displayedWidthPercent, s.displayedPunchPercent, s.displayedLoudnessPercent })
        EXPECT_EQ (p, 100);
    EXPECT_EQ (s.statusTitle, "Locked");
    EXPECT_EQ (s.statusDetail, "Tone, width, punch, and loudness are inside the pro corridor.");
    EXPECT_EQ (s.statusConfidence, 2);
    EXPECT_EQ (s.widthAlignment.primaryMetric, 0.52f);
    EXPECT_EQ (s.widthAlignment.secondaryMetric, 0.5f);
    EXPECT_EQ (s.loudnessAlignment.primaryMetric, -11.5f);
    EXPECT_EQ (s.loudnessAlignment.secondaryMetric, -1.0f);
}

TEST (Scoring, CapKeepsPerfectScoresForMetricsOnTarget)
{
    struct Case
    {
        float tilt, width;
        int tonePercent, widthPercent;
        float widthScore;
    };
    const Case cases[] = {
        { 0.48f, 0.526f, 100, 99, 0.99f },  // 0.006 off: alignment 0.992 capped to 0.99
        { 0.48f, 0.523f, 100, 100, -1.0f }, // 0.003 off: within tolerance, alignment 0.996
        { 0.483f, 0.52f, 99, 100, 1.0f },   // tone 0.993 rounds to 99 without a cap
    };
    for (const auto& c : cases)
    {
        auto r = onCentre();
        r.smoothed.spectralTilt = c.tilt;
        r.smoothed.stereoWidth = c.width;
        const auto s = score (r);
        EXPECT_EQ (s.displayedTonePercent, c.tonePercent) << c.tilt;
        EXPECT_EQ (s.displayedWidthPercent, c.widthPercent) << c.width;
        if (c.widthScore >= 0.0f)
            EXPECT_FLOAT_EQ (s.widthScore01, c.widthScore);
        EXPECT_FLOAT_EQ (s.widthAlignment.deviation + s.widthAlignment.alignment, 1.0f);
    }
}

TEST (Scoring, CorrelationPenalties)
{
    const std::pair<float, float> cases[] = {
        { 0.5f, 0.0f },   { 0.2f, 0.0f },  { 0.1f, 0.105f }, { 0.021f, 0.105f },
        { 0.02f, 0.21f }, { 0.0f, 0.21f }, { -0.8f, 0.21f },
    };
    for (const auto& [correlation, penalty] : cases)
    {
        auto r = onCentre();
        r.smoothed.correlation = correlation;
        EXPECT_NEAR (score (r).widthAlignment.deviation, penalty, 1e-6f) << correlation;
    }
}

TEST (Scoring, LoudnessDistanceSaturates)
{
    auto r = onCentre();
    r.smoothed.integratedLufs = -30.0f;
    r.smoothed.shortTermLufs = -30.0f;
    EXPECT_NEAR (score (r).loudnessAlignment.deviation, 0.58f, 1e-6f);
}

TEST (Scoring, SeverityAndConfidenceLevels)
{
    const std::pair<float, int> severities[] = { { 0.0f, 0 }, { 0.1999f, 0 }, { 0.2f, 1 },
                                                 { 0.4f, 2 }, { 0.65f, 3 },   { 1.0f, 3 } };
    for (const auto& [d, level] : severities)
        EXPECT_EQ (merlox::severityFor (d), level) << d;

    // g = 1.35 x activity: levels at 0.42 and 0.72.
    const std::pair<float, int> confidences[] = { { 0.0f, 0 },  { 0.3f, 0 },  { 0.32f, 1 },
                                                  { 0.53f, 1 }, { 0.54f, 2 }, { 1.0f, 2 } };
    for (const auto& [activity, level] : confidences)
        EXPECT_EQ (merlox::confidenceFor (activity), level) << activity;
}

TEST (Scoring, PercentagesRoundHalfToEvenInSinglePrecision)
{
    const std::pair<float, int> cases[] = { { 0.125f, 12 }, { 0.375f, 38 },  { 0.015f, 2 },
                                            { 0.025f, 2 },  { 0.995f, 100 }, { -0.1f, 0 } };
    for (const auto& [alignment, percent] : cases)
        EXPECT_EQ (merlox::displayedPercent (alignment), percent) << alignment;
}

TEST (Scoring, StatusOrderAndTies)
{
    HaloState s;
    s.hasSignal = true;
    s.valuesValid = true;
    for (auto* d : { &s.toneAlignment, &s.widthAlignment, &s.loudnessAlignment, &s.punchAlignment })
        d->deviation = 0.3f;

    s.overallScore01 = 0.82f;
    EXPECT_EQ (merlox::statusFor (s).title, "Locked");
    s.overallScore01 = 0.8199f;
    EXPECT_EQ (merlox::statusFor (s).title, "Tone");

    s.punchAlignment.deviation = 0.5f;
    s.loudnessAlignment.deviation = 0.5f;
    EXPECT_EQ (merlox::statusFor (s).title, "Punch");
    s.widthAlignment.deviation = 0.5f;
    EXPECT_EQ (merlox::statusFor (s).title, "Width");
    s.loudnessAlignment.deviation = 0.51f;
    s.loudnessAlignment.severity = 2;
    const auto worst = merlox::statusFor (s);
    EXPECT_EQ (worst.title, "Loudness");
    EXPECT_EQ (worst.detail, "Short-term loudness or true peak is outside the target zone.");
    EXPECT_EQ (worst.severity, 2);

    s.valuesValid = false;
    EXPECT_EQ (merlox::statusFor (s).title, "Metrics invalid");
    s.hasSignal = false;
    EXPECT_EQ (merlox::statusFor (s).title, "Signal idle");
}

TEST (Scoring, NonFiniteMetricsForceTheFallback)
{
    auto r = onCentre();
    r.smoothed.stereoWidth = std::numeric_limits<float>::quiet_NaN();
    const auto s = score (r);
    EXPECT_FALSE (s.valuesValid);
    EXPECT_TRUE (s.isStale);
    EXPECT_TRUE (s.isUsingFallbackScore);
    EXPECT_EQ (s.statusTitle, "Metrics invalid");
    EXPECT_EQ (s.statusSeverity, 2);
    EXPECT_EQ (s.overallScore01, 0.0f);
    EXPECT_EQ (s.displayedTonePercent, 0);
    EXPECT_EQ (s.widthAlignment.alignment, 0.0f);

    // Loudness range and block loudness take no part in the validity test.
    auto r2 = onCentre();
    r2.smoothed.lra = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (score (r2).valuesValid);
}

TEST (Scoring, CandlesAreCopiedOldestFirst)
{
    EngineReading r;
    for (int k = 0; k < merlox::kCandleSlots; ++k)
    {
        r.savedSessions[(size_t) k].close = (float) k;
        r.minuteCandles[(size_t) k].close = (float) k;
    }
    r.savedSessionWriteIndex = 3;
    r.minuteWriteIndex = 3;
    r.savedSessionCount = 10;
    r.minuteCandleCount = 4;
    const auto s = score (r);
    EXPECT_EQ (s.sessionClose[0], 3.0f);
    EXPECT_EQ (s.sessionClose[9], 2.0f);
    EXPECT_EQ (s.minuteClose[9], 3.0f); // the minute in progress is last
    EXPECT_EQ (s.minuteClose[0], 4.0f);
    EXPECT_EQ (s.minuteCandleCount, 4);
}

TEST (Scoring, EachMetricMovesItsDomainAndTheOverallScoreByItsWeight)
{
    // Each row moves one metric away from its centre by a known share of its span; the domain's
    // deviation is weight x share (plus nothing else, every other metric staying on centre), and
    // the overall score is 1 - (0.35 tone + 0.25 width + 0.20 loudness + 0.20 punch).
    using Field = float merlox::BlockMetrics::*;
    enum Domain
    {
        tone,
        width,
        loudness,
        punch
    };
    struct Case
    {
        const char* what;
        Field field;
        float value;
        Domain domain;
        double deviation;
        double overall;
    };
    using M = merlox::BlockMetrics;
    const Case cases[] = {
        // tilt 0.21 from 0.48, half its span of 0.42: 1.00 x 0.5
        { "tilt +0.21", &M::spectralTilt, 0.69f, tone, 0.5, 1.0 - 0.35 * 0.5 },
        // 0.48 from the centre is beyond the span: the distance saturates at 1
        { "tilt 0", &M::spectralTilt, 0.0f, tone, 1.0, 1.0 - 0.35 },
        // width 0.27 from 0.52, half its span of 0.54: 0.70 x 0.5
        { "width +0.27", &M::stereoWidth, 0.79f, width, 0.35, 1.0 - 0.25 * 0.35 },
        // correlation 0.1 with the width on centre: only the penalty
        { "correlation 0.1", &M::correlation, 0.1f, width, 0.105, 1.0 - 0.25 * 0.105 },
        // true peak 3.5 dB above -1 dBTP, half its span of 7: 0.24 x 0.5
        { "true peak +3.5 dB", &M::truePeakDbtp, 2.5f, loudness, 0.12, 1.0 - 0.20 * 0.12 },
        // short-term 3.5 LU above the integrated, half its span of 7: 0.18 x 0.5
        { "short-term +3.5 LU", &M::shortTermLufs, -8.0f, loudness, 0.09, 1.0 - 0.20 * 0.09 },
        // integrated 4 LU below -11.5 (half of 8), and so 4 LU below the short-term (4/7 of 7):
        // 0.58 x 0.5 + 0.18 x 4/7
        { "integrated -4 LU", &M::integratedLufs, -15.5f, loudness, 0.29 + 0.18 * 4.0 / 7.0,
          1.0 - 0.20 * (0.29 + 0.18 * 4.0 / 7.0) },
        // crest 5 dB above 10.4, half its span of 10: 0.62 x 0.5
        { "crest +5 dB", &M::crestDb, 15.4f, punch, 0.31, 1.0 - 0.20 * 0.31 },
        // punch 0.31 below 0.58, half its span of 0.62: 0.38 x 0.5
        { "punch -0.31", &M::punch, 0.27f, punch, 0.19, 1.0 - 0.20 * 0.19 },
        // crest 0.1 dB off: 0.62 x 0.01 leaves an alignment of 0.9938, capped to 0.99 because
        // the crest is more than 0.05 dB from its centre; the overall score takes the cap
        { "crest +0.1 dB", &M::crestDb, 10.5f, punch, 0.01, 1.0 - 0.20 * 0.01 },
        // true peak 0.07 dB off: 0.24 x 0.01, no cap (the integrated loudness is on target)
        { "true peak +0.07 dB", &M::truePeakDbtp, -0.93f, loudness, 0.0024, 1.0 - 0.20 * 0.0024 },
    };
    for (const auto& c : cases)
    {
        auto r = onCentre();
        r.smoothed.*c.field = c.value;
        const auto s = score (r);
        const merlox::DomainAlignment* domains[] = { &s.toneAlignment, &s.widthAlignment, &s.loudnessAlignment,
                                                     &s.punchAlignment };
        const float scores[] = { s.toneScore01, s.widthScore01, s.loudnessScore01, s.punchScore01 };
        for (int d = 0; d < 4; ++d)
        {
            const double expected = d == c.domain ? c.deviation : 0.0;
            EXPECT_NEAR (domains[d]->deviation, expected, 2e-6) << c.what << ", domain " << d;
            EXPECT_NEAR (scores[d], 1.0 - expected, 2e-6) << c.what << ", domain " << d;
        }
        EXPECT_NEAR (s.overallScore01, c.overall, 2e-6) << c.what;
    }
}
