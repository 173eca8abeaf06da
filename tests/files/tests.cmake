# The tests write their files with libsndfile, which the Windows build does not have.
if(MERLOX_POSIX_TESTS)
pkg_check_modules(MERLOX_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

merlox_add_test(merlox_file_tests unit files/AudioFileDecoderTests.cpp)
target_link_libraries(merlox_file_tests PRIVATE PkgConfig::MERLOX_TEST_SNDFILE)
# merlox-analyze reads the same formats: its tests write MP3 and Opus files too.
target_link_libraries(merlox_analyze_tool_tests PRIVATE PkgConfig::MERLOX_TEST_SNDFILE)

# The slots' background thread: also run under ThreadSanitizer.
merlox_add_test(merlox_reference_tests concurrency files/ReferenceTests.cpp)
target_link_libraries(merlox_reference_tests PRIVATE PkgConfig::MERLOX_TEST_SNDFILE)
add_dependencies(merlox_concurrency_suite merlox_reference_tests)
endif() # MERLOX_POSIX_TESTS
