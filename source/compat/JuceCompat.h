#pragma once

// The code is written against JUCE 8. This header bridges the few JUCE 8 APIs that the
// JUCE 7 of Debian's packages lacks; nothing else in the code asks which JUCE it is built on.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8

namespace juce
{

// JUCE 8 describes a font by its options; JUCE 7 builds it from height and style flags.
class FontOptions
{
public:
    FontOptions() = default;
    FontOptions (float fontHeight, int fontStyleFlags = Font::plain)
        : height (fontHeight)
        , styleFlags (fontStyleFlags)
    {
    }
    FontOptions (const String& typefaceName, float fontHeight, int fontStyleFlags)
        : name (typefaceName)
        , height (fontHeight)
        , styleFlags (fontStyleFlags)
    {
    }

    [[nodiscard]] FontOptions withHeight (float newHeight) const
    {
        auto o = *this;
        o.height = newHeight;
        return o;
    }
    [[nodiscard]] FontOptions withStyle (const String& style) const
    {
        auto o = *this;
        o.styleFlags = style.containsIgnoreCase ("bold") ? Font::bold : Font::plain;
        return o;
    }
    [[nodiscard]] FontOptions withName (const String& typefaceName) const
    {
        auto o = *this;
        o.name = typefaceName;
        return o;
    }

    float getHeight() const noexcept { return height; }
    int getStyleFlags() const noexcept { return styleFlags; }

    operator Font() const { return name.isEmpty() ? Font (height, styleFlags) : Font (name, height, styleFlags); }

private:
    String name;
    float height = 14.0f;
    int styleFlags = Font::plain;
};

} // namespace juce

#endif
