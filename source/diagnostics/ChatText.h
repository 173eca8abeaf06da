#pragma once

#include <juce_core/juce_core.h>

namespace merlox
{

// The chat's own texts.
struct ChatTexts
{
    static constexpr const char* questionPrefix = "You: ";
    static constexpr const char* pendingSuffix = "\n\nMERLOX: Reading current mix snapshot...";
    static constexpr const char* placeholder = "MERLOX: Reading current mix snapshot...";
    static constexpr const char* answerPrefix = "MERLOX: ";
    static constexpr const char* structuredDataReply =
        "I received structured model data instead of a normal answer. Ask again in plain language and I will "
        "respond conversationally from the current mix snapshot.";
    static constexpr const char* unavailableWord = "unavailable";
    // Put after the text of an answer that did not end ("\n\n[Answer cut off: timed out.]").
    static constexpr const char* cutOffNoteStart = "\n\n[Answer cut off: ";
    static constexpr const char* cutOffNoteEnd = ".]";
};

// The transcript right after ASK: the question with the answer placeholder, or empty for an
// empty question. The question is expected trimmed.
juce::String transcriptForQuestion (const juce::String& question);

// Makes a model's raw answer presentable: a bare JSON object or array is replaced by a
// request to ask again, and code fences, leftover escapes and non-numeric placeholders for
// missing values are cleaned out. The note of a cut-off answer is kept as it is and the answer
// before it judged alone.
juce::String cleanAnswer (const juce::String& rawAnswer);

// The text of an answer that did not end, with the reason in its note.
juce::String cutOffAnswer (const juce::String& partialAnswer, const juce::String& reason);

// The transcript once an answer is in: the placeholder becomes the answer, or, when there is
// no placeholder left, the answer stands alone.
juce::String transcriptWithAnswer (const juce::String& transcript, const juce::String& cleanedAnswer);

} // namespace merlox
