# The interpreter, the engine client and the chat exchange.
target_sources(Merlox PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AnswerStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineExchange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpResult.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiagnosticInterpreter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MerloxEngineClient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulePin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkerThreads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonObjectText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StandardLoudnessJson.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeliveryTargetJson.cpp)

# The HTTP client: WinHTTP on Windows, libcurl elsewhere (linked in the top CMakeLists.txt).
if(WIN32)
    target_sources(Merlox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HttpClientWinHttp.cpp)
    target_link_libraries(Merlox PRIVATE winhttp)
else()
    target_sources(Merlox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HttpClient.cpp)
endif()

# Streamed answers are parsed by a strict JSON parser.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(Merlox PRIVATE nlohmann_json::nlohmann_json)
