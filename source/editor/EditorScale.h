#pragma once

namespace merlox
{

// The scale factors of the last layout, shared by the editor's source files: the layout
// writes them, the drawing code reads them in the paint that follows. Each editor puts back
// its own values before it paints, so two open windows of different sizes do not draw with
// each other's scales. Message thread only.
inline float gPaddingScale = 1.0f;
inline float gFontScale = 1.0f;

} // namespace merlox
