#include "ChatSession.h"

#include "ChatText.h"
#include "DeliveryTargetJson.h"
#include "StandardLoudnessJson.h"

namespace merlox
{

ChatSession::ChatSession (DiagnosticInterpreter& interpreterToUse, MerloxEngineClient& clientToUse)
    : interpreter (interpreterToUse)
    , client (clientToUse)
{
}

ChatSession::~ChatSession()
{
    client.cancelQuestion (askedQuestion);
}

const juce::String& ChatSession::ask (const juce::String& questionText, const HaloState& mixAState,
                                      const AssistantRoute& route, DiagnosticPresentation& presentation,
                                      const StandardLoudnessReading* standardReading, const DeliveryTarget* target)
{
    const auto question = questionText.trim();
    presentation = interpreter.update (mixAState, route.provider, route.endpoint, route.apiKey, route.model);
    if (standardReading != nullptr)
        presentation.contextJson =
            juce::String (withStandardLoudness (presentation.contextJson.toStdString(), *standardReading));
    if (standardReading != nullptr && target != nullptr)
        presentation.contextJson =
            juce::String (withDeliveryTarget (presentation.contextJson.toStdString(), *target, *standardReading));
    if (!referenceContext.empty())
        presentation.contextJson =
            juce::String (withJsonMember (presentation.contextJson.toStdString(), "references", referenceContext));

    chatTranscript = transcriptForQuestion (question);
    askedTranscript = chatTranscript;
    streamed = false;
    // A refused question (one is still streaming) leaves the number of the one in flight: it
    // is the one to cancel when the panel closes.
    if (question.isNotEmpty())
        if (const auto number = client.askAsync (question, presentation.contextJson); number != 0)
            askedQuestion = number;
    return chatTranscript;
}

std::optional<juce::String> ChatSession::poll()
{
    // The flag is read before the answer: once it is down, the answer copied next is the
    // worker's final one, never the interim text of a question being accepted.
    if (client.askInFlight.load())
    {
        const auto partial = client.currentPartialAnswer();
        if (partial.isEmpty() || !askedTranscript.contains (ChatTexts::placeholder))
            return std::nullopt;
        auto updated = transcriptWithAnswer (askedTranscript, cleanAnswer (partial));
        if (updated == chatTranscript)
            return std::nullopt;
        streamed = true;
        chatTranscript = std::move (updated);
        return chatTranscript;
    }

    // A streamed answer settles like any other: first in place of the placeholder.
    if (streamed)
    {
        chatTranscript = askedTranscript;
        streamed = false;
    }

    const auto answer = client.currentAnswerText();
    if (answer.isEmpty())
        return std::nullopt;

    auto updated = transcriptWithAnswer (chatTranscript, cleanAnswer (answer));
    if (updated == chatTranscript)
        return std::nullopt;

    chatTranscript = std::move (updated);
    return chatTranscript;
}

} // namespace merlox
