pkg_check_modules(MERLOX_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

merlox_add_test(merlox_file_tests unit files/AudioFileDecoderTests.cpp)
target_link_libraries(merlox_file_tests PRIVATE PkgConfig::MERLOX_TEST_SNDFILE)
# merlox-analyze reads the same formats: its tests write MP3 and Opus files too.
target_link_libraries(merlox_analyze_tool_tests PRIVATE PkgConfig::MERLOX_TEST_SNDFILE)
