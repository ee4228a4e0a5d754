#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal
# suite, the sanitizer suites, bounded fuzz runs and the static checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
step() { printf '\n=== %s ===\n' "$*"; }

# Runs ctest and adds its counts to the totals printed at the end.
passed=0
failed=0
run_ctest() {
  local log
  log=$(mktemp)
  local rc
  set +e
  ctest "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  rm -f "$log"
  if [ -n "$line" ]; then
    local nfail total
    nfail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - nfail))
    failed=$((failed + nfail))
  fi
  return "$rc"
}

# configure DIR [cmake args...]; builds everything in DIR.
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

step "release build and tests"
build build/release -DCMAKE_BUILD_TYPE=Release
run_ctest --test-dir build/release -j "$jobs" --output-on-failure

step "AddressSanitizer + UndefinedBehaviorSanitizer"
build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOTAMBREL_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1 run_ctest --test-dir build/asan -j "$jobs" --output-on-failure

step "ThreadSanitizer"
build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOTAMBREL_SANITIZE=thread \
  -DZOTAMBREL_BUILD_TOOLS=OFF
run_ctest --test-dir build/tsan -j "$jobs" --output-on-failure -L threads

# The portable path on 64-bit ARM: the plug-in and its unit tests cross-built
# and run under qemu-aarch64, golden renders included.
step "aarch64 cross build, unit tests under qemu"
cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j "$jobs"
run_ctest --preset aarch64 -j "$jobs"

if [ -f fuzz/CMakeLists.txt ]; then
  step "fuzzers (bounded runs)"
  build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DZOTAMBREL_BUILD_FUZZERS=ON -DZOTAMBREL_BUILD_TESTS=OFF -DZOTAMBREL_BUILD_TOOLS=OFF
  scripts/run-fuzzers.sh build/fuzz "${ZOTAMBREL_FUZZ_SECONDS:-60}"
fi

if [ -x scripts/lint.sh ]; then
  step "format check and clang-tidy"
  scripts/lint.sh build/release
fi

step "done"
echo "tests: $passed passed, $failed failed"
