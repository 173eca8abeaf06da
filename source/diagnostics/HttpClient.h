#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace merlox
{

// The time bounds of one request. The whole bound includes the connection and the first byte.
struct HttpTimeouts
{
    std::chrono::milliseconds connect{ 3000 };
    std::chrono::milliseconds firstByte{ 10000 };
    std::chrono::milliseconds whole{ 30000 };
};

struct HttpRequest
{
    std::string url;  // http:// or https:// only
    std::string body; // sent with POST when not empty; GET otherwise
    std::vector<std::string> headers;
    HttpTimeouts timeouts;
};

struct HttpResult
{
    enum class Failure
    {
        none,
        badAddress,
        hostNotFound,
        refused,
        timedOut,
        certificateRejected,
        secureConnectionFailed,
        redirected,
        httpStatus,
        cut, // the connection ended before the response did
        stoppedByReader,
        cancelled,
        other
    };

    Failure failure = Failure::none;
    long status = 0;

    bool ok() const noexcept { return failure == Failure::none; }

    // A few words for the status line: "connection refused", "HTTP 401", ...
    std::string reason() const;
};

// One HTTP exchange through libcurl, on the calling thread. Only http and https are spoken,
// certificates are checked against the system's store, redirects are never followed (a
// redirect is a failure, so nothing meant for one host goes to another), and no proxy is used
// for the loopback interface. The body of a 2xx response goes to `onBody` as it arrives;
// `onBody` returns false to stop reading. `shouldStop` is asked every few tens of
// milliseconds while the request runs; true cancels it.
HttpResult performHttp (const HttpRequest& request, const std::function<bool (std::string_view)>& onBody,
                        const std::function<bool()>& shouldStop);

// Sets up the network library's process-wide state (and the TLS library's under it) on the
// calling thread, once per process; performHttp does it too when nobody did. An object whose
// destructor waits for requests calls this in its constructor: the TLS library registers its
// teardown for the process's exit when it is set up, so it then runs after that destructor,
// never under a request that is still running.
void initialiseHttp();

// True for an address that starts with http:// or https://.
bool isHttpAddress (std::string_view url);

} // namespace merlox
