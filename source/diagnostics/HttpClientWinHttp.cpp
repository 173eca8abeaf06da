// Windows: one HTTP exchange through WinHTTP, with the rules of the libcurl client
// (HttpClient.cpp). WinHTTP's calls block, so they run on a helper thread that hands what arrives
// to the calling thread; the calling thread passes the body on, asks the stop check and watches
// the time bounds every few tens of milliseconds, as the libcurl client does. To end a request
// early it closes the request handle, which makes a call that is blocked on it return at once.
// Where closing does not abort a blocked call (Wine), the caller still returns within its bound:
// the helper then owns everything it touches and ends by itself within the request's receive
// bound.

#include "HttpClient.h"

#include "compat/WindowsApi.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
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

// What the helper thread and the calling thread share; the last of them to let go closes the
// handles.
struct Exchange
{
    HINTERNET session = nullptr, connection = nullptr, request = nullptr; // request: guarded by mutex
    std::wstring headers;
    std::string body;

    std::mutex mutex;
    std::condition_variable changed; // the helper: headers came, a piece came, the exchange is over
    std::condition_variable drained; // the caller: the queue has room again, or the request ends
    std::deque<std::string> pieces;
    std::size_t queuedBytes = 0;
    bool gotHeaders = false, done = false, completed = false, stop = false;
    DWORD error = ERROR_SUCCESS;
    long status = 0;
    std::atomic<bool> certificateFailed{ false }; // told by WinHTTP's status callback

    ~Exchange()
    {
        if (request != nullptr)
            WinHttpCloseHandle (request);
        if (connection != nullptr)
            WinHttpCloseHandle (connection);
        if (session != nullptr)
            WinHttpCloseHandle (session);
    }

    // The caller ends the request: the helper's blocked call returns (on Windows) and it stops.
    void closeRequest()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stop = true;
        if (request != nullptr)
        {
            WinHttpCloseHandle (request);
            request = nullptr;
        }
        drained.notify_all();
    }

    HINTERNET requestToUse()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return stop ? nullptr : request;
    }
};

// WinHTTP tells why a secure connection failed only through the status callback (on the
// helper thread, during its call).
void CALLBACK onStatus (HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
{
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && info != nullptr && length >= sizeof (DWORD))
    {
        constexpr DWORD certificateFlags =
            WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT
            | WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA
            | WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID | WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID
            | WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;
        if ((*static_cast<const DWORD*> (info) & certificateFlags) != 0)
            reinterpret_cast<Exchange*> (context)->certificateFailed.store (true);
    }
}

// The body is read ahead of the caller by at most this much.
constexpr std::size_t kMaxQueuedBytes = 1 << 20;
// How long a caller that ended a request waits for the helper to see it.
constexpr auto kHelperGrace = std::chrono::milliseconds (250);

