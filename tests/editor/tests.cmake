# The plug-in window: geometry, look and helpers without a window, the editor's behaviour
# driven headless, and the real window under a virtual X server.
merlox_add_test(merlox_editor_tests unit
    editor/EditorLayoutTests.cpp
    editor/EditorLookTests.cpp
    editor/EditorBehaviourTests.cpp)

# The tutorial's rule depends on a flag that lives as long as the code is loaded: its own process.
merlox_add_test(merlox_editor_tutorial_tests unit editor/EditorTutorialTests.cpp)

# Not in the Windows build: it drives its own X server with xdotool.
if(MERLOX_POSIX_TESTS)
# The real window: the built VST3 hosted by JUCE's VST3 hosting in a top-level window on a
# virtual X server, with the pointer driven by xdotool. Xvfb starts with the test.
merlox_add_host_program(merlox_editor_window_test
    editor/window/EditorWindowTests.cpp
    editor/window/OverlayWindowTests.cpp
    editor/window/AssistantWindowTests.cpp
    editor/window/ReferenceWindowTests.cpp
    editor/window/HistoryWindowTests.cpp
    editor/window/UnloadProbe.cpp
    editor/window/XDisplay.cpp
    ${PROJECT_SOURCE_DIR}/source/editor/EditorLayout.cpp)
target_include_directories(merlox_editor_window_test PRIVATE ${PROJECT_SOURCE_DIR}/source)
set(MERLOX_WINDOW_TEST_DIR ${CMAKE_CURRENT_BINARY_DIR}/editor-window)
target_compile_definitions(merlox_editor_window_test PRIVATE
    MERLOX_SCREENSHOT_DIR="${MERLOX_WINDOW_TEST_DIR}/screenshots"
    MERLOX_ENGINE_TEST_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/diagnostics/engine_test_server.py")
find_package(X11 REQUIRED)
target_link_libraries(merlox_editor_window_test PRIVATE
    X11::X11
    nlohmann_json::nlohmann_json
    merlox_test_child_process)
# The plug-in reads and writes the user's settings file: the test gives it a home of its own.
file(MAKE_DIRECTORY ${MERLOX_WINDOW_TEST_DIR}/home)
find_program(MERLOX_XVFB_RUN xvfb-run REQUIRED)
# GCC's standalone leak checker, preloaded into the test alone: a leak of the host's or the
# plug-in's objects fails the test at exit.
find_library(MERLOX_LSAN_RUNTIME NAMES liblsan.so.0 lsan)
set(MERLOX_WINDOW_TEST_PRELOAD)
if(MERLOX_LSAN_RUNTIME AND NOT MERLOX_SANITIZER)
    set(MERLOX_WINDOW_TEST_PRELOAD env LD_PRELOAD=${MERLOX_LSAN_RUNTIME})
endif()
add_test(NAME merlox_editor_window
    COMMAND ${MERLOX_XVFB_RUN} -a -s "-screen 0 1920x1200x24"
            ${MERLOX_WINDOW_TEST_PRELOAD} $<TARGET_FILE:merlox_editor_window_test>)
set_tests_properties(merlox_editor_window PROPERTIES
    LABELS window
    TIMEOUT 300
    # The longest test of every run: started first, it runs beside the others instead of after
    # them (a cold run has no timings of its own to schedule by).
    COST 1000
    # No session bus: the credential store is out of reach, and a key typed in a test never
    # reaches the keyring of the user who runs it.
    ENVIRONMENT "HOME=${MERLOX_WINDOW_TEST_DIR}/home;XDG_CONFIG_HOME=${MERLOX_WINDOW_TEST_DIR}/home/.config;DBUS_SESSION_BUS_ADDRESS=;XDG_RUNTIME_DIR=")
add_dependencies(merlox_sanitizer_suite merlox_editor_window_test)
endif() # MERLOX_POSIX_TESTS

include(${CMAKE_CURRENT_LIST_DIR}/paint/tests.cmake)
