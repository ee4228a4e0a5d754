#!/usr/bin/env bash
# Bounded fuzz runs: each fuzzer built in BUILD_DIR first replays its
# regression inputs, then fuzzes for SECONDS from a copy of its committed
# corpus (so the repository stays clean). Any crash, sanitizer report, leak,
# timeout or memory blow-up fails the run; what was found is kept under
# BUILD_DIR/fuzz-findings/<fuzzer>/ to become a regression input.
#
#   scripts/run-fuzzers.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/run-fuzzers.sh BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
ran=0
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  binary="$build/fuzz/zotambrel_fuzz_$name"
  if [ ! -x "$binary" ]; then
    echo "run-fuzzers: $binary missing; build $build with -DZOTAMBREL_BUILD_FUZZERS=ON" >&2
    exit 1
  fi
  ran=$((ran + 1))
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  cp -R "$corpus". "$work/$name/corpus/"
  # A timeout stands for a hang. The estimator's fuzzer analyses up to a
  # second of audio twice, which takes it up to a few seconds in the plain
  # build and ten times that under the sanitizers.
  timeout=10
  [ "$name" = estimate ] && timeout=90
  common=(-timeout="$timeout" -rss_limit_mb=2048 -max_len=8192 -artifact_prefix="$work/$name/artifacts/")

  mapfile -t regressions < <(find "fuzz/regressions/$name" -type f ! -name '.*' 2>/dev/null | sort)
  if [ ${#regressions[@]} -ne 0 ]; then
    echo "run-fuzzers: $name: replaying ${#regressions[@]} regression inputs"
    if ! "$binary" "${common[@]}" "${regressions[@]}" >"$work/$name/replay.log" 2>&1; then
      tail -n 40 "$work/$name/replay.log" >&2
      echo "run-fuzzers: $name: a regression input fails" >&2
      status=1
      continue
    fi
    cp "${regressions[@]}" "$work/$name/corpus/"
  fi

  echo "run-fuzzers: $name: fuzzing for ${seconds}s"
  set +e
  "$binary" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    "$work/$name/corpus" >"$work/$name/fuzz.log" 2>&1
  rc=$?
  set -e
  grep -E '^(Done|stat::number_of_executed_units)' "$work/$name/fuzz.log" || true
  if [ $rc -ne 0 ] || [ -n "$(ls -A "$work/$name/artifacts")" ]; then
    tail -n 60 "$work/$name/fuzz.log" >&2
    findings="$build/fuzz-findings/$name"
    mkdir -p "$findings"
    cp "$work/$name/artifacts/"* "$findings/" 2>/dev/null || true
    echo "run-fuzzers: $name: finding (exit $rc), inputs kept in $findings" >&2
    status=1
  fi
done

if [ $ran -eq 0 ]; then
  echo "run-fuzzers: no corpus under fuzz/corpus" >&2
  exit 1
fi
exit $status
