merlox_add_test(merlox_persistence_tests unit
    processor/SettingsStoreTests.cpp
    processor/PluginStateTests.cpp
    processor/HostLocaleTests.cpp
    processor/CredentialOutageTests.cpp
    processor/SessionHistoryTests.cpp
    processor/SettingsLocationTests.cpp
    processor/TransportFollowerTests.cpp)
