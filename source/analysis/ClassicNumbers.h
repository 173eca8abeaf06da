#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

// Numbers as MERLOX writes them into the settings file, the host state and the context
// document: always the classic form (a point, no digit grouping), whatever locale the host has
// set for the process. The framework's own conversions of a double go through a stream that
// takes the process-wide C++ locale, so a host with a decimal comma would have "0,35" written,
// which the framework's readers (which accept only a point) then read as 0. std::to_chars never
// looks at a locale.
namespace merlox
{

// The shortest text that reads back as exactly `value`; a whole number keeps ".0" ("1.0",
// "0.0"), as the framework writes one, so that files look as they always did. The framework's
// reader keeps only 18 digits and counts the zeros right after the point among them, so values
// below 0.01 are written with an exponent (5.116480822690284e-04), which it reads exactly.
inline juce::String toClassicString (double value)
{
    std::array<char, 40> text; // the shortest form of any double takes at most 24 characters
    const bool small = value != 0.0 && std::abs (value) < 0.01;
    auto* const end =
        small ? std::to_chars (text.data(), text.data() + text.size(), value, std::chars_format::scientific).ptr
              : std::to_chars (text.data(), text.data() + text.size(), value).ptr;
    juce::String result (text.data(), (size_t) (end - text.data()));
    if (std::isfinite (value) && std::none_of (text.data(), end, [] (char c) { return c == '.' || c == 'e'; }))
        result << ".0";
    return result;
}

// Fixed notation with `decimals` (1 to 30) digits after the point: the digits of printf's
// "%.*f". In full, without a stream per number: the longest finite double has 309 digits before
// the point.
inline juce::String toClassicFixed (double value, int decimals)
{
    std::array<char, 320 + 32> text;
    const auto written = std::to_chars (text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                                        juce::jlimit (1, 30, decimals));
    return juce::String (text.data(), (size_t) (written.ptr - text.data()));
}

// An integer read as the framework reads one (white space, an optional minus, then the digits up
// to the first other character; none read as 0), but held at the ends of the int range where
// the framework's conversion wraps a longer number around.
inline int intValueHeldInRange (const juce::String& text)
{
    auto c = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *c == '-';
    if (negative)
        ++c;

    // Past 2^32 every value lies outside the int range; the digits after it change nothing.
    constexpr juce::int64 beyondAnyInt = (juce::int64) 1 << 32;
    juce::int64 magnitude = 0;
    for (auto digit = c.getAndAdvance(); digit >= '0' && digit <= '9'; digit = c.getAndAdvance())
        magnitude = std::min (magnitude * 10 + (digit - '0'), beyondAnyInt);
    return (int) std::clamp<juce::int64> (negative ? -magnitude : magnitude, std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max());
}

// printf's "%g" with six significant digits, which is also a stream's default format: 5000
// stays "5000", 12345678.9 becomes "1.23457e+07".
inline juce::String toClassicGeneral (double value)
{
    std::array<char, 40> text;
    const auto written = std::to_chars (text.data(), text.data() + text.size(), value, std::chars_format::general, 6);
    return juce::String (text.data(), (size_t) (written.ptr - text.data()));
}

} // namespace merlox
