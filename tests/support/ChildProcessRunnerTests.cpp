// The runner that every test starting a program relies on: a crash must never read as an exit
// code, output must come back whole on both streams, and a child that hangs must not hold the
// test.
#include "support/ChildProcessRunner.h"

#include <gtest/gtest.h>

#include <csignal>

namespace merlox::test
{

TEST (ChildProcessRunner, HowAChildEndedIsReportedAsItHappened)
{
    struct Case
    {
        const char* script;
        int exitCode; // -1 when a signal ends it
        int signal;
    };
    const Case cases[] = {
        { "exit 0", 0, 0 },
        { "exit 3", 3, 0 },
        { "kill -SEGV $$", -1, SIGSEGV },
        { "kill -ABRT $$", -1, SIGABRT }, // how AddressSanitizer ends a program with abort_on_error=1
        { "kill -KILL $$", -1, SIGKILL },
    };
    for (const auto& c : cases)
    {
        const auto result = runChild ({ "/bin/sh", "-c", c.script });
        ASSERT_TRUE (result.started) << c.script;
        EXPECT_FALSE (result.timedOut) << c.script;
        EXPECT_EQ (result.signal, c.signal) << c.script << ": " << result.describe();
        EXPECT_EQ (result.exitCode, c.exitCode) << c.script << ": " << result.describe();
        EXPECT_EQ ((bool) exitedWith (result, 0), c.exitCode == 0 && c.signal == 0) << c.script;
    }
}

TEST (ChildProcessRunner, BothStreamsComeBackWholeWhateverTheirSize)
{
    // A megabyte on each stream, interleaved: far more than a pipe holds, so a runner that read
    // one stream to its end before the other would wait forever.
    const auto result = runChild ({ "/bin/sh", "-c",
                                    "i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero | tr '\\0' o; "
                                    "head -c 65536 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done" },
                                  { std::chrono::milliseconds (30000) });
    ASSERT_TRUE (exitedWith (result, 0));
    EXPECT_EQ (result.out, std::string (1 << 20, 'o'));
    EXPECT_EQ (result.err, std::string (1 << 20, 'e'));
}

TEST (ChildProcessRunner, AChildThatHangsIsKilledAtTheDeadline)
{
    const auto start = std::chrono::steady_clock::now();
    const auto result =
        runChild ({ "/bin/sh", "-c", "echo started; exec sleep 30" }, { std::chrono::milliseconds (300) });
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (10));
    EXPECT_TRUE (result.timedOut);
    EXPECT_EQ (result.out, "started\n");
    EXPECT_FALSE (exitedWith (result, 0));
}

TEST (ChildProcessRunner, AProgramThatIsNotThereDoesNotStart)
{
    const auto result = runChild ({ "/nonexistent/merlox-no-such-program" });
    EXPECT_FALSE (result.started);
    EXPECT_FALSE (exitedWith (result, 0));
}

} // namespace merlox::test
