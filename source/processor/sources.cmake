target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp)

# The platform backends of the credential store.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/credentials.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/credentials.cmake)
endif()
