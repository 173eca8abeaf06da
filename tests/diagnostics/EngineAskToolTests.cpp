// merlox-analyze --ask: the analysis's context document and the question go through the
// plug-in's own route code to a stand-in server on 127.0.0.1; the answer streams to the sink.
#include "EngineTestServer.h"

#include "analyze/AnalyzeCommand.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>

using merlox::test::EngineTestServer;

namespace
{
const std::string kAnswer = "Punch reads low: the crest factor is 6.1 dB, so the transients are squashed. "
                            "\xC3\x9C"
                            "ber-limiting \xE2\x80\x94 ease the limiter.";

// The settings file of a user who never opened MERLOX: the options on the command line decide.
class AskTool : public ::testing::Test
{
protected:
    juce::TemporaryFile home;
    EngineTestServer server;

    void SetUp() override
    {
        ASSERT_TRUE (home.getFile().createDirectory());
        setenv ("XDG_CONFIG_HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override { home.getFile().deleteRecursively(); }

    struct Run
    {
        int status = 0;
        std::string out, err, streamed;
        int pieces = 0;
    };

    Run ask (const std::string& endpoint, const std::string& provider = "ollama")
    {
        Run r;
        r.status = merlox::analyze::run ({ "--ask", "Why is my mix scored low on punch?", "--provider", provider,
                                           "--endpoint", endpoint, "--model", "merlox:latest" },
                                         r.out, r.err, {},
                                         [&r] (const std::string& text)
                                         {
                                             r.streamed += text;
                                             ++r.pieces;
                                         });
        return r;
    }
};
} // namespace

TEST_F (AskTool, StreamsTheAnswerOfEitherProtocol)
{
    for (const char* provider : { "ollama", "compatible" })
    {
        const auto r = ask (server.endpoint ("ok"), provider);
        EXPECT_EQ (r.status, 0) << r.err;
        EXPECT_EQ (r.err, "");
        EXPECT_EQ (r.streamed, kAnswer + "\n") << provider;
        EXPECT_GT (r.pieces, 10) << provider << ": shown as it arrives";
    }

    // A health check, then the question with the file's context, standard figures included.
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 4u);
    const auto body = nlohmann::json::parse (requests[1]["body"].get<std::string>());
    EXPECT_EQ (body["messages"][2]["content"], "Why is my mix scored low on punch?");
    const auto context = body["messages"][1]["content"].get<std::string>();
    const auto document = nlohmann::json::parse (context.substr (context.find ('{')));
    EXPECT_TRUE (document.contains ("ebu_r128"));
}

TEST_F (AskTool, FailuresExitThreeWithTheReasonOnOneLine)
{
    struct Case
    {
        std::string endpoint;
        const char* err;
        bool partial;
    };
    const Case cases[] = {
        { "http://127.0.0.1:" + std::to_string (merlox::test::refusedPort()),
          "merlox-analyze: AI route unavailable (connection refused)\n", false },
        { server.endpoint ("nomodel"), "merlox-analyze: AI route unavailable (model not found)\n", false },
        { server.endpoint ("status401"), "merlox-analyze: AI route unavailable (HTTP 401)\n", false },
        { server.endpoint ("cut"), "merlox-analyze: AI answer failed (connection closed early)\n", true },
        { "ftp://127.0.0.1/", "merlox-analyze: AI route unavailable (not an http or https address)\n", false },
    };
    for (const auto& c : cases)
    {
        const auto r = ask (c.endpoint);
        EXPECT_EQ (r.status, 3) << c.endpoint;
        EXPECT_EQ (r.err, c.err);
        EXPECT_EQ (r.streamed.empty(), !c.partial) << c.endpoint;
    }
}

TEST (AskToolUsage, BadCombinationsAreUsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        { "--ask", "q", "--provider", "anthropic" },
        { "--endpoint", "http://127.0.0.1:1" },
        { "--model", "m" },
        { "--ask", "q", "--json" },
        { "--ask", "q", "--context" },
        { "--ask", "   " },
        { "--ask" },
        { "--ask", "q", "a.wav", "b.wav" },
    };
    for (const auto& args : cases)
    {
        std::string out, err;
        EXPECT_EQ (merlox::analyze::run (args, out, err), 2) << args.front() << " " << args.back();
        EXPECT_TRUE (err.starts_with ("merlox-analyze: ")) << err;
    }
}
