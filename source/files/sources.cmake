target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AudioFileDecoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtraFormats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileMeasurement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReferenceProfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReferenceReport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReferenceSlots.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamEnds.cpp)

# MP3 through Debian's libmpg123 and Opus through libopusfile on Linux; the Windows build has
# no such libraries and reads MP3 with JUCE's own decoder (and no Opus).
if(NOT WIN32)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MERLOX_FILE_CODECS REQUIRED IMPORTED_TARGET libmpg123 opusfile)
    target_link_libraries(Merlox PRIVATE PkgConfig::MERLOX_FILE_CODECS)
    target_compile_definitions(Merlox PUBLIC MERLOX_HAVE_MPG123=1 MERLOX_HAVE_OPUSFILE=1)
endif()
