#!/usr/bin/env bash
# Wall-clock time of `zotambrel render` with the channels on one thread and
# on one thread per channel, for 1, 2 and 8 channels of noise through a
# model of 2048 modes; prints a Markdown table of the fastest of three runs.
# Usage: bench/render-threads.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-20}
zotambrel="$build/tools/zotambrel/zotambrel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk 'BEGIN {
  printf "{\"level_db\": 40, \"modes\": [";
  for (k = 0; k < 2048; ++k)
    printf "%s{\"freq_hz\": %.3f, \"bw_hz\": %.3f}", (k ? "," : ""), 60 * exp(k * 0.0028), 2 + k * 0.01;
  print "]}" }' >"$work/model.json"

fastest() { # command...: the fastest of three runs, in seconds
  local best=
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  printf '%.2f' "$best"
}

echo "load average before: $(cut -d" " -f1 /proc/loadavg) on $(nproc) CPUs"
echo
echo "| channels | one thread (s) | one per channel (s) | speed-up |"
echo "|---:|---:|---:|---:|"
for channels in 1 2 8; do
  sox -n -r 48000 -c "$channels" -b 32 -e floating-point "$work/in.wav" synth "$seconds" whitenoise vol 0.1
  render=("$zotambrel" render -m "$work/model.json" "$work/in.wav" -o "$work/out.wav" -q --max-tail 2)
  one=$(fastest "${render[@]}" --threads 1)
  all=$(fastest "${render[@]}" --threads 0)
  printf '| %d | %s | %s | %.2fx |\n' "$channels" "$one" "$all" "$(echo "$one / $all" | bc -l)"
done
