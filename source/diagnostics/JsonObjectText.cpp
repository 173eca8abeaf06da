#include "JsonObjectText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace merlox
{

// std::to_chars always writes the classic form: a point, no grouping.
std::string jsonNumberOrNull (double value)
{
    if (!std::isfinite (value))
        return "null";
    std::array<char, 64> digits{};
    const auto written =
        std::to_chars (digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 2);
    return std::string (digits.data(), written.ptr);
}

std::string withJsonMember (const std::string& document, const std::string& key, const std::string& valueJson)
{
    const auto close = document.find_last_not_of (" \t\r\n");
    if (valueJson.empty() || close == std::string::npos || document[close] != '}' || document.front() != '{')
        return document;

    const auto beforeClose = document.find_last_not_of (" \t\r\n", close - 1);
    const bool empty = beforeClose != std::string::npos && document[beforeClose] == '{';
    return document.substr (0, close) + (empty ? "" : ",") + "\"" + key + "\":" + valueJson + document.substr (close);
}

} // namespace merlox
