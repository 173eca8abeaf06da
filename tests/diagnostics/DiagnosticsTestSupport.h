#pragma once

#include "diagnostics/DiagnosticInterpreter.h"
#include "diagnostics/MerloxEngineClient.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace merlox::test
{

// What the window shows when no engine answered.
inline constexpr const char* kUnavailableAnswer = "Local model response was unavailable for this request.";

// A millisecond clock that moves only when told to.
struct ManualClock
{
    double nowMs = 1000.0;
    DiagnosticInterpreter::Clock function()
    {
        return [this] { return nowMs; };
    }
};

// Stands in for the operating system's threads: a worker waits here until the test runs it,
// and starting can be made to fail.
struct HeldWorkers
{
    std::vector<std::function<void()>> pending;
    int starts = 0;
    bool refuseToStart = false;

    MerloxEngineClient::ThreadStarter starter()
    {
        return [this] (WorkerThreads&, std::function<void()> work)
        {
            if (refuseToStart)
                return false;
            ++starts;
            pending.push_back (std::move (work));
            return true;
        };
    }

    void runAll()
    {
        auto work = std::move (pending);
        pending.clear();
        for (auto& w : work)
            w();
    }
};

// A strict parse: the discarded value on any deviation from the JSON grammar.
inline nlohmann::json parseStrictly (const juce::String& text)
{
    return nlohmann::json::parse (text.toStdString(), nullptr, false);
}

} // namespace merlox::test
