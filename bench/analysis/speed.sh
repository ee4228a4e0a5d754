#!/usr/bin/env bash
# How long each analyzer takes on a 10 s mono 48 kHz recording, exciter
# included, pinned to one core: the whole process, as a user runs it
# (`zotambrel analyze --threads 1 ... --exciter`, and the two baselines of
# ../shared/analysis-judge). Prints a markdown table of the median and the
# fastest of RUNS runs (esprit: one run, it takes seconds).
#
#   bench/analysis/speed.sh [CORE [RUNS]]        defaults: core 2, 5 runs
#
# The files are 10 s cuts of judge.sh's recordings (run it first): notes of
# the two sound fonts and the densest drum-kit sample, the ride's bell (8 s,
# some 300 modes, padded with 2 s of silence). Run it with the machine
# otherwise idle: other load only ever slows a run.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
root=$PWD
core=${1:-2}
runs=${2:-5}
# shellcheck source=bench/analysis/analyzers.sh
source bench/analysis/analyzers.sh
find_judge
recordings=$root/$bench_build/judge/recordings
out=$root/$bench_build/speed
if [ ! -f "$recordings/ride-bell.wav" ]; then
  echo "speed.sh: no recordings in $recordings: run bench/analysis/judge.sh first" >&2
  exit 1
fi
build_targets zotambrel ZoTambrel
zotambrel=$root/$bench_build/tools/zotambrel/zotambrel
mkdir -p "$out"

# seconds ANALYZER WAV: the wall-clock time of one run on $core.
seconds() {
  local start end status base
  base=$out/$(basename "$2" .wav)-$1
  start=$(date +%s.%N)
  # shellcheck disable=SC2016 # the child shell expands them
  taskset -c "$core" bash -c 'analyse "$0" "$1" "$2"' "$1" "$2" "$base"
  end=$(date +%s.%N)
  read -r _ status <"$base.seconds"
  if [ "$status" != 0 ]; then
    echo "speed.sh: $1 failed on $2 (see $base.log)" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
export zotambrel python judge_dir

echo "| 10 s file | analyze median | analyze fastest | peaks median | peaks fastest | esprit |"
echo "|---|---|---|---|---|---|"
for name in glockenspiel tubular-bells music-box tim-tubular-bells tim-music-box ride-bell; do
  wav=$out/$name-10s.wav
  [ -f "$wav" ] || sox -V1 "$recordings/$name.wav" "$wav" pad 0 10 trim 0 10
  row="| $name"
  for a in analyze peaks; do
    times=$(for _ in $(seq "$runs"); do seconds "$a" "$wav"; done | sort -n)
    row+=" | $(echo "$times" | awk '{ v[NR] = $1 } END { printf "%.2f s", v[int((NR + 1) / 2)] }')"
    row+=" | $(echo "$times" | head -1 | awk '{ printf "%.2f s", $1 }')"
  done
  echo "$row | $(seconds esprit "$wav" | awk '{ printf "%.1f s", $1 }') |"
done
