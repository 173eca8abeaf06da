merlox_add_test(merlox_persistence_tests unit
    processor/SettingsStoreTests.cpp
    processor/PluginStateTests.cpp
    processor/HostLocaleTests.cpp
    processor/CredentialOutageTests.cpp
    processor/SessionHistoryTests.cpp
    processor/TransportFollowerTests.cpp)
# The settings file's place follows the XDG variables, set with POSIX calls.
if(MERLOX_POSIX_TESTS)
    target_sources(merlox_persistence_tests PRIVATE processor/SettingsLocationTests.cpp)
endif()
