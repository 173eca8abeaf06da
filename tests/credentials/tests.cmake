# The Secret Service backend of the credential store (Linux only). These tests need the private
# session bus and throw-away keyring of scripts/with-secret-service.sh; test.sh runs the label
# "credentials" inside it, one test at a time (one of them locks the keyring).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MERLOX_TEST_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1 gio-2.0)

    # Runs the store's calls in a process of its own, for the cases that need their own session bus.
    add_executable(merlox_credential_probe credentials/CredentialProbe.cpp)
    target_link_libraries(merlox_credential_probe PRIVATE merlox_shared)

    merlox_add_test(merlox_credential_tests credentials
        credentials/SecretServiceTestSupport.cpp
        credentials/SecretServiceStoreTests.cpp
        credentials/LegacyKeyMigrationTests.cpp
        credentials/UnreachableSecretServiceTests.cpp)
    target_link_libraries(merlox_credential_tests PRIVATE PkgConfig::MERLOX_TEST_LIBSECRET merlox_test_child_process)
    target_compile_definitions(merlox_credential_tests PRIVATE
        MERLOX_CREDENTIAL_PROBE="$<TARGET_FILE:merlox_credential_probe>")
    add_dependencies(merlox_credential_tests merlox_credential_probe)
elseif(WIN32)
    # The Credential Manager backend; test.sh runs it under Wine, whose Credential Manager keeps
    # the entries in the stage's private prefix.
    merlox_add_test(merlox_windows_credential_tests credentials credentials/WindowsCredentialStoreTests.cpp)
endif()
