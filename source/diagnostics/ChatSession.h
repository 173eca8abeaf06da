#pragma once

#include "DiagnosticInterpreter.h"
#include "MerloxEngineClient.h"

#include <optional>

namespace merlox
{

// The assistant route as the editor's controls hold it, untrimmed.
struct AssistantRoute
{
    juce::String provider;
    juce::String endpoint;
    juce::String apiKey;
    juce::String model;
};

// One chat panel's exchange with the engine client, without any window: the editor forwards
// ASK and its timer ticks here and shows the transcript it gets back. Message thread only.
class ChatSession
{
public:
    explicit ChatSession (DiagnosticInterpreter& interpreter = DiagnosticInterpreter::instance(),
                          MerloxEngineClient& client = MerloxEngineClient::instance());

    // ASK: refreshes `presentation` from the snapshot and the route, then sends the trimmed
    // question with that context. Returns the new transcript; an empty question clears it
    // and sends nothing.
    const juce::String& ask (const juce::String& questionText, const HaloState& mixAState, const AssistantRoute& route,
                             DiagnosticPresentation& presentation);

    // One timer tick: the new transcript when the client's answer changed it. While a
    // question is in flight the transcript is left alone.
    std::optional<juce::String> poll();

    const juce::String& transcript() const noexcept { return chatTranscript; }

private:
    DiagnosticInterpreter& interpreter;
    MerloxEngineClient& client;
    juce::String chatTranscript;

    JUCE_DECLARE_NON_COPYABLE (ChatSession)
};

} // namespace merlox
