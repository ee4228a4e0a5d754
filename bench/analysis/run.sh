#!/usr/bin/env bash
# Builds the analysis benchmark in Release and runs it pinned to one core;
# prints the tables of BENCHMARKS.md's analysis section.
#
#   bench/analysis/run.sh [CORE]
#
# Run it with the machine otherwise idle; CORE defaults to 2.
set -euo pipefail
cd "$(dirname "$0")/../.."
core=${1:-2}
dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOTAMBREL_BUILD_BENCHMARKS=ON \
  -DZOTAMBREL_BUILD_TESTS=OFF -DZOTAMBREL_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir" -j 4 --target zotambrel_analysis_bench >/dev/null
taskset -c "$core" "$dir/bench/analysis/zotambrel_analysis_bench"
