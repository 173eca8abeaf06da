target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SessionHistory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsFileLock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsLocation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransportFollower.cpp)

# The platform backends of the credential store.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/credentials.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/credentials.cmake)
else()
    target_sources(Merlox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CredentialStoreUnavailable.cpp)
endif()
