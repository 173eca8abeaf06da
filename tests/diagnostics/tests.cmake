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
