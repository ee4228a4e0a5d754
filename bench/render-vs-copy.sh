#!/usr/bin/env bash
# How lean the renderer is beside the plainest job on the same file: 60 s of
# mono noise through a model of 32 modes, against copying the file with
# sox; the render to a file (temporary file, sync, rename) and to /dev/null
# (written in place, no sync); then a bank of short renders, on one thread
# and on all cores. Prints the median of RUNS wall-clock runs of each.
# Usage: bench/render-vs-copy.sh [BUILD_DIR] [RUNS] [ROWS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-9}
rows=${3:-100}
zotambrel="$build/tools/zotambrel/zotambrel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { # command...: the median of $runs wall-clock runs, in seconds
  local times=()
  "$@" >/dev/null 2>&1 # warm-up
  for ((i = 0; i < runs; ++i)); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] }'
}

sox -n -r 48000 -c 1 -b 32 -e floating-point "$work/in.wav" synth 60 whitenoise vol 0.1
"$zotambrel" model new plate --max-modes 32 -q -o "$work/m32.json"
render=("$zotambrel" render -m "$work/m32.json" "$work/in.wav" -q --no-tail)
copy=$(median sox "$work/in.wav" "$work/copy.wav")
file=$(median "${render[@]}" -o "$work/out.wav")
null=$(median "${render[@]}" -o /dev/null --format float)

echo "load average before: $(cut -d" " -f1 /proc/loadavg) on $(nproc) CPUs"
echo
echo "| 60 s mono, 32 modes | wall (s) | / copy |"
echo "|---|---:|---:|"
echo "| sox copy | $copy | 1.00 |"
echo "| render to a file | $file | $(echo "$file / $copy" | bc -l | xargs printf '%.2f') |"
echo "| render to /dev/null | $null | $(echo "$null / $copy" | bc -l | xargs printf '%.2f') |"

# A bank of short strikes: the default strike through a steel bar, about
# 9 s of tail each.
"$zotambrel" model new bar --max-modes 32 -q -o "$work/bar.json"
{
  echo "model,input,output,seed"
  for ((r = 1; r <= rows; ++r)); do echo "bar.json,,out/$r.wav,$r"; done
} >"$work/bank.csv"
mkdir -p "$work/out"
sed 's|out/[0-9]*\.wav|/dev/null|' "$work/bank.csv" >"$work/null.csv"
one=$(median "$zotambrel" batch "$work/bank.csv" --rebuild -q --threads 1)
all=$(median "$zotambrel" batch "$work/bank.csv" --rebuild -q)
one_null=$(median "$zotambrel" batch "$work/null.csv" --rebuild -q --threads 1)
all_null=$(median "$zotambrel" batch "$work/null.csv" --rebuild -q)
echo
per_file() { echo "1000 * $1 / $rows" | bc -l | xargs printf '%.1f'; }
echo "| bank of $rows strikes | to files (s) | per file (ms) | to /dev/null (s) | per file (ms) |"
echo "|---|---:|---:|---:|---:|"
echo "| batch, one thread | $one | $(per_file "$one") | $one_null | $(per_file "$one_null") |"
echo "| batch, all cores | $all | $(per_file "$all") | $all_null | $(per_file "$all_null") |"
