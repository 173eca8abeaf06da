# The credential store's backend for each platform: the Secret Service through libsecret on
# Linux, the keychain on macOS, the Credential Manager on Windows. Each is built only on its own
# platform.
if(APPLE)
    target_sources(Merlox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CredentialStoreKeychain.cpp)
    target_link_libraries(Merlox PRIVATE "-framework Security")
elseif(WIN32)
    target_sources(Merlox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CredentialStoreWindows.cpp)
    target_link_libraries(Merlox PRIVATE advapi32)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MERLOX_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
    target_sources(Merlox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CredentialStoreSecretService.cpp)
    target_link_libraries(Merlox PRIVATE PkgConfig::MERLOX_LIBSECRET)
else()
    # No store on this system: the key then lives only in the processor's memory.
    target_sources(Merlox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CredentialStoreUnavailable.cpp)
endif()
