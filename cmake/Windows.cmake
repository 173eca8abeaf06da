# The Windows build's differences, set up before JUCE and the project's targets.

if(NOT MERLOX_JUCE_DIR)
    # Debian's JUCE has its bundled codecs and image libraries removed and cannot target Windows.
    message(FATAL_ERROR "A Windows build needs a full JUCE tree: -DMERLOX_JUCE_DIR=${PROJECT_SOURCE_DIR}/third_party/juce-7.0.5")
endif()

# Google Benchmark has no MinGW build here; the benchmarks are measured on Linux.
set(MERLOX_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)

# nlohmann_json is a header-only library that the build machine's package provides, but its
# config names /usr/include, whose C headers would shadow MinGW's own: the target gets a folder
# that holds nlohmann's headers alone.
find_package(nlohmann_json 3 REQUIRED CONFIG
    PATHS /usr/share/cmake /usr/lib/cmake NO_DEFAULT_PATH CMAKE_FIND_ROOT_PATH_BOTH)
get_target_property(merlox_json_includes nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_path(merlox_json_root nlohmann/json.hpp PATHS ${merlox_json_includes} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(merlox_json_only ${CMAKE_BINARY_DIR}/nlohmann-json-include)
file(COPY ${merlox_json_root}/nlohmann DESTINATION ${merlox_json_only})
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    IMPORTED_GLOBAL TRUE
    INTERFACE_INCLUDE_DIRECTORIES ${merlox_json_only})

# GoogleTest has no MinGW package: it is built in this tree from Debian's sources.
if(MERLOX_BUILD_TESTS)
    set(MERLOX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources for the Windows build")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    add_subdirectory(${MERLOX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
