# Unity builds of MERLOX's own sources. Most of a source file's compile time is spent reading
# JUCE's headers again; compiled in groups of a few files, each group reads them once. JUCE's
# module sources are already one file per module and stay out of every group, as do sources
# with options of their own.
option(MERLOX_UNITY_BUILD "Compile the project's own sources in groups (unity builds)" ON)
set(MERLOX_UNITY_GROUP_SIZE 8 CACHE STRING "Most source files compiled together in one unity group")

# merlox_unity_groups(TARGET): groups the target's C++ sources that live in this project
# (source/, tests/, tools/, bench/), in the order they were added, MERLOX_UNITY_GROUP_SIZE to a
# group. It runs in the directory that created the target, where its source-file properties are
# read, after the target's last target_sources().
function(merlox_unity_groups target)
    if(NOT MERLOX_UNITY_BUILD)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(grouped)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
        if(relative MATCHES "^(source|tests|tools|bench)/")
            list(APPEND grouped "${path}")
        endif()
    endforeach()
    list(LENGTH grouped count)
    if(count LESS 2)
        return()
    endif()
    set(index 0)
    foreach(path IN LISTS grouped)
        math(EXPR group "${index} / ${MERLOX_UNITY_GROUP_SIZE}")
        set_source_files_properties("${path}" PROPERTIES UNITY_GROUP "${target}_${group}")
        math(EXPR index "${index} + 1")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC warns about every test fixture in an anonymous namespace once its file is included by
    # the group's source, although each group is still one translation unit of its own.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# merlox_unity_directory(): groups the sources of every target the current directory created.
# Each of the project's CMakeLists.txt defers a call to it to the end of its own processing.
function(merlox_unity_directory)
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            merlox_unity_groups(${target})
        endif()
    endforeach()
endfunction()
