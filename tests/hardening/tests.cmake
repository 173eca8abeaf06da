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
endif() # MERLOX_POSIX_TESTS
