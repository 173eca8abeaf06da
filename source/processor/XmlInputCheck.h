#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

namespace merlox
{

// JUCE's XML parser has two faults that text from outside can reach, so text from a project or
// the settings file is checked before it is parsed:
// - it walks past the end of its buffer on malformed UTF-8 (a lead byte whose continuation
//   bytes are missing);
// - it loops forever on a processing instruction ("<?...?>") followed by text inside an
//   element: it skips the instruction, then steps back to it to read the text, again and again.

inline bool isWellFormedUtf8 (const char* text, size_t numBytes)
{
    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return false;
    return juce::CharPointer_UTF8::isValidString (text, (int) numBytes);
}

// The documents this plug-in writes hold one processing instruction, the XML declaration at
// their start (after an optional byte-order mark and white space); any other one is refused.
inline bool holdsNoProcessingInstructionButTheDeclaration (const char* text, size_t numBytes)
{
    const std::string_view document (text, numBytes);
    size_t rest = document.rfind ("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
    rest = document.find_first_not_of (" \t\r\n", rest);
    if (rest != std::string_view::npos && document.compare (rest, 5, "<?xml") == 0)
    {
        const auto end = document.find ("?>", rest + 5);
        if (end == std::string_view::npos)
            return false;
        rest = end + 2;
    }
    return rest == std::string_view::npos || document.find ("<?", rest) == std::string_view::npos;
}

inline bool isSafeForXmlParser (const char* text, size_t numBytes)
{
    return isWellFormedUtf8 (text, numBytes) && holdsNoProcessingInstructionButTheDeclaration (text, numBytes);
}

} // namespace merlox
