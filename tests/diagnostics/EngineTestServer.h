#pragma once

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
    #include "WindowsEngineTestServer.h"
#else

    #include <arpa/inet.h>
    #include <fcntl.h>
    #include <netinet/in.h>
    #include <sys/socket.h>
    #include <sys/wait.h>
    #include <unistd.h>

namespace merlox::test
{
// The reason a stream that the server cuts short ends with.
inline constexpr const char* kCutReason = "connection closed early";
// The reason a request to a server whose certificate the system does not trust fails with.
inline constexpr const char* kUntrustedCertificateReason = "certificate rejected";

// The loopback stand-in for Ollama and OpenAI-compatible servers (engine_test_server.py),
// started for one test and stopped with it. Its endpoints are http(s)://127.0.0.1:PORT/MODE,
// where MODE picks how it behaves; every request it gets is in requests().
class EngineTestServer
{
public:
    struct Options
    {
        std::string apiKey;     // when set, the OpenAI routes answer 401 without it
        std::string redirectTo; // where the "redirect" mode sends requests
        std::string certFile;   // https with this certificate when set
        std::string certKeyFile;
        bool selfSigned = false; // the Windows build's launcher makes the certificate
    };

    // (Two constructors: a default argument may not use Options' member initialisers here.)
    EngineTestServer()
        : EngineTestServer (Options())
    {
    }

    explicit EngineTestServer (const Options& options)
    {
        char dirTemplate[] = "/tmp/merlox-engine-XXXXXX";
        if (mkdtemp (dirTemplate) == nullptr)
            throw std::runtime_error ("no scratch folder");
        folder = dirTemplate;
        logPath = folder + "/requests.jsonl";

        std::vector<std::string> args{ "python3", MERLOX_ENGINE_TEST_SERVER, "--log", logPath };
        if (!options.apiKey.empty())
            args.insert (args.end(), { "--key", options.apiKey });
        if (!options.redirectTo.empty())
            args.insert (args.end(), { "--redirect-to", options.redirectTo });
        if (!options.certFile.empty())
            args.insert (args.end(), { "--cert", options.certFile, "--cert-key", options.certKeyFile });

        int toChild[2], fromChild[2];
        if (pipe2 (toChild, O_CLOEXEC) != 0 || pipe2 (fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error ("no pipe");
        // Built before the fork: the child of a threaded process may not allocate.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        // A leak checker preloaded into the test judges the test alone, not the interpreter.
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string_view (*e).rfind ("LD_PRELOAD=", 0) != 0)
                envp.push_back (*e);
        envp.push_back (nullptr);
        pid = fork();
        if (pid == 0)
        {
            dup2 (toChild[0], 0);
            dup2 (fromChild[1], 1);
            execvpe ("python3", argv.data(), envp.data());
            _exit (127);
        }
        close (toChild[0]);
        close (fromChild[1]);
        stdinOfServer = toChild[1];

        std::string line;
        char c = 0;
        while (read (fromChild[0], &c, 1) == 1 && c != '\n')
            line += c;
        close (fromChild[0]);
        port = line.empty() ? 0 : std::stoi (line);
        if (port == 0)
            throw std::runtime_error ("the test server did not start");
    }

    ~EngineTestServer()
    {
        close (stdinOfServer); // the server ends when its standard input closes
        int status = 0;
        for (int k = 0; k < 100 && waitpid (pid, &status, WNOHANG) == 0; ++k)
            usleep (20000);
        if (waitpid (pid, &status, WNOHANG) == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
        std::remove (logPath.c_str());
        rmdir (folder.c_str());
    }

    std::string endpoint (const std::string& mode, const char* scheme = "http") const
    {
        return std::string (scheme) + "://127.0.0.1:" + std::to_string (port) + "/" + mode;
    }

    // The requests the server has seen, oldest first.
    std::vector<nlohmann::json> requests() const
    {
        std::vector<nlohmann::json> seen;
        std::ifstream in (logPath);
        for (std::string line; std::getline (in, line);)
            seen.push_back (nlohmann::json::parse (line));
        return seen;
    }

    int port = 0;

    EngineTestServer (const EngineTestServer&) = delete;
    EngineTestServer& operator= (const EngineTestServer&) = delete;

private:
    pid_t pid = -1;
    int stdinOfServer = -1;
    std::string folder, logPath;
};

// A port on which nothing listens: bound by the system's choice, then let go.
inline int refusedPort()
{
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    socklen_t length = sizeof (address);
    getsockname (s, reinterpret_cast<sockaddr*> (&address), &length);
    close (s);
    return ntohs (address.sin_port);
}

} // namespace merlox::test
#endif // _WIN32
