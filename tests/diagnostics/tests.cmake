# nlohmann-json is a strict parser: it rejects what lenient ones let through (raw control
# characters in strings, bare nan), so the context documents are checked against it.
find_package(nlohmann_json 3 REQUIRED)

merlox_add_test(merlox_diagnostics_tests unit
    diagnostics/DiagnosticInterpreterTests.cpp
    diagnostics/EngineClientTests.cpp
    diagnostics/ChatTests.cpp)
target_link_libraries(merlox_diagnostics_tests PRIVATE nlohmann_json::nlohmann_json)

merlox_add_test(merlox_diagnostics_concurrency_tests concurrency diagnostics/EngineClientRaceTests.cpp)
add_dependencies(merlox_concurrency_suite merlox_diagnostics_concurrency_tests)

# The engine's routes against a stand-in server that the tests start on 127.0.0.1 (Python 3);
# labelled unit, so the sanitizer builds run them too, the teardown mid-stream among them.
merlox_add_test(merlox_engine_route_tests unit
    diagnostics/AnswerStreamTests.cpp
    diagnostics/EngineNoticeTests.cpp
    diagnostics/EngineRouteTests.cpp)
target_link_libraries(merlox_engine_route_tests PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(merlox_engine_route_tests PRIVATE
    MERLOX_ENGINE_TEST_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/diagnostics/engine_test_server.py")
if(WIN32)
    # Under Wine the stand-in server runs on Linux: the test asks a launcher that test.sh starts
    # (engine_test_server.py --launcher) for each server, over 127.0.0.1.
    target_link_libraries(merlox_engine_route_tests PRIVATE ws2_32)
endif()

if(MERLOX_POSIX_TESTS)
# Ends its process while a health check's request is starting (EngineRouteTests runs it).
add_executable(merlox_engine_exit_probe diagnostics/EngineExitProbe.cpp)
target_link_libraries(merlox_engine_exit_probe PRIVATE merlox_shared)
target_compile_definitions(merlox_engine_route_tests PRIVATE
    MERLOX_ENGINE_EXIT_PROBE="$<TARGET_FILE:merlox_engine_exit_probe>")
target_link_libraries(merlox_engine_route_tests PRIVATE merlox_test_child_process)
add_dependencies(merlox_engine_route_tests merlox_engine_exit_probe)

merlox_add_test(merlox_engine_ask_tool_tests tool diagnostics/EngineAskToolTests.cpp)
target_link_libraries(merlox_engine_ask_tool_tests PRIVATE merlox_analyze_core nlohmann_json::nlohmann_json)
target_compile_definitions(merlox_engine_ask_tool_tests PRIVATE
    MERLOX_ENGINE_TEST_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/diagnostics/engine_test_server.py")
endif() # MERLOX_POSIX_TESTS

# A name lookup that never answers while the client goes (the program replaces getaddrinfo,
# which the dynamic linker then gives to the network library: POSIX only). Labelled unit, so
# the AddressSanitizer build runs it.
if(UNIX)
    merlox_add_test(merlox_engine_lookup_tests unit diagnostics/EngineLookupTests.cpp)
    set_target_properties(merlox_engine_lookup_tests PROPERTIES ENABLE_EXPORTS ON)
    target_link_libraries(merlox_engine_lookup_tests PRIVATE ${CMAKE_DL_LIBS})
endif()
