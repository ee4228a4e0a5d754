#!/usr/bin/env bash
# Whether two builds of zotambrel analyse alike: every recording of judge.sh
# (and speed.sh's 10 s cuts, when made) analysed by both, one thread each,
# and their model (.json), exciter (.exciter.wav) and messages (.log)
# compared byte for byte. For changes that must not change a result (a
# faster kernel): build the old one first, keep a copy, then
#
#   bench/analysis/same_outputs.sh OLD_ZOTAMBREL NEW_ZOTAMBREL [OUT_DIR] [JOBS]
#
# Each binary finds its plug-in as it always does (../../DynamicLibraries
# beside it), so copy the tool with its DynamicLibraries folder. Prints the
# files that differ and exits 1 if any does. Default OUT_DIR
# build/bench-analysis/same, JOBS 4.
set -euo pipefail
shopt -s inherit_errexit nullglob
cd "$(dirname "$0")/../.."
if [ $# -lt 2 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
out=${3:-build/bench-analysis/same}
jobs=${4:-4}
recordings=(build/bench-analysis/judge/recordings/*.wav build/bench-analysis/speed/*-10s.wav)
if [ ${#recordings[@]} -eq 0 ]; then
  echo "same_outputs.sh: no recordings: run bench/analysis/judge.sh first" >&2
  exit 1
fi
mkdir -p "$out/old" "$out/new"

# one BIN DIR WAV: BIN's analysis of WAV into DIR.
# shellcheck disable=SC2317 # run through xargs
one() {
  local base
  base=$2/$(basename "$3" .wav)
  rm -f "$base.json" "$base.exciter.wav"
  "$1" analyze -q -f --threads 1 "$3" -o "$base.json" --exciter "$base.exciter.wav" \
    >"$base.log" 2>&1 || echo "exit $?" >>"$base.log"
}
export -f one
# shellcheck disable=SC2016 # the child shell expands them
printf '%s\n' "${recordings[@]}" |
  xargs -P "$jobs" -I{} bash -c 'one "$1" "$2/old" "$4" && one "$3" "$2/new" "$4"' _ \
    "$old" "$out" "$new" {}

differ=0
for wav in "${recordings[@]}"; do
  name=$(basename "$wav" .wav)
  for ext in json exciter.wav log; do
    if ! cmp -s "$out/old/$name.$ext" "$out/new/$name.$ext"; then
      echo "differs: $name.$ext"
      differ=1
    fi
  done
done
echo "${#recordings[@]} recordings, $([ $differ = 0 ] && echo "all the same" || echo "some differ")"
exit $differ
