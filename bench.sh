#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints each figure beside its reference, all measured in
# this one run: the analysis engine against libebur128, the audio callback against its
# real-time budget, the open window's message-thread work against one core, and merlox-analyze's album
# throughput in times real time with one thread and with one for each CPU the process may use.
# Extra arguments go to Google Benchmark, e.g. ./bench.sh --benchmark_repetitions=10
set -euo pipefail
MERLOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$MERLOX_ROOT/scripts/common.sh"

ensure_packages "${MERLOX_PACKAGES[@]}"

configure build
cmake --build "$MERLOX_ROOT/build" --parallel "$(jobs)" --target merlox_benchmarks

# Five repetitions of each, interleaved in random order, median reported: a figure and its
# reference then share the machine's moods (clock changes, neighbours on a shared host) instead
# of each catching a different one.
echo "Running the benchmarks (about twelve minutes); raw results go to build/bench/results.json"
"$MERLOX_ROOT/build/bench/merlox_benchmarks" --table-only \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$MERLOX_ROOT/build/bench/results.json" --benchmark_out_format=json "$@"
