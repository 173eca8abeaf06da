# The painting of the window: its geometry and texts as numbers, what each section draws as
# recorded by a graphics context that only logs, and renders of the whole window, which are
# kept as PNG files in the build folder for review.
merlox_add_test(merlox_editor_paint_tests unit
    editor/paint/DiagonalGradientTests.cpp
    editor/paint/KeptBackdropTests.cpp
    editor/paint/PaintGeometryTests.cpp
    editor/paint/PaintRecordingTests.cpp
    editor/paint/PanelPaintTests.cpp
    editor/paint/PaintRenderTests.cpp
    editor/paint/StandardReadoutTests.cpp
    editor/paint/HistoryViewTests.cpp)
target_compile_definitions(merlox_editor_paint_tests PRIVATE
    MERLOX_RENDER_DIR="${MERLOX_TEST_PATH_PREFIX}${CMAKE_CURRENT_BINARY_DIR}/editor-renders")

if(MERLOX_POSIX_TESTS)
# The refresh tick without a change: it counts the allocations of the idle tick with the
# real-time tests' counters, which replace the allocator, so it runs in a program of its own,
# labelled with the other counting programs, which the sanitizer builds leave out.
merlox_add_test(merlox_editor_refresh_tests realtime
    editor/paint/RefreshTests.cpp
    support/CallCounter.cpp
    support/CallCounterTests.cpp)
target_link_libraries(merlox_editor_refresh_tests PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(merlox_editor_refresh_tests PRIVATE
    MERLOX_RENDER_DIR="${CMAKE_CURRENT_BINARY_DIR}/editor-renders")
endif() # MERLOX_POSIX_TESTS
