#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace merlox
{

// JUCE's XML parser has two faults that text from outside can reach, so text from a project or
// the settings file is checked before it is parsed:
// - it walks past the end of its buffer on malformed UTF-8 (a lead byte whose continuation
//   bytes are missing);
// - it loops forever on a processing instruction ("<?...?>") followed by text inside an
//   element: it skips the instruction, then steps back to it to read the text, again and again;
// - it expands the entities that a document type declares, with no bound on their depth (an
//   entity that names itself overflows the stack) and no way to turn the expansion off, and a
//   document read from a file may name another file for it to read.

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

// The documents this plug-in writes declare no document type and no entity; text that holds
// "<!DOCTYPE" or "<!ENTITY" in any case is refused. The letters are compared without the
// C library's case mapping, which follows the host's locale.
inline bool declaresNoDocumentTypeOrEntity (const char* text, size_t numBytes)
{
    const std::string_view document (text, numBytes);
    for (auto at = document.find ("<!"); at != std::string_view::npos; at = document.find ("<!", at + 2))
        for (const std::string_view keyword : { std::string_view ("DOCTYPE"), std::string_view ("ENTITY") })
            if (document.size() - (at + 2) >= keyword.size()
                && std::equal (keyword.begin(), keyword.end(), document.begin() + (std::ptrdiff_t) (at + 2),
                               [] (char upper, char c) { return upper == (c & ~0x20); }))
                return false;
    return true;
}

inline bool isSafeForXmlParser (const char* text, size_t numBytes)
{
    return isWellFormedUtf8 (text, numBytes) && holdsNoProcessingInstructionButTheDeclaration (text, numBytes)
           && declaresNoDocumentTypeOrEntity (text, numBytes);
}

} // namespace merlox
