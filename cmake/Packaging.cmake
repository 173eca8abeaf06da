# Install layout and the Debian package.
#
# `cmake --install build --prefix P` puts the plug-ins where hosts look for them and the
# programs on the PATH:
#   P/lib/vst3/Merlox.vst3   the VST3 bundle
#   P/lib/lv2/Merlox.lv2     the LV2 bundle
#   P/bin/merlox             the Standalone program
#   P/bin/merlox-analyze     the command-line analyser
#   P/share/doc/merlox       the README and the copyright notice
# The same rules fill the Debian package (prefix /usr), which CPack builds as
# merlox_<version>_<arch>.deb in the build folder: `cmake --build build --target package`.

# The bundles are folders that JUCE assembles after linking; installing them whole keeps the
# layout a host expects (the VST3's Contents/<arch>-linux, the LV2's manifest and .ttl files).
install(DIRECTORY "$<TARGET_GENEX_EVAL:Merlox_VST3,$<TARGET_PROPERTY:Merlox_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION lib/vst3
        USE_SOURCE_PERMISSIONS
        COMPONENT plugins)
install(DIRECTORY "$<TARGET_GENEX_EVAL:Merlox_LV2,$<TARGET_PROPERTY:Merlox_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION lib/lv2
        USE_SOURCE_PERMISSIONS
        COMPONENT plugins)
# Program names on Linux are lower case; the window's title stays "Merlox".
install(PROGRAMS "$<TARGET_FILE:Merlox_Standalone>"
        DESTINATION bin
        RENAME merlox
        COMPONENT programs)
install(TARGETS merlox-analyze RUNTIME DESTINATION bin COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/merlox COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION share/doc/merlox
        RENAME copyright
        COMPONENT programs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME merlox)
set(CPACK_PACKAGE_VENDOR "Vantorel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mix-analysis meter plug-in (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION
    "MERLOX measures a mix on the master or a group bus: loudness (LUFS), true peak, crest, \
punch, stereo width, correlation, spectral tilt and band energies, and scores it in four domains \
against a professional corridor. It passes the audio through untouched. This package holds the \
VST3 and LV2 plug-ins, the standalone program and the merlox-analyze command.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# merlox_0.3.6_amd64.deb: no Debian revision. The tests find the package under this name.
find_program(MERLOX_DPKG dpkg)
if(MERLOX_DPKG)
    execute_process(COMMAND ${MERLOX_DPKG} --print-architecture
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(MERLOX_DEB_FILE
    "${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantorel <merlox@vantorel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MERLOX_LV2_URI}")
# The linked libraries come from dpkg-shlibdeps. JUCE opens the X11 libraries for the windows at
# run time, so they are not linked and have to be named here; libjack is opened the same way,
# but only the standalone program uses it, and it falls back to ALSA without it. libcurl, the
# assistant's HTTP client, is linked, so dpkg-shlibdeps finds it as well; it is named all the same.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
