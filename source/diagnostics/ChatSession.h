#pragma once

#include "DiagnosticInterpreter.h"
#include "EngineRoute.h"
#include "MerloxEngineClient.h"
#include "analysis/DeliveryTargets.h"
#include "analysis/StandardLoudnessMeter.h"

#include <optional>

namespace merlox
{

// One chat panel's exchange with the engine client, without any window: the editor forwards
// ASK and its timer ticks here and shows the transcript it gets back. Message thread only.
class ChatSession
{
public:
    ChatSession (DiagnosticInterpreter& interpreter, MerloxEngineClient& client);

    // A question of this panel still streaming when it goes is cancelled: nobody would read its
    // answer. A question another panel asked goes on.
    ~ChatSession();

    // ASK: refreshes `presentation` from the snapshot and the route, then sends the trimmed
    // question with that context, to which the standard meter's figures are added when given
    // (and, with them, the delivery target's, when one is given).
    // Returns the new transcript; an empty question clears it and sends nothing.
    const juce::String& ask (const juce::String& questionText, const HaloState& mixAState, const AssistantRoute& route,
                             DiagnosticPresentation& presentation,
                             const StandardLoudnessReading* standardReading = nullptr,
                             const DeliveryTarget* target = nullptr);

    // One timer tick: the new transcript when the client's answer changed it. While a
    // question is in flight the transcript shows the answer streamed so far, if any.
    std::optional<juce::String> poll();

    // The references' JSON (profiles, blend, differences, chat file) that the next question's
    // context carries as its member "references"; empty for none.
    std::string referenceContext;

    const juce::String& transcript() const noexcept { return chatTranscript; }

private:
    DiagnosticInterpreter& interpreter;
    MerloxEngineClient& client;
    juce::String chatTranscript;
    juce::String askedTranscript; // the transcript of the question being answered
    bool streamed = false;        // the transcript shows a partial answer
    uint64_t askedQuestion = 0;   // the client's number for the question this panel asked; 0 if none

    JUCE_DECLARE_NON_COPYABLE (ChatSession)
};

} // namespace merlox
