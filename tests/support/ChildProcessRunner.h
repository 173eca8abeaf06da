#pragma once

// Runs a program to its end and reports how it ended. A child killed by a signal (a crash, a
// sanitizer's abort, a kill) is reported as such and never as an exit code: JUCE 7's
// ChildProcess reaps the child in isRunning() without keeping its status and then reads 0, so a
// crash there looks like success.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace merlox::test
{

struct ChildResult
{
    bool started = false;  // the program was found and executed
    bool timedOut = false; // it was still running at the deadline and was killed
    int exitCode = -1;     // when it exited by itself
    int signal = 0;        // the signal that ended it, 0 if it exited
    std::string out, err;  // everything it wrote to standard output and standard error

    bool exited() const { return started && !timedOut && signal == 0 && exitCode >= 0; }

    // "exit 2", "killed by signal 11 (Segmentation fault)", "timed out", "did not start".
    std::string describe() const;
};

struct ChildOptions
{
    std::chrono::milliseconds timeout{ 60000 };
};

// Runs argv[0] (looked up in PATH when it has no slash) with argv, this process's environment
// and standard input from /dev/null. Both output streams are read as they come, so a child that fills one pipe while
// the other is being read never stalls.
ChildResult runChild (const std::vector<std::string>& argv, const ChildOptions& options = {});

// Passes when the child exited by itself with `code`; otherwise says how it ended, with its
// standard error.
::testing::AssertionResult exitedWith (const ChildResult& result, int code);

// Passes when the child exited by itself with one of `codes`.
::testing::AssertionResult exitedWithOneOf (const ChildResult& result, std::initializer_list<int> codes);

} // namespace merlox::test
