// The two texts built from outside data: the chat's cleaning of a model's answer, and the JSON
// context document built from a snapshot and the assistant route. The input fills the
// snapshot's numbers (any bit pattern, NaN and infinity included), its texts and the route's
// texts. Checked: every context document parses as strict JSON (nlohmann-json rejects raw
// control characters, bare nan and invalid UTF-8) and carries the route's texts unchanged; the
// cleaned answer is trimmed, keeps no placeholder words for missing numbers, and a bare JSON
// answer becomes the request to ask again.
#include "diagnostics/ChatText.h"
#include "diagnostics/DiagnosticInterpreter.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace
{
void require (bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Text as the plug-in holds it: a framework string is valid Unicode by construction (the text
// editors and our own texts make it so), and its UTF-8 reader trusts that. Input bytes that are
// not valid UTF-8 are taken one code point per byte instead.
juce::String text (FuzzedDataProvider& input, size_t maxLength = 600)
{
    const auto bytes = input.ConsumeRandomLengthString (maxLength);
    if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    juce::String latin1;
    for (const char c : bytes)
        if (c != 0)
            latin1 += (juce::juce_wchar) (unsigned char) c;
    return latin1;
}

juce::String asText (const nlohmann::json& value)
{
    const auto utf8 = value.get<std::string>();
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

void fill (FuzzedDataProvider& input, merlox::HaloState& s)
{
    for (auto* v : { &s.spectralTilt,  &s.stereoWidth,    &s.punch,        &s.momentaryLufs,
                     &s.shortTermLufs, &s.integratedLufs, &s.lra,          &s.samplePeakDbfs,
                     &s.truePeakDbtp,  &s.crestDb,        &s.correlation,  &s.overallScore01,
                     &s.toneScore01,   &s.widthScore01,   &s.punchScore01, &s.loudnessScore01,
                     &s.targetTone,    &s.targetWidth,    &s.targetPunch,  &s.targetLoudnessLufs,
                     &s.targetCrestDb })
        *v = input.ConsumeFloatingPoint<float>();
    for (auto* v : { &s.mode, &s.poolSize, &s.displayedTonePercent, &s.displayedWidthPercent, &s.displayedPunchPercent,
                     &s.displayedLoudnessPercent })
        *v = input.ConsumeIntegral<int32_t>();
    s.currentSnapshotTimestampMs = input.ConsumeFloatingPoint<double>();
    s.historyWindowMs = input.ConsumeFloatingPoint<double>();
    for (auto* b : { &s.hasSignal, &s.hasReference, &s.valuesValid, &s.isStale, &s.isUsingFallbackScore })
        *b = input.ConsumeBool();
    s.humanSummary = text (input, 300).toStdString();
    s.poolLabel = text (input, 60).toStdString();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);

    // The answer first, so that short inputs exercise the cleaning.
    const auto raw = text (input);
    const auto cleaned = merlox::cleanAnswer (raw);
    require (cleaned == cleaned.trim());
    for (const char* word : { "NaN", "undefined", "Infinity" })
        require (!cleaned.contains (word));
    const auto trimmed = raw.trim();
    if ((trimmed.startsWith ("{") && trimmed.endsWith ("}")) || (trimmed.startsWith ("[") && trimmed.endsWith ("]")))
        require (cleaned == merlox::ChatTexts::structuredDataReply);
    const auto transcript = merlox::transcriptForQuestion ("How is the mix?");
    require (merlox::transcriptWithAnswer (transcript, cleaned).contains (cleaned));

    // A clock of the input's choosing: the history's timing is part of what is fuzzed.
    double now = 0.0;
    merlox::DiagnosticInterpreter interpreter ([&now] { return now; });
    const auto provider = text (input), endpoint = text (input), apiKey = text (input), model = text (input);
    while (input.remaining_bytes() > 0)
    {
        merlox::HaloState state;
        fill (input, state);
        now = input.ConsumeFloatingPoint<double>();
        const auto presentation = interpreter.update (state, provider, endpoint, apiKey, model);
        const auto json = presentation.contextJson.toStdString();
        require (nlohmann::json::accept (json));

        const auto document = nlohmann::json::parse (json);
        // Compared as code points: the framework keeps the bytes of a string as given, and an
        // over-long UTF-8 sequence comes out of the document in its shortest form.
        require (asText (document.at ("model")) == model.trim());
        require (asText (document.at ("endpoint")) == endpoint.trim());
        require (document.at ("analysis_snapshot").at ("human_summary").is_string());
    }
    return 0;
}
