#pragma once

#include "compat/JuceCompat.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace merlox::test
{

// One thing a paint asked the graphics context to draw. Strokes, lines and rounded shapes all
// reach a context as filled paths, so a stroked arc is a `path` whose bounds include the
// stroke's thickness.
struct DrawOp
{
    enum class Kind
    {
        rect,
        path,
        image,
        glyph
    };

    Kind kind = Kind::rect;
    juce::Rectangle<float> bounds; // in the context's device space
    juce::Colour colour;           // the solid fill with the opacity applied
    bool gradient = false;
    float opacity = 1.0f;
    // Glyphs only.
    int glyph = -1;
    juce::Point<float> origin;
    float fontHeight = 0.0f;
    bool bold = false;
};

// A text found among the recorded glyphs.
struct TextHit
{
    juce::Point<float> origin; // baseline start of the first visible glyph
    juce::Colour colour;
};

// A graphics context that draws nothing and logs every fill, image and glyph with its colour
// and bounds, so that a test can ask what a paint drew without anti-aliasing or font metrics
// getting in the way.
class RecordingContext : public compat::GraphicsContextBase
{
public:
    explicit RecordingContext (juce::Rectangle<int> deviceBounds)
    {
        stack.push_back ({ {}, deviceBounds, juce::FillType (juce::Colours::black), 1.0f, juce::Font() });
    }

    std::vector<DrawOp> ops;

    // Every op that satisfies `pred`.
    std::vector<DrawOp> where (const std::function<bool (const DrawOp&)>& pred) const
    {
        std::vector<DrawOp> out;
        for (const auto& op : ops)
            if (pred (op))
                out.push_back (op);
        return out;
    }

    std::vector<DrawOp> shapesOf (juce::Colour colour) const
    {
        return where ([colour] (const DrawOp& op)
                      { return op.kind != DrawOp::Kind::glyph && !op.gradient && op.colour == colour; });
    }

    // Where panels were drawn: every panel ends with its outline, a stroke one pixel thick in the
    // outline colour at alpha 0xd1 (0xd11b5068) centred on the panel's edge.
    std::vector<juce::Rectangle<float>> panels() const
    {
        std::vector<juce::Rectangle<float>> out;
        for (const auto& op : ops)
            if (op.kind == DrawOp::Kind::path && !op.gradient && op.colour == juce::Colour (0xd11b5068))
                out.push_back (op.bounds.reduced (0.5f));
        return out;
    }

    // Where `text` was drawn in a font of `height` (bold or not): its visible glyphs appear in a
    // row among the recorded glyphs of that font.
    std::vector<TextHit> findText (const juce::String& text, float height, bool bold) const
    {
        // The glyphs the text is made of, as the framework draws them (blanks draw none).
        std::vector<int> wanted;
        {
            RecordingContext probe ({ 0, 0, 100000, 1000 });
            juce::Graphics g (probe);
            g.setFont (juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain)));
            g.drawSingleLineText (text, 0, 500);
            for (const auto& op : probe.ops)
                if (op.kind == DrawOp::Kind::glyph)
                    wanted.push_back (op.glyph);
        }

        std::vector<const DrawOp*> glyphs;
        for (const auto& op : ops)
            if (op.kind == DrawOp::Kind::glyph && std::abs (op.fontHeight - height) < 0.01f && op.bold == bold)
                glyphs.push_back (&op);

        std::vector<TextHit> hits;
        if (wanted.empty())
            return hits;
        for (size_t start = 0; start + wanted.size() <= glyphs.size(); ++start)
        {
            bool match = true;
            for (size_t k = 0; k < wanted.size() && match; ++k)
                match = glyphs[start + k]->glyph == wanted[k];
            if (match)
                hits.push_back ({ glyphs[start]->origin, glyphs[start]->colour });
        }
        return hits;
    }

    bool drewText (const juce::String& text, float height, bool bold) const
    {
        return !findText (text, height, bold).empty();
    }

    // The glyphs of all texts drawn in a colour.
    int glyphCountIn (juce::Colour colour) const
    {
        return (int) where ([colour] (const DrawOp& op)
                            { return op.kind == DrawOp::Kind::glyph && op.colour == colour; })
            .size();
    }

    //==============================================================================
    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override
    {
        state().transform =
            juce::AffineTransform::translation ((float) o.x, (float) o.y).followedBy (state().transform);
        state().clip -= o;
    }
    void addTransform (const juce::AffineTransform& t) override
    {
        state().transform = t.followedBy (state().transform);
    }
    bool clipToRectangle (const juce::Rectangle<int>& r) override
    {
        state().clip = state().clip.getIntersection (r);
        return !state().clip.isEmpty();
    }
    bool clipToRectangleList (const juce::RectangleList<int>& list) override
    {
        return clipToRectangle (list.getBounds());
    }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        clipToRectangle (p.getBoundsTransformed (t).getSmallestIntegerContainer());
    }
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t) override
    {
        clipToRectangle (image.getBounds().toFloat().transformedBy (t).getSmallestIntegerContainer());
    }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return state().clip.intersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return stack.back().clip; }
    bool isClipEmpty() const override { return stack.back().clip.isEmpty(); }
    void saveState() override { stack.push_back (stack.back()); }
    void restoreState() override
    {
        if (stack.size() > 1)
            stack.pop_back();
    }
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }
    void setFill (const juce::FillType& f) override { state().fill = f; }
    void setOpacity (float o) override { state().opacity = o; }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}

    void fillRect (const juce::Rectangle<int>& r, bool) override { add (DrawOp::Kind::rect, r.toFloat()); }
    void fillRect (const juce::Rectangle<float>& r) override { add (DrawOp::Kind::rect, r); }
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        for (const auto& r : list)
            add (DrawOp::Kind::rect, r);
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        add (DrawOp::Kind::path, p.getBoundsTransformed (t.followedBy (state().transform)), false);
    }
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        add (DrawOp::Kind::image, image.getBounds().toFloat().transformedBy (t.followedBy (state().transform)), false);
    }
    void drawLine (const juce::Line<float>& line) override
    {
        add (DrawOp::Kind::path, juce::Rectangle<float> (line.getStart(), line.getEnd()));
    }
    void setFont (const juce::Font& f) override { state().font = f; }
    const juce::Font& getFont() override { return state().font; }
    void drawGlyphAt (int glyphNumber, juce::Point<float> position, const juce::AffineTransform& t) override
    {
        DrawOp op;
        op.kind = DrawOp::Kind::glyph;
        op.glyph = glyphNumber;
        op.origin = position.transformedBy (t.followedBy (state().transform));
        op.bounds = { op.origin, op.origin };
        op.fontHeight = state().font.getHeight();
        op.bold = state().font.isBold();
        op.colour = colourNow();
        ops.push_back (op);
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<int> clip;
        juce::FillType fill;
        float opacity = 1.0f;
        juce::Font font;
    };

    State& state() { return stack.back(); }

    juce::Colour colourNow() const
    {
        const auto& s = stack.back();
        return s.fill.colour.withMultipliedAlpha (s.opacity);
    }

    // `area` is in user space unless `userSpace` is false (the caller already transformed it).
    void add (DrawOp::Kind kind, juce::Rectangle<float> area, bool userSpace = true)
    {
        const auto& s = stack.back();
        DrawOp op;
        op.kind = kind;
        op.bounds = userSpace ? area.transformedBy (s.transform) : area;
        op.gradient = s.fill.isGradient();
        op.opacity = s.opacity;
        // An image is drawn with the alpha of the current colour: its colour records that alpha.
        op.colour = colourNow();
        ops.push_back (op);
    }

    std::vector<State> stack;
};

} // namespace merlox::test
