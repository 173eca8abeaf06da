#include "HaloStateJson.h"

#include <cmath>
#include <cstdio>

namespace merlox
{
namespace
{
class JsonObjectWriter
{
public:
    explicit JsonObjectWriter (std::string& out)
        : out (out)
    {
        out += '{';
    }
    ~JsonObjectWriter() { out += '}'; }

    void number (const char* key, double value)
    {
        this->key (key);
        appendNumber (value);
    }

    void integer (const char* key, long long value)
    {
        this->key (key);
        out += std::to_string (value);
    }

    void boolean (const char* key, bool value)
    {
        this->key (key);
        out += value ? "true" : "false";
    }

    void text (const char* key, const std::string& value)
    {
        this->key (key);
        out += jsonQuoted (value);
    }

    template <typename Range>
    void array (const char* key, const Range& values)
    {
        this->key (key);
        out += '[';
        bool firstValue = true;
        for (const auto v : values)
        {
            if (!firstValue)
                out += ',';
            firstValue = false;
            appendNumber ((double) v);
        }
        out += ']';
    }

    void domain (const char* key, const DomainAlignment& d)
    {
        this->key (key);
        JsonObjectWriter inner (out);
        inner.number ("deviation", d.deviation);
        inner.number ("alignment", d.alignment);
        inner.integer ("severity", d.severity);
        inner.integer ("confidence", d.confidence);
        inner.number ("primary_metric", d.primaryMetric);
        inner.number ("secondary_metric", d.secondaryMetric);
        inner.text ("description", d.description);
    }

private:
    void key (const char* name)
    {
        if (!first)
            out += ',';
        first = false;
        out += jsonQuoted (name);
        out += ':';
    }

    void appendNumber (double value)
    {
        if (!std::isfinite (value))
        {
            out += "null";
            return;
        }
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%.9g", value);
        out += buffer;
    }

    std::string& out;
    bool first = true;
};
} // namespace

std::string jsonQuoted (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + 2);
    out += '"';
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if ((unsigned char) c < 0x20)
            {
                char buffer[8];
                std::snprintf (buffer, sizeof (buffer), "\\u%04x", (unsigned) (unsigned char) c);
                out += buffer;
            }
            else
            {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string haloStateToJson (const HaloState& s)
{
    std::string out;
    {
        JsonObjectWriter json (out);
        json.integer ("mode", s.mode);
        json.domain ("tone_alignment", s.toneAlignment);
        json.domain ("width_alignment", s.widthAlignment);
        json.domain ("loudness_alignment", s.loudnessAlignment);
        json.domain ("punch_alignment", s.punchAlignment);
        json.number ("spectral_tilt", s.spectralTilt);
        json.number ("stereo_width", s.stereoWidth);
        json.number ("punch", s.punch);
        json.number ("loudness_norm", s.loudnessNorm);
        json.number ("block_lufs", s.blockLufs);
        json.number ("momentary_lufs", s.momentaryLufs);
        json.number ("short_term_lufs", s.shortTermLufs);
        json.number ("integrated_lufs", s.integratedLufs);
        json.number ("lra", s.lra);
        json.number ("sample_peak_dbfs", s.samplePeakDbfs);
        json.number ("true_peak_dbtp", s.truePeakDbtp);
        json.number ("crest_db", s.crestDb);
        json.number ("correlation", s.correlation);
        json.number ("transient_motion", s.transientMotion);
        json.array ("band_energy", s.bandEnergy);
        json.array ("waveform", s.waveform);
        json.number ("live_candle_open", s.liveCandleOpen);
        json.number ("live_candle_high", s.liveCandleHigh);
        json.number ("live_candle_low", s.liveCandleLow);
        json.number ("live_candle_close", s.liveCandleClose);
        json.array ("session_open", s.sessionOpen);
        json.array ("session_high", s.sessionHigh);
        json.array ("session_low", s.sessionLow);
        json.array ("session_close", s.sessionClose);
        json.array ("minute_open", s.minuteOpen);
        json.array ("minute_high", s.minuteHigh);
        json.array ("minute_low", s.minuteLow);
        json.array ("minute_close", s.minuteClose);
        json.integer ("saved_session_count", s.savedSessionCount);
        json.integer ("minute_candle_count", s.minuteCandleCount);
        json.number ("target_tone", s.targetTone);
        json.number ("target_width", s.targetWidth);
        json.number ("target_punch", s.targetPunch);
        json.number ("target_loudness_lufs", s.targetLoudnessLufs);
        json.number ("target_crest_db", s.targetCrestDb);
        json.integer ("pool_size", s.poolSize);
        json.text ("pool_label", s.poolLabel);
        json.number ("overall_score01", s.overallScore01);
        json.number ("tone_score01", s.toneScore01);
        json.number ("width_score01", s.widthScore01);
        json.number ("punch_score01", s.punchScore01);
        json.number ("loudness_score01", s.loudnessScore01);
        json.integer ("displayed_tone_percent", s.displayedTonePercent);
        json.integer ("displayed_width_percent", s.displayedWidthPercent);
        json.integer ("displayed_punch_percent", s.displayedPunchPercent);
        json.integer ("displayed_loudness_percent", s.displayedLoudnessPercent);
        json.boolean ("has_signal", s.hasSignal);
        json.boolean ("has_reference", s.hasReference);
        json.boolean ("values_valid", s.valuesValid);
        json.boolean ("is_stale", s.isStale);
        json.boolean ("is_using_fallback_score", s.isUsingFallbackScore);
        json.number ("current_snapshot_timestamp_ms", s.currentSnapshotTimestampMs);
        json.number ("history_window_ms", s.historyWindowMs);
        json.text ("human_summary", s.humanSummary);
        json.text ("status_title", s.statusTitle);
        json.text ("status_detail", s.statusDetail);
        json.integer ("status_severity", s.statusSeverity);
        json.integer ("status_confidence", s.statusConfidence);
    }
    return out;
}

} // namespace merlox
