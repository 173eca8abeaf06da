#include "DiagnosticsTestSupport.h"
#include "diagnostics/ChatSession.h"
#include "diagnostics/ChatText.h"

#include <gtest/gtest.h>

using merlox::AssistantRoute;
using merlox::ChatSession;
using merlox::cleanAnswer;
using merlox::DiagnosticInterpreter;
using merlox::DiagnosticPresentation;
using merlox::HaloState;
using merlox::MerloxEngineClient;
using merlox::transcriptForQuestion;
using merlox::transcriptWithAnswer;
using merlox::test::HeldWorkers;
using merlox::test::ManualClock;

using merlox::test::kUnavailableAnswer;

namespace
{
const char* const kStructured = "I received structured model data instead of a normal answer. Ask again in plain "
                                "language and I will respond conversationally from the current mix snapshot.";
const char* const kPending = "\n\nMERLOX: Reading current mix snapshot...";
} // namespace

TEST (ChatCleaning, AnswersAreCleanedInOrder)
{
    struct Case
    {
        const char* what;
        juce::String raw, shown;
    };
    const Case cases[] = {
        { "plain answer", kUnavailableAnswer, kUnavailableAnswer },
        { "surrounding blanks", "  \n Lower the bass.\n\n", "Lower the bass." },
        { "bare object", "{\"loudness\": -14}", kStructured },
        { "bare array", "[1, 2, 3]", kStructured },
        { "object after trimming", " \n{\"a\":1}\t", kStructured },
        { "empty object", "{}", kStructured },
        { "open brace only", "{ the mix is fine", "{ the mix is fine" },
        { "array then prose", "[1] is the first point", "[1] is the first point" },
        { "mismatched brackets", "{1, 2]", "{1, 2]" },
        { "fenced json", "```json\n{\"a\": 1}\n```", "{\"a\": 1}" },
        { "bare fence", "```\nkeep -1 dB of headroom\n```", "keep -1 dB of headroom" },
        { "fenced json with escapes", "```json {\\\"a\\\":\\\"b\\\"} ```", "{\"a\":\"b\"}" },
        { "escaped line feed", "Line one\\nLine two", "Line one\nLine two" },
        { "escaped quote", "It reads \\\"hot\\\".", "It reads \"hot\"." },
        { "escaped line feeds at the ends", "\\nAnswer\\n", "Answer" },
        { "right quote with backslash", "It\\u2019s loud", "It's loud" },
        { "right quote without", "Itu2019s loud", "It's loud" },
        { "left quote", "\\u2018hot\\u2019 and u2018cold u2019", "'hot' and 'cold '" },
        { "double quotes with backslash", "\\u201cwide\\u201d", "\"wide\"" },
        { "double quotes without", "u201cnarrowu201d", "\"narrow\"" },
        { "upper-case code untouched", "\\u201C", "\\u201C" },
        { "NaN", "Tilt: NaN", "Tilt: unavailable" },
        { "undefined", "Width is undefined.", "Width is unavailable." },
        { "Infinity", "Crest -Infinity dB", "Crest -unavailable dB" },
        { "inside words", "NaNo undefinedness Infinityx", "unavailableo unavailableness unavailablex" },
        { "case-sensitive", "nan NAN infinity", "nan NAN infinity" },
        { "blanks only", " \t\n ", "" },
        // A cut-off answer keeps its note; the answer before it is judged alone.
        { "cut-off answer starting with a bracket", "[1] The kick is buried\n\n[Answer cut off: timed out.]",
          "[1] The kick is buried\n\n[Answer cut off: timed out.]" },
        { "cut-off bare array", "[1, 2, 3]\n\n[Answer cut off: connection closed early.]",
          juce::String (kStructured) + "\n\n[Answer cut off: connection closed early.]" },
        { "cut-off object", "{\"a\": 1\n\n[Answer cut off: timed out.]", "{\"a\": 1\n\n[Answer cut off: timed out.]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cleanAnswer (c.raw), c.shown) << c.what;
}

TEST (ChatTranscript, QuestionAndAnswerTexts)
{
    EXPECT_EQ (transcriptForQuestion ("Too loud?"), juce::String ("You: Too loud?") + kPending);
    EXPECT_EQ (transcriptForQuestion (""), "");

    struct Case
    {
        juce::String before, answer, after;
    };
    const Case cases[] = {
        { juce::String ("You: Q") + kPending, "A", "You: Q\n\nMERLOX: A" },
        { "You: Q\n\nMERLOX: A", "A", "A" },
        { "", "A", "A" },
        { "A", "A", "A" },
        { "MERLOX: Reading current mix snapshot... MERLOX: Reading current mix snapshot...", "A",
          "MERLOX: A MERLOX: A" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (transcriptWithAnswer (c.before, c.answer), c.after) << c.before;
}

namespace
{
class Chat : public ::testing::Test
{
protected:
    ManualClock clock;
    DiagnosticInterpreter interpreter{ clock.function() };
    HeldWorkers workers;
    MerloxEngineClient client{ workers.starter() };
    ChatSession chat{ interpreter, client };
    DiagnosticPresentation presentation;
    AssistantRoute route{ "", " http://127.0.0.1:11434 ", "", "merlox:latest" };

    const juce::String& ask (const juce::String& question)
    {
        return chat.ask (question, HaloState{}, route, presentation);
    }

    void setClientAnswer (const juce::String& text)
    {
        const juce::ScopedLock lock (client.stateLock);
        client.answerText = text;
    }

    void TearDown() override { workers.runAll(); }
};
} // namespace

TEST_F (Chat, ExchangeSettlesInTwoTicks)
{
    EXPECT_EQ (ask ("  How loud is the chorus?\n"), juce::String ("You: How loud is the chorus?") + kPending);
    EXPECT_EQ (workers.starts, 1);

    // The client's interim text never takes the place of the placeholder.
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_FALSE (chat.poll().has_value());
    EXPECT_EQ (chat.transcript(), juce::String ("You: How loud is the chorus?") + kPending);

    workers.runAll();
    EXPECT_EQ (chat.poll(), juce::String ("You: How loud is the chorus?\n\nMERLOX: ") + kUnavailableAnswer);
    EXPECT_EQ (chat.poll(), juce::String (kUnavailableAnswer));
    EXPECT_FALSE (chat.poll().has_value());
    EXPECT_EQ (chat.transcript(), kUnavailableAnswer);
}

TEST_F (Chat, AskRefreshesTheContextFirst)
{
    HaloState s;
    s.humanSummary = "Punchy and wide.";
    s.displayedTonePercent = 64;
    chat.ask ("Is it wide enough?", s, route, presentation);

    const auto json = merlox::test::parseStrictly (presentation.contextJson);
    ASSERT_FALSE (json.is_discarded());
    EXPECT_EQ (json["analysis_snapshot"]["human_summary"], "Punchy and wide.");
    EXPECT_EQ (json["analysis_snapshot"]["displayed_tone_percent"], 64);
    EXPECT_EQ (json["endpoint"], "http://127.0.0.1:11434");
    EXPECT_TRUE (presentation.routeConfigured);
}

TEST_F (Chat, BlankQuestionClearsTheTranscriptAndSendsNothing)
{
    ask ("Why?");
    workers.runAll();
    chat.poll();

    EXPECT_EQ (ask (" \t\n "), "");
    EXPECT_EQ (workers.starts, 1);
    EXPECT_FALSE (client.askInFlight.load());
    EXPECT_NE (presentation.contextJson, "{}"); // the context is refreshed all the same

    // The answer the client still holds comes back, cleaned, on the next tick.
    EXPECT_EQ (chat.poll(), juce::String (kUnavailableAnswer));
}

TEST_F (Chat, QuestionWhileAnotherIsInFlightWaitsForThatAnswer)
{
    ask ("First?");
    EXPECT_EQ (ask ("Second?"), juce::String ("You: Second?") + kPending);
    EXPECT_EQ (workers.starts, 1);

    workers.runAll();
    EXPECT_EQ (chat.poll(), juce::String ("You: Second?\n\nMERLOX: ") + kUnavailableAnswer);
}

TEST_F (Chat, NewSessionShowsTheAnswerTheClientAlreadyHolds)
{
    setClientAnswer ("```json\n{\"tilt\": NaN}\n```");
    ChatSession reopened{ interpreter, client };
    EXPECT_EQ (reopened.transcript(), "");
    EXPECT_EQ (reopened.poll(), juce::String ("{\"tilt\": unavailable}"));
    EXPECT_FALSE (reopened.poll().has_value());

    setClientAnswer ("{\"tilt\": 0.5}");
    EXPECT_EQ (reopened.poll(), juce::String (kStructured));
}

TEST_F (Chat, NothingIsShownBeforeAnyAnswer)
{
    EXPECT_FALSE (chat.poll().has_value());
    EXPECT_EQ (chat.transcript(), "");
}

TEST_F (Chat, KeyStaysOutOfContextAndTranscript)
{
    route = { "OpenAI", "https://api.example.invalid/v1", "FAKE-KEY-0000-not-a-real-credential", "gpt" };
    ask ("What does the key do?");
    EXPECT_TRUE (presentation.routeConfigured);
    EXPECT_FALSE (presentation.contextJson.contains ("FAKE-KEY"));
    EXPECT_FALSE (chat.transcript().contains ("FAKE-KEY"));
}
