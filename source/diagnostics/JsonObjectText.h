#pragma once

#include <string>

namespace merlox
{

// A figure for the reports' and the context's JSON: two decimals in the classic form (a point,
// no grouping, whatever locale the process has set), or null when it is not finite.
std::string jsonNumberOrNull (double value);

// The document (a JSON object) with `valueJson` added as its last member `key`; unchanged when it
// is no object (not one ending in '}') or the value is empty.
std::string withJsonMember (const std::string& document, const std::string& key, const std::string& valueJson);

} // namespace merlox
