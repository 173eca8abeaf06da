#include "HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace merlox
{
namespace
{
// How often a running request looks at its stop flag and its first-byte bound.
constexpr int kPollMs = 25;

struct Transfer
{
    const std::function<bool (std::string_view)>* onBody = nullptr;
    CURL* easy = nullptr;
    bool gotFirstByte = false;
    bool readerStopped = false;
    bool rejectedStatus = false;
};

size_t onHeader (char*, size_t size, size_t count, void* user)
{
    static_cast<Transfer*> (user)->gotFirstByte = true;
    return size * count;
}

size_t onWrite (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    t.gotFirstByte = true;
    long status = 0;
    curl_easy_getinfo (t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300)
    {
        // An error page or a redirect's body: of no use, and not to be read at length.
        t.rejectedStatus = true;
        return size * count;
    }
    if (!(*t.onBody) (std::string_view (data, size * count)))
    {
        t.readerStopped = true;
        return 0; // makes libcurl end the transfer with CURLE_WRITE_ERROR
    }
    return size * count;
}

HttpResult::Failure failureOf (CURLcode code)
{
    using F = HttpResult::Failure;
    switch (code)
    {
    case CURLE_OK:
        return F::none;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return F::badAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return F::hostNotFound;
    case CURLE_COULDNT_CONNECT:
        return F::refused;
    case CURLE_OPERATION_TIMEDOUT:
        return F::timedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return F::certificateRejected;
    case CURLE_SSL_CONNECT_ERROR:
        return F::secureConnectionFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
        return F::cut;
    default:
        return F::other;
    }
}

struct EasyDeleter
{
    void operator() (CURL* c) const { curl_easy_cleanup (c); }
};
struct MultiDeleter
{
    void operator() (CURLM* m) const { curl_multi_cleanup (m); }
};
struct ListDeleter
{
    void operator() (curl_slist* l) const { curl_slist_free_all (l); }
};
} // namespace

void initialiseHttp()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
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

    initialiseHttp();
    std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());
    if (easy == nullptr || multi == nullptr)
    {
        result.failure = F::other;
        return result;
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& h : request.headers)
    {
        auto* appended = curl_slist_append (headers.get(), h.c_str());
        if (appended == nullptr)
        {
            result.failure = F::other;
            return result;
        }
        headers.release();
        headers.reset (appended);
    }

    Transfer transfer;
    transfer.onBody = &onBody;
    transfer.easy = easy.get();

    auto* e = easy.get();
    curl_easy_setopt (e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt (e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (request.timeouts.connect.count()));
    curl_easy_setopt (e, CURLOPT_TIMEOUT_MS, static_cast<long> (request.timeouts.whole.count()));
    curl_easy_setopt (e, CURLOPT_USERAGENT, "MERLOX");
    curl_easy_setopt (e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt (e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt (e, CURLOPT_WRITEDATA, &transfer);
    if (!request.body.empty())
    {
        curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE, static_cast<long> (request.body.size()));
        curl_easy_setopt (e, CURLOPT_POSTFIELDS, request.body.c_str());
    }

    curl_multi_add_handle (multi.get(), e);
    const auto started = std::chrono::steady_clock::now();
    int running = 1;
    bool cancelled = false, firstByteLate = false;
    while (running > 0)
    {
        if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
            break;
        if (running == 0)
            break;
        if (shouldStop())
        {
            cancelled = true;
            break;
        }
        if (!transfer.gotFirstByte && std::chrono::steady_clock::now() - started > request.timeouts.firstByte)
        {
            firstByteLate = true;
            break;
        }
        curl_multi_poll (multi.get(), nullptr, 0, kPollMs, nullptr);
    }

    CURLcode code = CURLE_OK;
    bool finished = false;
    int queued = 0;
    while (auto* message = curl_multi_info_read (multi.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == e)
        {
            code = message->data.result;
            finished = true;
        }
    curl_easy_getinfo (e, CURLINFO_RESPONSE_CODE, &result.status);
    curl_multi_remove_handle (multi.get(), e);

    if (cancelled)
        result.failure = F::cancelled;
    else if (firstByteLate)
        result.failure = F::timedOut;
    else if (!finished)
        result.failure = F::other;
    else if (transfer.readerStopped)
        result.failure = F::stoppedByReader;
    else if (code != CURLE_OK && !(transfer.rejectedStatus && failureOf (code) == F::cut))
        result.failure = failureOf (code);
    else if (result.status >= 300 && result.status < 400)
        result.failure = F::redirected;
    else if (result.status < 200 || result.status >= 300)
        result.failure = F::httpStatus;
    return result;
}

} // namespace merlox
