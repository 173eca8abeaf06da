# The painting of the window: its geometry and texts as numbers, what each section draws as
# recorded by a graphics context that only logs, and renders of the whole window, which are
# kept as PNG files in the build folder for review.
merlox_add_test(merlox_editor_paint_tests unit
    editor/paint/DiagonalGradientTests.cpp
    editor/paint/PaintGeometryTests.cpp
    editor/paint/PaintRecordingTests.cpp
    editor/paint/PanelPaintTests.cpp
    editor/paint/PaintRenderTests.cpp
    editor/paint/StandardReadoutTests.cpp)
target_compile_definitions(merlox_editor_paint_tests PRIVATE
    MERLOX_RENDER_DIR="${CMAKE_CURRENT_BINARY_DIR}/editor-renders")
