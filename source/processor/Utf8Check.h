#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace merlox
{

// JUCE's XML parser walks past the end of its buffer on malformed UTF-8 (a lead byte whose
// continuation bytes are missing), so text from outside is checked before it is parsed.
inline bool isWellFormedUtf8 (const char* text, size_t numBytes)
{
    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return false;
    return juce::CharPointer_UTF8::isValidString (text, (int) numBytes);
}

} // namespace merlox
