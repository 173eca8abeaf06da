# Hosts, files and sessions at their worst: the processor driven as hostile hosts drive it, the
# settings file's saves interrupted, and hours of audio through one engine.
merlox_add_test(merlox_hostile_host_tests unit hardening/HostileHostTests.cpp)

# Interrupts saves by ending forked processes: not in the Windows build.
if(MERLOX_POSIX_TESTS)
merlox_add_test(merlox_settings_file_safety_tests unit hardening/SettingsFileSafetyTests.cpp)
endif() # MERLOX_POSIX_TESTS

# Three hours of audio, faster than real time but still long under a sanitizer: the Release
# suite runs it, the sanitizer runs leave the label "long" out. It counts allocations, locks and
# system calls with the real-time tests' counters, which replace the allocator, so it needs a
# program of its own.
if(MERLOX_POSIX_TESTS)
merlox_add_test(merlox_long_session_tests long
    hardening/LongSessionTests.cpp
    support/CallCounter.cpp
    support/CallCounterTests.cpp)
target_link_libraries(merlox_long_session_tests PRIVATE ${CMAKE_DL_LIBS})

# Processes sharing one settings file: probes, each a plug-in instance in a process of its own.
add_executable(merlox_settings_probe hardening/SettingsProbe.cpp)
target_link_libraries(merlox_settings_probe PRIVATE merlox_shared)
target_include_directories(merlox_settings_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
merlox_add_test(merlox_settings_writers_tests unit hardening/SettingsWritersTests.cpp)
target_link_libraries(merlox_settings_writers_tests PRIVATE merlox_test_child_process)
target_compile_definitions(merlox_settings_writers_tests PRIVATE
    MERLOX_SETTINGS_PROBE="$<TARGET_FILE:merlox_settings_probe>")
add_dependencies(merlox_settings_writers_tests merlox_settings_probe)
endif() # MERLOX_POSIX_TESTS
