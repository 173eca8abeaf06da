target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp)