// The helper thread: the blocking part of the exchange.
void runExchange (Exchange& x)
{
    auto finish = [&x] (bool completed, DWORD error)
    {
        const std::lock_guard<std::mutex> lock (x.mutex);
        x.completed = completed;
        x.error = error;
        x.done = true;
        x.changed.notify_all();
    };
    auto* body = x.body.empty() ? nullptr : x.body.data();
    const auto bodySize = static_cast<DWORD> (x.body.size());

    auto r = x.requestToUse();
    if (r == nullptr)
        return finish (false, ERROR_WINHTTP_OPERATION_CANCELLED);
    if (WinHttpSendRequest (r, x.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : x.headers.c_str(),
                            x.headers.empty() ? 0 : static_cast<DWORD> (-1L), body, bodySize, bodySize, 0)
            == FALSE
        || WinHttpReceiveResponse (r, nullptr) == FALSE)
        return finish (false, GetLastError());

    DWORD status = 0, size = sizeof (status);
    if (WinHttpQueryHeaders (r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX)
        == FALSE)
        return finish (false, GetLastError());
    {
        const std::lock_guard<std::mutex> lock (x.mutex);
        x.status = static_cast<long> (status);
        x.gotHeaders = true;
        x.changed.notify_all();
    }
    // An error page or a redirect's body: of no use, and not to be read at length.
    if (status < 200 || status >= 300)
        return finish (true, ERROR_SUCCESS);

    std::string buffer (kReadSize, '\0');
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (x.mutex);
            x.drained.wait (lock, [&x] { return x.stop || x.queuedBytes < kMaxQueuedBytes; });
        }
        r = x.requestToUse();
        if (r == nullptr)
            return finish (false, ERROR_WINHTTP_OPERATION_CANCELLED);
        // Waits for what has come, then takes only that: a read of a whole buffer would wait for
        // the buffer to fill, and the answer would no longer stream.
        DWORD available = 0, got = 0;
        if (WinHttpQueryDataAvailable (r, &available) == FALSE)
            return finish (false, GetLastError());
        if (available > 0 && WinHttpReadData (r, buffer.data(), std::min<DWORD> (available, kReadSize), &got) == FALSE)
            return finish (false, GetLastError());
        if (got == 0)
            return finish (true, ERROR_SUCCESS); // the whole response came
        const std::lock_guard<std::mutex> lock (x.mutex);
        x.pieces.emplace_back (buffer.data(), got);
        x.queuedBytes += got;
        x.changed.notify_all();
    }
}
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

    auto x = std::make_shared<Exchange>();
    // The loopback interface is never reached through a proxy; other hosts take the system's.
    x->session = WinHttpOpen (L"MERLOX",
                              isLoopbackHost (host) ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (x->session == nullptr)
    {
        result.failure = F::other;
        return result;
    }
    // Connecting has its own bound. The caller watches the first byte and the whole bound; the
    // receive bound only ends a helper left behind where closing a request does not abort it.
    const int connectMs = static_cast<int> (boundMs (request.timeouts.connect));
    const int wholeMs = static_cast<int> (boundMs (request.timeouts.whole));
    WinHttpSetTimeouts (x->session, connectMs, connectMs, wholeMs, wholeMs);
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption (x->session, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof (policy));

    x->connection = WinHttpConnect (x->session, host.c_str(), parts.nPort, 0);
    if (x->connection == nullptr)
    {
        result.failure = failureOf (GetLastError());
        return result;
    }

    const wchar_t* verb = request.body.empty() ? L"GET" : L"POST";
    x->request = WinHttpOpenRequest (x->connection, verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (x->request == nullptr)
    {
        result.failure = failureOf (GetLastError());
        return result;
    }

    // A redirect is a failure, never followed: nothing meant for one host goes to another. No
    // credentials of the signed-in user go anywhere by themselves. Certificates are checked
    // against the system's store (WinHTTP's default, left as it is).
    DWORD feature = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption (x->request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof (feature));
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption (x->request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof (logon));

    auto context = reinterpret_cast<DWORD_PTR> (x.get());
    WinHttpSetOption (x->request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof (context));
    WinHttpSetStatusCallback (x->request, &onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

    for (const auto& h : request.headers)
        x->headers += widen (h) + L"\r\n";
    x->body = request.body;

    std::thread helper;
    try
    {
        helper = std::thread ([x] { runExchange (*x); });
    }
    catch (const std::system_error&)
    {
        result.failure = F::other;
        return result;
    }

    enum class Ending
    {
        none,
        cancelled,
        late,
        readerStopped
    };
    auto ending = Ending::none;
    const auto started = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock (x->mutex);
    for (;;)
    {
        x->changed.wait_for (lock, kPoll, [&x] { return !x->pieces.empty() || x->done; });
        while (!x->pieces.empty() && ending == Ending::none)
        {
            auto piece = std::move (x->pieces.front());
            x->pieces.pop_front();
            x->queuedBytes -= piece.size();
            x->drained.notify_all();
            lock.unlock();
            if (!onBody (std::string_view (piece)))
                ending = Ending::readerStopped;
            lock.lock();
        }
        if (ending != Ending::none || (x->done && x->pieces.empty()))
            break;
        const bool gotHeaders = x->gotHeaders;
        lock.unlock();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (shouldStop())
            ending = Ending::cancelled;
        else if ((!gotHeaders && elapsed > request.timeouts.firstByte) || elapsed > request.timeouts.whole)
            ending = Ending::late;
        lock.lock();
        if (ending != Ending::none)
            break;
    }

    const bool done = x->done;
    const bool completed = x->completed;
    const DWORD error = x->error;
    result.status = x->status;
    lock.unlock();
    if (ending != Ending::none && !done)
    {
        x->closeRequest();
        lock.lock();
        const bool ended = x->changed.wait_for (lock, kHelperGrace, [&x] { return x->done; });
        lock.unlock();
        if (ended)
            helper.join();
        else
            helper.detach(); // it holds the exchange and ends by itself, within the receive bound
    }
    else
    {
        helper.join();
    }

    if (ending == Ending::cancelled)
        result.failure = F::cancelled;
    else if (ending == Ending::late)
        result.failure = F::timedOut;
    else if (ending == Ending::readerStopped)
        result.failure = F::stoppedByReader;
    else if (!completed && x->certificateFailed.load())
        result.failure = F::certificateRejected;
    else if (!completed)
        result.failure = failureOf (error);
    else if (result.status >= 300 && result.status < 400)
        result.failure = F::redirected;
    else if (result.status < 200 || result.status >= 300)
        result.failure = F::httpStatus;
    return result;
}

} // namespace merlox
