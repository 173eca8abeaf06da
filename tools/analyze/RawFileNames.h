#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace merlox::analyze
{

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool isValidUtf8 (std::string_view bytes) noexcept;

// The bytes for a table or a JSON string: well-formed UTF-8 kept, every other byte written as
// \xNN (so that the name still tells which file it is).
std::string printableFileName (std::string_view bytes);

// The names of the files in a folder, as the system stores them, that are not valid UTF-8 and
// end in one of the extensions (lower case, without their dot; compared without case). Hidden
// files (a leading dot) are left out. Such names cannot be opened through JUCE's strings, which
// skip them when listing a folder. Empty where the system's names are not bytes (Windows).
std::vector<std::string> namesNotInUtf8 (const std::string& folder, const std::vector<std::string>& extensions);

} // namespace merlox::analyze
