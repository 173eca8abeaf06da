# Cross-build for 64-bit Windows from Linux with Debian's MinGW-w64 compilers (the POSIX thread
# model, which std::thread and std::mutex need), against a JUCE source tree given with
# -DMERLOX_JUCE_DIR (third_party/juce-7.0.5). Programs built here run under Wine: JUCE's helper
# steps for the LV2 and VST3 bundles, gtest_discover_tests and ctest start them through the
# emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MERLOX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MERLOX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MERLOX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MERLOX_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the MinGW tree only; programs (cmake, python3, the
# build machine's compilers for juceaide) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MERLOX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config would otherwise hand out the build machine's Linux libraries. A wrapper, not the
# environment: JUCE configures its helper juceaide for the build machine in a child cmake, which
# inherits the environment and needs the build machine's pkg-config.
set(PKG_CONFIG_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-pkg-config.sh CACHE FILEPATH "pkg-config for the MinGW-w64 tree")

# Debian 12 installs the 64-bit loader under /usr/lib/wine; elsewhere `wine` is the 64-bit one.
find_program(MERLOX_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT MERLOX_WINE)
    find_program(MERLOX_WINE NAMES wine64 wine)
endif()
if(MERLOX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MERLOX_WINE})
endif()

# The C and C++ runtimes go into every binary: the plug-in then loads with no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
