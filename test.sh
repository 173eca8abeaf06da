#!/usr/bin/env bash
# Builds everything and runs every test through ctest: the Release suite, then the
# concurrency tests again under ThreadSanitizer.
set -euo pipefail
MERLOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$MERLOX_ROOT/scripts/common.sh"

ensure_packages "${MERLOX_PACKAGES[@]}"

configure build
cmake --build "$MERLOX_ROOT/build" --parallel "$(jobs)"
# The Debian package, which the "formats" tests unpack and check.
cmake --build "$MERLOX_ROOT/build" --target package
# The credential store's tests need a Secret Service of their own; they run below.
ctest --test-dir "$MERLOX_ROOT/build" --output-on-failure --parallel "$(jobs)" -LE credentials

echo
echo "== Credential store: a private session bus with a throw-away gnome-keyring =="
# One test at a time: one of them locks the keyring that the others use.
"$MERLOX_ROOT/scripts/with-secret-service.sh" \
    ctest --test-dir "$MERLOX_ROOT/build" -L credentials --output-on-failure

echo
echo "== ThreadSanitizer: concurrency tests =="
configure build-tsan -DMERLOX_SANITIZER=thread -DMERLOX_BUILD_BENCHMARKS=OFF
cmake --build "$MERLOX_ROOT/build-tsan" --parallel "$(jobs)" --target merlox_concurrency_suite
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$MERLOX_ROOT/build-tsan" -L concurrency --output-on-failure

echo
echo "== AddressSanitizer and UndefinedBehaviorSanitizer (clang): fuzz targets =="
CC=clang CXX=clang++ configure build-asan -DMERLOX_SANITIZER=address -DMERLOX_FUZZ=ON -DMERLOX_BUILD_BENCHMARKS=OFF
cmake --build "$MERLOX_ROOT/build-asan" --parallel "$(jobs)" --target merlox_fuzz_suite
ASAN_OPTIONS="abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    ctest --test-dir "$MERLOX_ROOT/build-asan" -L fuzz --output-on-failure
