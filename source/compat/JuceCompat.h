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

namespace merlox::compat
{

// The width of a line of text in a font: JUCE 8 measures through the glyph arrangement, JUCE 7
// through the font.
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION < 8
    return font.getStringWidthFloat (text);
#else
    return juce::GlyphArrangement::getStringWidth (font, text);
#endif
}

// The glyph and pixel-scale members of juce::LowLevelGraphicsContext differ between JUCE 7
// (one glyph per call) and JUCE 8 (runs of glyphs with their positions). A context of our own
// derives from this and receives every glyph, with its position, one at a time on either.
class GraphicsContextBase : public juce::LowLevelGraphicsContext
{
public:
    virtual void drawGlyphAt (int glyphNumber, juce::Point<float> position, const juce::AffineTransform&) = 0;

#if JUCE_MAJOR_VERSION < 8
    float getPhysicalPixelScaleFactor() override
    {
        return 1.0f;
    }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        drawGlyphAt (glyphNumber, {}, transform);
    }
#else
    float getPhysicalPixelScaleFactor() const override
    {
        return 1.0f;
    }
    void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& transform) override
    {
        for (size_t i = 0; i < glyphs.size(); ++i)
            drawGlyphAt ((int) glyphs[i], positions[i], transform);
    }
    // Not every JUCE 8 release declares these two, so they carry no `override`.
    uint64_t getFrameId() const
    {
        return 0;
    }
    std::unique_ptr<juce::ImageType> getPreferredImageTypeForTemporaryImages() const
    {
        return std::make_unique<juce::SoftwareImageType>();
    }
#endif
};

} // namespace merlox::compat
