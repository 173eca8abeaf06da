#pragma once

// The Windows build's stand-in engine server (EngineTestServer.h on other systems). Its tests run
// under Wine and cannot start the Python server themselves: a launcher on the build machine
// (engine_test_server_launcher.py, started by test.sh, its port in MERLOX_ENGINE_TEST_LAUNCHER)
// starts one server per connection and stops it when the connection closes.

#ifndef NOMINMAX
    #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
    #define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace merlox::test
{
// The reason a stream that the server cuts short ends with. Wine's WinHTTP (the only Windows
// these tests run on here) ends a chunked body that the server cuts short as if it were whole;
// the answer then lacks its closing line, which the exchange reports instead.
inline constexpr const char* kCutReason = "answer ended early";
// Wine's WinHTTP reports a server certificate that fails the system's check as a failed secure
// channel, without the reason that Windows gives (its status callback's certificate flags).
inline constexpr const char* kUntrustedCertificateReason = "secure connection failed";

inline void startWinsock()
{
    static const bool started = []
    {
        WSADATA data;
        return WSAStartup (MAKEWORD (2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error ("no Winsock");
}

inline SOCKET connectToLoopback (int port)
{
    startWinsock();
    const SOCKET s = socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons (static_cast<u_short> (port));
    if (s == INVALID_SOCKET || connect (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        throw std::runtime_error ("the test server launcher is not reachable");
    return s;
}

class EngineTestServer
{
public:
    struct Options
    {
        std::string apiKey;     // when set, the OpenAI routes answer 401 without it
        std::string redirectTo; // where the "redirect" mode sends requests
        std::string certFile;   // not used here: the launcher makes the certificate (selfSigned)
        std::string certKeyFile;
        bool selfSigned = false; // https with a throw-away self-signed certificate
    };

    // (Two constructors: a default argument may not use Options' member initialisers here.)
    EngineTestServer()
        : EngineTestServer (Options())
    {
    }

    explicit EngineTestServer (const Options& options)
    {
        const char* launcher = std::getenv ("MERLOX_ENGINE_TEST_LAUNCHER");
        if (launcher == nullptr)
            throw std::runtime_error ("MERLOX_ENGINE_TEST_LAUNCHER names no launcher port");
        control = connectToLoopback (std::atoi (launcher));

        std::vector<std::string> args;
        if (!options.apiKey.empty())
            args.insert (args.end(), { "--key", options.apiKey });
        if (!options.redirectTo.empty())
            args.insert (args.end(), { "--redirect-to", options.redirectTo });
        const auto line = nlohmann::json{ { "args", args }, { "self_signed", options.selfSigned } }.dump() + "\n";
        send (control, line.data(), static_cast<int> (line.size()), 0);

        std::string answer;
        char c = 0;
        while (recv (control, &c, 1, 0) == 1 && c != '\n')
            answer += c;
        const auto space = answer.find (' ');
        port = space == std::string::npos ? 0 : std::atoi (answer.substr (0, space).c_str());
        if (port == 0)
        {
            closesocket (control);
            throw std::runtime_error ("the test server did not start");
        }
        // The launcher's path is the build machine's; Wine shows its root as drive Z:.
        logPath = "Z:" + answer.substr (space + 1);
    }

    ~EngineTestServer() { closesocket (control); }

    std::string endpoint (const std::string& mode, const char* scheme = "http") const
    {
        return std::string (scheme) + "://127.0.0.1:" + std::to_string (port) + "/" + mode;
    }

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
    SOCKET control = INVALID_SOCKET;
    std::string logPath;
};

// A port on which nothing listens: bound by the system's choice, then let go.
inline int refusedPort()
{
    startWinsock();
    const SOCKET s = socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    int length = sizeof (address);
    getsockname (s, reinterpret_cast<sockaddr*> (&address), &length);
    closesocket (s);
    return ntohs (address.sin_port);
}

} // namespace merlox::test
