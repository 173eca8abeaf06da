#pragma once

#include <string>
#include <string_view>

namespace merlox
{

// A figure for the reports' and the context's JSON: two decimals in the classic form (a point,
// no grouping, whatever locale the process has set), or null when it is not finite.
std::string jsonNumberOrNull (double value);

// `document` (a JSON object) with `"name":memberJson` added as its last member. A document that
// is not an object ending in '}' is returned unchanged.
std::string withLastMember (const std::string& document, std::string_view name, const std::string& memberJson);

} // namespace merlox
