#include "ChatSession.h"

#include "ChatText.h"

namespace merlox
{

ChatSession::ChatSession (DiagnosticInterpreter& interpreterToUse, MerloxEngineClient& clientToUse)
    : interpreter (interpreterToUse)
    , client (clientToUse)
{
}

const juce::String& ChatSession::ask (const juce::String& questionText, const HaloState& mixAState,
                                      const AssistantRoute& route, DiagnosticPresentation& presentation)
{
    const auto question = questionText.trim();
    presentation = interpreter.update (mixAState, route.provider, route.endpoint, route.apiKey, route.model);

    chatTranscript = transcriptForQuestion (question);
    if (question.isNotEmpty())
        client.askAsync (question, presentation.contextJson);
    return chatTranscript;
}

std::optional<juce::String> ChatSession::poll()
{
    // The flag is read before the answer: once it is down, the answer copied next is the
    // worker's final one, never the interim text of a question being accepted.
    if (client.askInFlight.load())
        return std::nullopt;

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
