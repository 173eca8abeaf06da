target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AnalysisEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeliveryTargets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoudnessHistory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoudnessWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Scoring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StandardLoudnessMeter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TruePeakInterpolator.cpp)
