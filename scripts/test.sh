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

# suite PRESET [ctest args...]: configures, builds and tests one preset of
# CMakePresets.json (into build/PRESET), warnings as errors. A new suite is
# one more line below.
suite() {
  local preset=$1; shift
  cmake --preset "$preset" -DZOTAMBREL_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  run_ctest --preset "$preset" -j "$jobs" "$@"
}

step "release build and tests"
suite release

step "AddressSanitizer + UndefinedBehaviorSanitizer"
suite asan

step "ThreadSanitizer"
suite tsan

# The portable path on 64-bit ARM: the plug-in and its unit tests cross-built
# and run under qemu-aarch64, golden renders included.
step "aarch64 cross build, unit tests under qemu"
suite aarch64

step "fuzzers (bounded runs)"
cmake --preset fuzz -DZOTAMBREL_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$jobs"
scripts/run-fuzzers.sh build/fuzz "${ZOTAMBREL_FUZZ_SECONDS:-60}"

# The README's main command builds what `cmake --install` needs; an install
# from a build without the LV2 module refuses before it writes anything.
step "install after the main command"
scripts/install-check.sh build/main-command "$jobs"

step "format check and clang-tidy"
scripts/lint.sh build/release

step "done"
echo "tests: $passed passed, $failed failed"
