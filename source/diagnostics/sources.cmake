# The interpreter, the engine client and the chat exchange.
target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ChatSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiagnosticInterpreter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MerloxEngineClient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkerThreads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StandardLoudnessJson.cpp)
