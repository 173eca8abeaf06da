#!/usr/bin/env bash
# Builds everything and runs every test through ctest: the Release suite, then the whole suite
# again under ThreadSanitizer and under AddressSanitizer with UndefinedBehaviorSanitizer, and
# the fuzz targets. The sanitizer runs leave out the labels "formats" (its hosts, jalv, lv2info
# and the LV2 test host, are not sanitized and cannot load a sanitized plug-in), "realtime" and
# "long" (they count calls by replacing malloc and friends, which the sanitizer's runtime owns).
set -euo pipefail
MERLOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$MERLOX_ROOT/scripts/common.sh"

ensure_packages "${MERLOX_PACKAGES[@]}"

# stage NAME: the run enters a stage; at its end, however it ends, the run prints how long each
# stage took, so that a cold run's time can be told apart.
stage_times=()
stage_name=""
stage_start=$SECONDS
close_stage() {
    if [ -n "$stage_name" ]; then
        stage_times+=("$stage_name $((SECONDS - stage_start)) s")
    fi
    stage_name=""
}
stage() {
    close_stage
    stage_name=$1
    stage_start=$SECONDS
}
print_stage_times() {
    local status=$? stopped="" line="" entry
    if [ "$status" -ne 0 ] && [ -n "$stage_name" ]; then
        stopped=" (stopped in $stage_name)"
    fi
    close_stage
    for entry in "${stage_times[@]}"; do
        line+="${line:+, }$entry"
    done
    echo
    echo "stage times$stopped: ${line:-none}; total $SECONDS s"
}
trap print_stage_times EXIT

# check_built DIR CTEST-SELECTION...: stops the run when the selection lists the placeholder test
# (NAME_NOT_BUILT) that stands in for a test program that was not built in DIR; each is labelled
# like its program, so the stage that should run the program selects it.
check_built() {
    local dir=$1
    shift
    local missing
    missing=$(ctest --test-dir "$dir" -N "$@" | sed -n 's/^ *Test *#[0-9]*: \(.*\)_NOT_BUILT$/  \1/p')
    if [ -n "$missing" ]; then
        echo "These test programs were not built in $dir, but this stage runs them:" >&2
        echo "$missing" >&2
        exit 1
    fi
}

# run_tests DIR CTEST-OPTIONS...: every stage's ctest; a selection that finds no test fails too.
run_tests() {
    local dir=$1
    shift
    check_built "$dir" "$@"
    ctest --test-dir "$dir" --no-tests=error --output-on-failure "$@"
}

stage "release build"
configure build
cmake --build "$MERLOX_ROOT/build" --parallel "$(jobs)"
# The Debian package, which the "formats" tests unpack and check.
cmake --build "$MERLOX_ROOT/build" --target package
# The credential store's tests need a Secret Service of their own; they run below.
stage "release tests"
run_tests "$MERLOX_ROOT/build" --parallel "$(jobs)" -LE credentials

echo
echo "== Credential store: a private session bus with a throw-away gnome-keyring =="
stage "credential tests"
# One test at a time: one of them locks the keyring that the others use.
check_built "$MERLOX_ROOT/build" -L credentials
"$MERLOX_ROOT/scripts/with-secret-service.sh" \
    ctest --test-dir "$MERLOX_ROOT/build" --no-tests=error -L credentials --output-on-failure

# Every report fails the run; nothing is suppressed.
# Labels, not exclusions: every program with one of these labels joins merlox_sanitizer_suite
# (tests/CMakeLists.txt), and one that was not built leaves a placeholder with its label, which
# check_built refuses.
MERLOX_SANITIZER_TESTS="^(unit|concurrency|host|tool|window)$"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="abort_on_error=1 detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"

echo
echo "== ThreadSanitizer: the test suite =="
stage "tsan build"
# At -O1, the least that ThreadSanitizer's documentation asks for reasonable speed: the tree
# compiles in 602 s of processor time against 793 s at -O3 (JUCE adds its -O3 to the Release
# configuration only), and on two cores its tests took 529 s against 494 s.
configure build-tsan -DMERLOX_SANITIZER=thread -DMERLOX_BUILD_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG"
cmake --build "$MERLOX_ROOT/build-tsan" --parallel "$(jobs)" --target merlox_concurrency_suite merlox_sanitizer_suite
# The credential tests run under AddressSanitizer below but not here: their work happens in
# GLib's D-Bus threads, which are not instrumented, so ThreadSanitizer cannot see GLib's own
# synchronisation and reports races inside it.
stage "tsan tests"
run_tests "$MERLOX_ROOT/build-tsan" -L "$MERLOX_SANITIZER_TESTS" --parallel "$(jobs)"

echo
echo "== AddressSanitizer and UndefinedBehaviorSanitizer (clang): the fuzz targets =="
stage "asan fuzz build"
CC=clang CXX=clang++ configure build-asan -DMERLOX_SANITIZER=address -DMERLOX_FUZZ=ON -DMERLOX_BUILD_BENCHMARKS=OFF
cmake --build "$MERLOX_ROOT/build-asan" --parallel "$(jobs)" --target merlox_fuzz_suite
# Each target runs for a fixed time from a work corpus of its own, so they run side by side.
stage "fuzz runs"
run_tests "$MERLOX_ROOT/build-asan" -L fuzz --parallel "$(jobs)"

echo
echo "== AddressSanitizer and UndefinedBehaviorSanitizer (clang): the test suite =="
stage "asan build"
cmake --build "$MERLOX_ROOT/build-asan" --parallel "$(jobs)" --target merlox_sanitizer_suite
stage "asan tests"
run_tests "$MERLOX_ROOT/build-asan" -L "$MERLOX_SANITIZER_TESTS" --parallel "$(jobs)"
check_built "$MERLOX_ROOT/build-asan" -L credentials
"$MERLOX_ROOT/scripts/with-secret-service.sh" \
    ctest --test-dir "$MERLOX_ROOT/build-asan" --no-tests=error -L credentials --output-on-failure

echo
echo "== Windows: the MinGW-w64 cross-build, its tests under Wine, merlox-analyze.exe against Linux =="
stage "windows"
"$MERLOX_ROOT/scripts/windows-stage.sh"
