// The assistant in the real window: a question typed into the chat and sent with ASK AI reaches
// a stand-in Ollama server on the loopback interface, and its streamed answer shows in the answer
// box, read back as a user would copy it.
#include "HostedEditor.h"
#include "diagnostics/EngineTestServer.h"

#include <gtest/gtest.h>

namespace
{
using namespace merlox::test;

const char* const kQuestion = "why is my mix scored low on punch?";
// What the stand-in server answers (engine_test_server.py), as UTF-8.
const char* const kAnswer = "Punch reads low: the crest factor is 6.1 dB, so the transients are squashed. "
                            "\xC3\x9C"
                            "ber-limiting \xE2\x80\x94 ease the limiter.";

// The settings file the plug-in reads its route from; the test's environment gives it a home.
juce::File settingsFile()
{
    const auto config = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    return config.isEmpty() ? juce::File() : juce::File (config).getChildFile ("MERLOX/MERLOX.config");
}

// Sets the named values in a settings document, keeping the rest.
void setValues (juce::XmlElement& properties, const std::vector<std::pair<const char*, juce::String>>& values)
{
    for (const auto& [name, value] : values)
    {
        auto* element = properties.getChildByAttribute ("name", name);
        if (element == nullptr)
        {
            element = properties.createNewChildElement ("VALUE");
            element->setAttribute ("name", name);
        }
        element->setAttribute ("val", value);
    }
}

// The window opened on a settings file that routes the assistant to the stand-in server; the
// file is put back as it was afterwards, for the other tests of this program.
class AssistantInTheWindow : public HostedWindowTest
{
protected:
    void SetUp() override
    {
        file = settingsFile();
        ASSERT_NE (file, juce::File()) << "XDG_CONFIG_HOME is not set";
        if (file.existsAsFile())
            originalText = file.loadFileAsString();
        auto properties = originalText.has_value() ? juce::parseXML (*originalText) : nullptr;
        if (properties == nullptr)
            properties = std::make_unique<juce::XmlElement> ("PROPERTIES");
        setValues (*properties, { { "aiProvider", "ollama" },
                                  { "apiEndpoint", juce::String (server.endpoint ("ok")) },
                                  { "aiModel", "merlox:latest" } });
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (properties->writeTo (file));
        HostedWindowTest::SetUp();
    }

    void TearDown() override
    {
        HostedWindowTest::TearDown();
        if (originalText.has_value())
            file.replaceWithText (*originalText);
        else
            file.deleteFile();
    }

    bool serverSaw (const char* method, const std::string& path) const
    {
        for (const auto& request : server.requests())
            if (request["method"] == method && request["path"] == path)
                return true;
        return false;
    }

    // Selects the answer box's text and copies it, then reads the clipboard. The box must have
    // the keyboard focus (a click in it).
    static std::string copiedAnswer()
    {
        if (!pressKey ("ctrl+a") || !pressKey ("ctrl+c"))
            return {};
        return x11::clipboardText ([] { runMessageLoop (20); }, 3000).value_or (std::string());
    }

    EngineTestServer server;
    juce::File file;
    std::optional<juce::String> originalText;
};
} // namespace

TEST_F (AssistantInTheWindow, AskAiShowsTheServersAnswerInTheAnswerBox)
{
    showStartPanel (false);
    const auto layout = merlox::computeEditorLayout (kWidth, kHeight, 0, false);
    // The window checks the route as it opens.
    ASSERT_TRUE (runUntil ([&] { return serverSaw ("GET", "/ok/api/tags"); }, 10000)) << "no health check came";

    clickAt (layout.questionEditor.getCentre());
    ASSERT_TRUE (runXdotool ({ "type", "--delay", "5", kQuestion }));
    runMessageLoop (300);
    clickAt (layout.askButton.getCentre());

    ASSERT_TRUE (runUntil ([&] { return serverSaw ("POST", "/ok/api/chat"); }, 10000)) << "no question came";
    for (const auto& request : server.requests())
        if (request["path"] == "/ok/api/chat")
        {
            const auto body = nlohmann::json::parse (request["body"].get<std::string>());
            EXPECT_EQ (body["messages"].back()["content"], kQuestion);
        }

    clickAt (layout.answerEditor.getCentre());
    std::string shown;
    EXPECT_TRUE (runUntil (
        [&]
        {
            shown = copiedAnswer();
            return shown.find (kAnswer) != std::string::npos;
        },
        15000))
        << "the answer box holds: " << shown;
    savePicture (pictureOf (*window), "editor-assistant-answer.png");
}
