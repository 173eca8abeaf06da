# The plug-in window.
target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DiagonalGradient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HistoryExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MerloxLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OverlayCover.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/paint/sources.cmake)
