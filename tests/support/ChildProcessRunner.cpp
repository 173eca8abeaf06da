#include "ChildProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace merlox::test
{
namespace
{
struct Pipe
{
    int readEnd = -1, writeEnd = -1;

    bool open()
    {
        int fds[2];
        if (pipe2 (fds, O_CLOEXEC) != 0)
            return false;
        readEnd = fds[0];
        writeEnd = fds[1];
        return true;
    }

    static void closeEnd (int& fd)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    ~Pipe()
    {
        closeEnd (readEnd);
        closeEnd (writeEnd);
    }
};

int millisecondsUntil (std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
    return (int) std::clamp<long long> (left.count(), 0, 1000);
}
} // namespace

std::string ChildResult::describe() const
{
    if (!started)
        return "did not start";
    if (timedOut)
        return "timed out and was killed";
    if (signal != 0)
        return "killed by signal " + std::to_string (signal) + " (" + strsignal (signal) + ")";
    return "exit " + std::to_string (exitCode);
}

ChildResult runChild (const std::vector<std::string>& argv, const ChildOptions& options)
{
    ChildResult result;
    if (argv.empty())
        return result;

    Pipe out, err;
    if (!out.open() || !err.open())
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, out.writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, err.writeEnd, STDERR_FILENO);

    // The child starts with the default dispositions and no blocked signals, whatever the test
    // process has set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp (&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    if (spawned != 0)
        return result;

    Pipe::closeEnd (out.writeEnd);
    Pipe::closeEnd (err.writeEnd);

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    char buffer[65536];
    while (out.readEnd >= 0 || err.readEnd >= 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            result.timedOut = true;
            kill (pid, SIGKILL);
            break;
        }

        pollfd fds[2];
        nfds_t count = 0;
        for (const int fd : { out.readEnd, err.readEnd })
            if (fd >= 0)
                fds[count++] = { fd, POLLIN, 0 };
        if (poll (fds, count, millisecondsUntil (deadline)) < 0 && errno != EINTR)
            break;

        for (nfds_t k = 0; k < count; ++k)
        {
            if (fds[k].revents == 0)
                continue;
            auto& fd = fds[k].fd == out.readEnd ? out.readEnd : err.readEnd;
            auto& text = fds[k].fd == out.readEnd ? result.out : result.err;
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n > 0)
                text.append (buffer, (size_t) n);
            else if (n == 0 || errno != EINTR)
                Pipe::closeEnd (fd);
        }
    }

    // Both streams are closed; the child may still be running (it closed them itself), so the
    // wait is bounded by the same deadline.
    int status = 0;
    for (;;)
    {
        const pid_t waited = waitpid (pid, &status, result.timedOut ? 0 : WNOHANG);
        if (waited == pid)
            break;
        if (waited < 0 && errno != EINTR)
            return result;
        if (waited == 0)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                result.timedOut = true;
                kill (pid, SIGKILL);
            }
            else
                usleep (2000);
        }
    }

    result.started = true;
    if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    else if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    return result;
}

::testing::AssertionResult exitedWithOneOf (const ChildResult& result, std::initializer_list<int> codes)
{
    if (result.exited() && std::find (codes.begin(), codes.end(), result.exitCode) != codes.end())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the child " << result.describe() << "; its standard error:\n"
                                         << result.err.substr (0, 4000);
}

::testing::AssertionResult exitedWith (const ChildResult& result, int code)
{
    return exitedWithOneOf (result, { code });
}

} // namespace merlox::test
