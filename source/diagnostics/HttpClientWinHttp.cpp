// Windows: one HTTP exchange through WinHTTP, with the rules of the libcurl client
// (HttpClient.cpp). WinHTTP's synchronous calls block, so a watcher thread beside the calling one
// asks the stop check and the time bounds every few tens of milliseconds and, when one of them
// ends the request, closes the request handle: that makes the call that is blocked on it return
// at once, which checking between reads could not do while a read waits for a silent server.

#include "HttpClient.h"

#ifndef NOMINMAX
    #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
    #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace merlox
{
namespace
{
// How often the watcher looks at the stop check and the bounds.
constexpr auto kPoll = std::chrono::milliseconds (25);
constexpr DWORD kReadSize = 16384;

std::wstring widen (std::string_view text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), nullptr, 0);
    std::wstring wide (static_cast<std::size_t> (std::max (length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), wide.data(), length);
    return wide;
}

bool isLoopbackHost (const std::wstring& host)
{
    return host == L"127.0.0.1" || host == L"localhost" || host == L"[::1]" || host == L"::1";
}

DWORD boundMs (std::chrono::milliseconds bound)
{
    return static_cast<DWORD> (std::clamp<long long> (bound.count(), 1, 0x7fffffff));
}

HttpResult::Failure failureOf (DWORD error)
{
    using F = HttpResult::Failure;
    switch (error)
    {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        return F::badAddress;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return F::hostNotFound;
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return F::refused;
    case ERROR_WINHTTP_TIMEOUT:
        return F::timedOut;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        return F::certificateRejected;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return F::secureConnectionFailed;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return F::cut;
    default:
        return F::other;
    }
}

struct HandleCloser
{
    void operator() (HINTERNET h) const { WinHttpCloseHandle (h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Watches one request from a thread of its own and closes its handle when the stop check says so
// or a bound runs out. The calling thread owns the handle until then: it tells the watcher when
// the first byte came and takes the handle back (to close it itself) when the exchange is over.
class RequestWatch
{
public:
    enum class Ending
    {
        none,
        cancelled,
        firstByteLate,
        wholeLate
    };

    RequestWatch (HINTERNET requestHandle, const HttpTimeouts& timeouts, const std::function<bool()>& shouldStop)
        : request (requestHandle)
        , bounds (timeouts)
        , stopCheck (shouldStop)
        , started (std::chrono::steady_clock::now())
        , watcher ([this] { watch(); })
    {
    }

    ~RequestWatch() { finish(); }

    void firstByteCame() { gotFirstByte.store (true); }

    // Ends the watch; closes the request unless the watcher closed it already. Returns how the
    // watcher ended it.
    Ending finish()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        wake.notify_all();
        if (watcher.joinable())
            watcher.join();
        if (request != nullptr)
        {
            WinHttpCloseHandle (request);
            request = nullptr;
        }
        return ending;
    }

    bool ended() const { return endedFlag.load(); }

private:
    HINTERNET request;
    HttpTimeouts bounds;
    const std::function<bool()>& stopCheck;
    std::chrono::steady_clock::time_point started;
    std::atomic<bool> gotFirstByte{ false }, endedFlag{ false };
    Ending ending = Ending::none;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread watcher;

    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (!wake.wait_for (lock, kPoll, [this] { return finished; }))
        {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            if (stopCheck())
                ending = Ending::cancelled;
            else if (!gotFirstByte.load() && elapsed > bounds.firstByte)
                ending = Ending::firstByteLate;
            else if (elapsed > bounds.whole)
                ending = Ending::wholeLate;
            if (ending != Ending::none)
            {
                endedFlag.store (true);
                WinHttpCloseHandle (request); // the blocked call returns with "cancelled"
                request = nullptr;
                return;
            }
        }
    }
};
} // namespace

void initialiseHttp()
{
    // WinHTTP needs no process-wide set-up.
}

HttpResult performHttp (const HttpRequest& request, const std::function<bool (std::string_view)>& onBody,
                        const std::function<bool()>& shouldStop)
{
    using F = HttpResult::Failure;
    HttpResult result;
    if (!isHttpAddress (request.url))
    {
        result.failure = F::badAddress;
        return result;
    }

    const auto url = widen (request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof (parts);
    parts.dwHostNameLength = static_cast<DWORD> (-1);
    parts.dwUrlPathLength = static_cast<DWORD> (-1);
    parts.dwExtraInfoLength = static_cast<DWORD> (-1);
    parts.dwSchemeLength = static_cast<DWORD> (-1);
    if (WinHttpCrackUrl (url.c_str(), static_cast<DWORD> (url.size()), 0, &parts) == FALSE
        || (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        || parts.dwHostNameLength == 0)
    {
        result.failure = F::badAddress;
        return result;
    }
    const std::wstring host (parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path (parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append (parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty())
        path = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    // The loopback interface is never reached through a proxy; other hosts take the system's.
    Handle session (WinHttpOpen (
        L"MERLOX", isLoopbackHost (host) ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session == nullptr)
    {
        result.failure = F::other;
        return result;
    }
    // Connecting has its own bound; the reads are bounded by the watcher, which closes the request.
    const int connectMs = static_cast<int> (boundMs (request.timeouts.connect));
    const int wholeMs = static_cast<int> (boundMs (request.timeouts.whole));
    WinHttpSetTimeouts (session.get(), connectMs, connectMs, wholeMs, wholeMs);

    Handle connection (WinHttpConnect (session.get(), host.c_str(), parts.nPort, 0));
    if (connection == nullptr)
    {
        result.failure = failureOf (GetLastError());
        return result;
    }

    const wchar_t* verb = request.body.empty() ? L"GET" : L"POST";
    HINTERNET requestHandle = WinHttpOpenRequest (connection.get(), verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                  WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (requestHandle == nullptr)
    {
        result.failure = failureOf (GetLastError());
        return result;
    }

    // A redirect is a failure, never followed: nothing meant for one host goes to another. No
    // credentials of the signed-in user go anywhere by themselves. Certificates are checked
    // against the system's store (WinHTTP's default, left as it is).
    DWORD feature = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption (requestHandle, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof (feature));
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption (requestHandle, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof (logon));

    std::wstring headers;
    for (const auto& h : request.headers)
        headers += widen (h) + L"\r\n";

    RequestWatch watch (requestHandle, request.timeouts, shouldStop);
    bool readerStopped = false;
    DWORD error = ERROR_SUCCESS;
    auto failed = [&]
    {
        error = GetLastError();
        return false;
    };

    auto exchange = [&]
    {
        auto* body = const_cast<char*> (request.body.data());
        if (WinHttpSendRequest (requestHandle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                headers.empty() ? 0 : static_cast<DWORD> (-1L), request.body.empty() ? nullptr : body,
                                static_cast<DWORD> (request.body.size()), static_cast<DWORD> (request.body.size()), 0)
            == FALSE)
            return failed();
        if (WinHttpReceiveResponse (requestHandle, nullptr) == FALSE)
            return failed();
        watch.firstByteCame();

        DWORD status = 0, size = sizeof (status);
        if (WinHttpQueryHeaders (requestHandle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)
            == FALSE)
            return failed();
        result.status = static_cast<long> (status);
        // An error page or a redirect's body: of no use, and not to be read at length.
        if (status < 200 || status >= 300)
            return true;

        std::string buffer (kReadSize, '\0');
        for (;;)
        {
            DWORD got = 0;
            if (WinHttpReadData (requestHandle, buffer.data(), kReadSize, &got) == FALSE)
                return failed();
            if (got == 0)
                return true; // the whole response came
            if (!onBody (std::string_view (buffer.data(), got)))
            {
                readerStopped = true;
                return true;
            }
        }
    };

    const bool completed = exchange();
    const auto ending = watch.finish();

    if (ending == RequestWatch::Ending::cancelled)
        result.failure = F::cancelled;
    else if (ending != RequestWatch::Ending::none)
        result.failure = F::timedOut;
    else if (readerStopped)
        result.failure = F::stoppedByReader;
    else if (!completed)
        result.failure = failureOf (error);
    else if (result.status >= 300 && result.status < 400)
        result.failure = F::redirected;
    else if (result.status < 200 || result.status >= 300)
        result.failure = F::httpStatus;
    return result;
}

} // namespace merlox
