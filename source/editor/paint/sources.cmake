# The painting of the plug-in window: the main view of each mode, its sections and overlays.
target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CandleStrip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompareView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DomainCard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorPaint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HaloGauge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HistoryView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeptBackdrop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Overlays.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PaintCommon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignalPanels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StandardReadout.cpp)

# The loudness picture that merlox-analyze --plot draws is also the window's history export.
target_sources(Merlox PRIVATE ${PROJECT_SOURCE_DIR}/tools/analyze/LoudnessPlot.cpp)
target_include_directories(Merlox PRIVATE ${PROJECT_SOURCE_DIR}/tools)
