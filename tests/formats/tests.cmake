# The plug-in's formats in hosts other than our own code, and the package (label "formats"):
#   - an offline LV2 host on lilv that plays float WAV files through the plug-in;
#   - lv2info's view of the bundle;
#   - jalv (LV2) and the Standalone program, each on a private dummy JACK server, the Standalone
#     under Xvfb;
#   - Ardour (both formats), headless in ardour7-lua on its dummy backend;
#   - `cmake --install` into a scratch prefix, and the Debian package that CPack builds (test.sh
#     builds it before running the tests).
# The VST3 keeps its JUCE-hosted test in host/.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MERLOX_LILV REQUIRED IMPORTED_TARGET lilv-0 sndfile)

    set(merlox_lv2_bundle
        "$<TARGET_GENEX_EVAL:Merlox_LV2,$<TARGET_PROPERTY:Merlox_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
    set(merlox_vst3_bundle
        "$<TARGET_GENEX_EVAL:Merlox_VST3,$<TARGET_PROPERTY:Merlox_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    # Hosts find LV2 bundles in the folders of LV2_PATH, not through the bundle's own path.
    set(merlox_lv2_folder "$<PATH:GET_PARENT_PATH,${merlox_lv2_bundle}>")
    set(merlox_formats_work ${CMAKE_CURRENT_BINARY_DIR}/formats-work)
    file(MAKE_DIRECTORY ${merlox_formats_work}/home)

    # The host needs no JUCE: it sees the plug-in only through its LV2 description and binary.
    add_executable(merlox_lv2_host_tests formats/Lv2TestHost.cpp formats/Lv2HostTests.cpp)
    target_link_libraries(merlox_lv2_host_tests PRIVATE PkgConfig::MERLOX_LILV GTest::gtest GTest::gtest_main)
    target_compile_definitions(merlox_lv2_host_tests PRIVATE
        MERLOX_LV2_URI="${MERLOX_LV2_URI}"
        MERLOX_LV2_BUNDLE="${merlox_lv2_bundle}"
        MERLOX_FORMATS_WORK_DIR="${merlox_formats_work}")
    add_dependencies(merlox_lv2_host_tests Merlox_LV2)
    # The plug-in writes the user's settings file: the tests give it a home of their own.
    gtest_discover_tests(merlox_lv2_host_tests DISCOVERY_MODE PRE_TEST
        PROPERTIES
            LABELS formats
            ENVIRONMENT "HOME=${merlox_formats_work}/home"
            ENVIRONMENT_MODIFICATION "LV2_PATH=set:${merlox_lv2_folder}")
    merlox_label_placeholder(merlox_lv2_host_tests formats)

    set(merlox_formats_scripts ${CMAKE_CURRENT_SOURCE_DIR}/formats)
    set(merlox_with_jack ${PROJECT_SOURCE_DIR}/scripts/with-dummy-jack.sh)

    add_test(NAME formats.lv2info
        COMMAND ${merlox_formats_scripts}/lv2info-check.sh "${MERLOX_LV2_URI}")
    add_test(NAME formats.jalv
        COMMAND ${merlox_with_jack} ${merlox_formats_scripts}/jalv-smoke.sh "${MERLOX_LV2_URI}" 3)
    set_tests_properties(formats.lv2info formats.jalv PROPERTIES
        ENVIRONMENT "LV2_PATH=${merlox_lv2_folder}")

    add_test(NAME formats.standalone
        COMMAND ${merlox_with_jack} xvfb-run -a
                ${merlox_formats_scripts}/standalone-smoke.sh "$<TARGET_FILE:Merlox_Standalone>" 3)

    add_test(NAME formats.ardour
        COMMAND ${merlox_formats_scripts}/ardour-check.sh "${merlox_vst3_bundle}" "${merlox_lv2_bundle}")
    set_tests_properties(formats.ardour PROPERTIES LABELS formats TIMEOUT 240)

    add_test(NAME formats.install
        COMMAND ${merlox_formats_scripts}/install-check.sh "${CMAKE_COMMAND}" "${CMAKE_BINARY_DIR}" "${MERLOX_LV2_URI}")

    add_test(NAME formats.package
        COMMAND ${merlox_formats_scripts}/package-check.sh
                "${MERLOX_DEB_FILE}"
                "${merlox_vst3_bundle}"
                "${merlox_lv2_bundle}"
                "$<TARGET_FILE:Merlox_Standalone>"
                "$<TARGET_FILE:merlox-analyze>"
                "${MERLOX_LV2_URI}")

    set_tests_properties(formats.lv2info formats.jalv formats.standalone formats.install formats.package PROPERTIES
        LABELS formats
        TIMEOUT 120)
endif()
