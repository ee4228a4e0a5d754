#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them pinned to one core (five
# repetitions in random order, so that a passing disturbance hits one
# repetition and not all five; the fastest is kept) and prints the tables
# of BENCHMARKS.md.
#
#   bench/run.sh [CORE [benchmark options...]]
#
# Run it with the machine otherwise idle; CORE defaults to 2.
set -euo pipefail
cd "$(dirname "$0")/.."
core=${1:-2}
shift || true
dir=build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j 4 >/dev/null
taskset -c "$core" "$dir/bench/zotambrel_bench" --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
  --benchmark_out="$dir/results.json" --benchmark_out_format=json "$@" >/dev/null
python3 bench/report.py "$dir/results.json"
