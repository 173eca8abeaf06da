#include "ChatText.h"

namespace merlox
{
namespace
{
bool isBareJson (const juce::String& text)
{
    return (text.startsWith ("{") && text.endsWith ("}")) || (text.startsWith ("[") && text.endsWith ("]"));
}

// Typographic quotes that a model may spell as escapes, with and without the backslash.
struct QuoteEscape
{
    const char* code;
    const char* replacement;
};

constexpr QuoteEscape kQuoteEscapes[] = {
    { "u2019", "'" },
    { "u2018", "'" },
    { "u201c", "\"" },
    { "u201d", "\"" },
};

// Words some models print for missing numbers; replaced wherever they occur, also inside words.
constexpr const char* kNonNumbers[] = { "NaN", "undefined", "Infinity" };
} // namespace

juce::String transcriptForQuestion (const juce::String& question)
{
    if (question.isEmpty())
        return {};
    return ChatTexts::questionPrefix + question + ChatTexts::pendingSuffix;
}

juce::String cutOffAnswer (const juce::String& partialAnswer, const juce::String& reason)
{
    return partialAnswer + ChatTexts::cutOffNoteStart + reason + ChatTexts::cutOffNoteEnd;
}

juce::String cleanAnswer (const juce::String& rawAnswer)
{
    // The note is the client's own text, not the model's: it is neither cleaned nor part of
    // what decides whether the answer is bare JSON. A reason never holds a line break.
    const auto noteAt = rawAnswer.lastIndexOf (ChatTexts::cutOffNoteStart);
    if (noteAt >= 0)
    {
        const auto note = rawAnswer.substring (noteAt);
        if (note.trimEnd().endsWith (ChatTexts::cutOffNoteEnd) && !note.substring (2).containsChar ('\n'))
            return cleanAnswer (rawAnswer.substring (0, noteAt)) + note.trimEnd();
    }

    const auto answer = rawAnswer.trim();
    if (isBareJson (answer))
        return ChatTexts::structuredDataReply;

    // The order matters: a json fence goes before a bare fence, an escaped quote code before
    // the bare code.
    auto text = answer.replace ("```json", "").replace ("```", "");
    text = text.replace ("\\n", "\n").replace ("\\\"", "\"");
    for (const auto& quote : kQuoteEscapes)
        text =
            text.replace (juce::String ("\\") + quote.code, quote.replacement).replace (quote.code, quote.replacement);
    for (const auto* word : kNonNumbers)
        text = text.replace (word, ChatTexts::unavailableWord);
    return text.trim();
}

juce::String transcriptWithAnswer (const juce::String& transcript, const juce::String& cleanedAnswer)
{
    if (transcript.contains (ChatTexts::placeholder))
        return transcript.replace (ChatTexts::placeholder, ChatTexts::answerPrefix + cleanedAnswer);
    return cleanedAnswer;
}

} // namespace merlox
