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

// Restores the plug-in's host state with the named attributes changed, as a host loading a
// project or preset does.
bool restoreStateWith (juce::AudioPluginInstance& plugin,
                       const std::vector<std::pair<const char*, juce::String>>& values)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock blob;
    if (component == nullptr || !blob.fromBase64Encoding (component->getAllSubText()))
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (xml == nullptr || !xml->hasTagName ("MERLOX_STATE"))
        return false;
    for (const auto& [name, value] : values)
        xml->setAttribute (name, value);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    component->deleteAllTextElements();
    component->addTextElement (changed.toBase64Encoding());
    juce::MemoryBlock newState;
    juce::AudioProcessor::copyXmlToBinary (*head, newState);
    plugin.setStateInformation (newState.getData(), (int) newState.getSize());
    return true;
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

    // Types `text` into the text box at `box`, replacing what it holds.
    void typeInto (juce::Rectangle<int> box, const juce::String& text)
    {
        clickAt (box.getCentre());
        ASSERT_TRUE (pressKey ("ctrl+a"));
        ASSERT_TRUE (runXdotool ({ "type", "--delay", "5", text }));
        runMessageLoop (300);
    }

    // Types a question and presses ASK AI.
    void ask (const juce::String& question)
    {
        const auto layout = merlox::computeEditorLayout (kWidth, kHeight, 0, false);
        typeInto (layout.questionEditor, question);
        clickAt (layout.askButton.getCentre());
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

// The key on the wire, for every provider: a key saved in the window goes only to the address
// it was saved for, only in the header its protocol wants (Authorization on OpenAI's API, none
// on Ollama's), and a project that brings another address of its own gets no key at all. The
// credential store is out of reach in this test (kept for this session only), the case where
// the key lives in memory alone.
TEST_F (AssistantInTheWindow, TheKeyGoesOnlyToItsAddressInItsProtocolsHeader)
{
    struct Provider
    {
        const char* id;
        bool sendsKey;
        const char *health, *chat;
    };
    const Provider providers[] = { { "openai", true, "/models", "/chat/completions" },
                                   { "compatible", true, "/models", "/chat/completions" },
                                   { "ollama", false, "/api/tags", "/api/chat" } };
    showStartPanel (false);

    for (const auto& provider : providers)
    {
        SCOPED_TRACE (provider.id);
        const std::string id = provider.id, saved = "saved-" + id, project = "project-" + id;
        const juce::String key = "sk-test-wire-" + juce::String (provider.id) + "-5e1c";

        // The user's own route, with the key typed and saved for it.
        ASSERT_TRUE (restoreStateWith (*plugin, { { "aiProvider", provider.id },
                                                  { "apiEndpoint", juce::String (server.endpoint (saved)) },
                                                  { "aiModel", "merlox:latest" } }));
        ASSERT_TRUE (runUntil ([&] { return serverSaw ("GET", "/" + saved + provider.health); }, 10000))
            << "the saved route was not checked";
        showOptions (true);
        const auto options = merlox::computeEditorLayout (kWidth, kHeight, 0, true);
        typeInto (options.apiKeyEditor, key);
        clickAt (options.saveApiButton.getCentre());
        showOptions (false);
        ask ("Is the kick too loud?");
        ASSERT_TRUE (runUntil ([&] { return serverSaw ("POST", "/" + saved + provider.chat); }, 10000))
            << "no question came on the saved route";
        runMessageLoop (500);

        // A project that names an address of its own.
        ASSERT_TRUE (restoreStateWith (*plugin, { { "apiEndpoint", juce::String (server.endpoint (project)) } }));
        ASSERT_TRUE (runUntil ([&] { return serverSaw ("GET", "/" + project + provider.health); }, 10000))
            << "the project's route was not checked";
        ask ("And the snare?");
        ASSERT_TRUE (runUntil ([&] { return serverSaw ("POST", "/" + project + provider.chat); }, 10000))
            << "no question came on the project's route";
        runMessageLoop (500);

        int keyed = 0;
        for (const auto& request : server.requests())
        {
            const std::string path = request["path"];
            // Only this provider's requests: the key was typed for them.
            if (path.rfind ("/" + saved + "/", 0) != 0 && path.rfind ("/" + project + "/", 0) != 0)
                continue;
            const bool toSaved = path.rfind ("/" + saved + "/", 0) == 0;
            std::string authorization;
            for (const auto& [name, value] : request["headers"].items())
            {
                if (juce::String (name).equalsIgnoreCase ("Authorization"))
                    authorization = value;
                else
                    EXPECT_EQ (value.get<std::string>().find (key.toStdString()), std::string::npos)
                        << path << ": the key in the header " << name;
            }
            EXPECT_EQ (request["body"].get<std::string>().find (key.toStdString()), std::string::npos)
                << path << ": the key in the body";
            EXPECT_EQ (path.find (key.toStdString()), std::string::npos) << path;
            if (!toSaved || !provider.sendsKey)
                EXPECT_TRUE (authorization.empty()) << path << " got Authorization: " << authorization;
            else if (!authorization.empty())
                EXPECT_EQ (authorization, "Bearer " + key.toStdString()) << path;
            if (toSaved && path == "/" + saved + provider.chat)
            {
                EXPECT_EQ (authorization.empty(), !provider.sendsKey) << path;
                ++keyed;
            }
        }
        EXPECT_GE (keyed, 1);
    }
}

// The plug-in's last instance goes while its route check is held open by the server, and the
// host unloads the library: the check's thread has ended before the instance is gone, and the
// process ends cleanly and at once (merlox_editor_window_test --unload-probe, UnloadProbe.cpp).
TEST_F (AssistantInTheWindow, TheLastInstanceEndsItsRequestsBeforeTheLibraryUnloads)
{
    // The probe opens its own window on the settings file, which this test routes to a server
    // that never answers.
    window.reset();
    editor.reset();
    plugin.reset();
    runMessageLoop (200);
    juce::XmlDocument document (file);
    auto properties = document.getDocumentElement();
    ASSERT_NE (properties, nullptr);
    setValues (*properties, { { "apiEndpoint", juce::String (server.endpoint ("silent")) } });
    ASSERT_TRUE (properties->writeTo (file));

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto started = std::chrono::steady_clock::now();
    const auto result = runChild ({ self.toStdString(), "--unload-probe" }, { std::chrono::milliseconds (30000) });
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE (exitedWith (result, 0)) << result.out;
    EXPECT_TRUE (serverSaw ("GET", "/silent/api/tags")) << "the route check never reached the server";
    // The probe waits about a second on purpose; a worker waited for at the unload would add the
    // two seconds of its bound.
    EXPECT_LT (took, std::chrono::milliseconds (6000)) << result.out;
}
