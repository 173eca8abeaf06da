#include "HttpClient.h"

#include <cctype>

namespace merlox
{
namespace
{
bool startsWithNoCase (std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (std::tolower (static_cast<unsigned char> (text[k])) != prefix[k])
            return false;
    return true;
}
} // namespace

std::string HttpResult::reason() const
{
    switch (failure)
    {
    case Failure::none:
        return "ok";
    case Failure::badAddress:
        return "not an http or https address";
    case Failure::hostNotFound:
        return "host not found";
    case Failure::refused:
        return "connection refused";
    case Failure::timedOut:
        return "timed out";
    case Failure::certificateRejected:
        return "certificate rejected";
    case Failure::secureConnectionFailed:
        return "secure connection failed";
    case Failure::redirected:
        return "redirected, not followed";
    case Failure::httpStatus:
        return "HTTP " + std::to_string (status);
    case Failure::cut:
        return "connection closed early";
    case Failure::stoppedByReader:
        return "stopped";
    case Failure::cancelled:
        return "cancelled";
    case Failure::other:
        break;
    }
    return "request failed";
}

bool isHttpAddress (std::string_view url)
{
    return startsWithNoCase (url, "http://") || startsWithNoCase (url, "https://");
}

} // namespace merlox
