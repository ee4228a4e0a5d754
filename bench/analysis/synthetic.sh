#!/usr/bin/env bash
# The analyzers on synthetic recordings of known models: `zotambrel analyze`
# beside the two baselines of ../shared/analysis-judge (peaks, esprit), each
# scored against the modes the effect played (recall, precision, errors,
# and at 30 dB |error| / Cramér–Rao bound), as one markdown table with the
# analyzers side by side in each cell and the targets.
#
#   bench/analysis/synthetic.sh [--analyzers analyze,peaks,esprit] [--only CASE-SNR,...]
#                               [--jobs N] [--zotambrel PATH] [--fresh] [OUT_DIR]
#
# The cases are the analysis benchmark's (few, bell, beating, long, dense and
# overlap, a hundred modes spaced down to 0.4 of their bandwidths), clean and
# with white noise at 60 and 30 dB SNR, written once by
# zotambrel_analysis_cases into OUT_DIR/cases (default OUT_DIR
# build/bench-analysis/synthetic) as WAV files with their truth. Baselines'
# models are kept and reused (--fresh redoes everything), `analyze` runs
# anew each time, and every model is scored anew. Default analyzers: all
# three (esprit takes up to 15 s a file). --only keeps the files named
# (e.g. --only overlap-clean,dense-30). Needs python3 with numpy and scipy.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=bench/analysis/analyzers.sh
source bench/analysis/analyzers.sh
analyzers=analyze,peaks,esprit
out=build/bench-analysis/synthetic
parse_options "" "$@"

targets=(zotambrel_analysis_cases)
if [[ ",$analyzers," == *,analyze,* && -z $zotambrel ]]; then
  targets+=(zotambrel ZoTambrel)
  zotambrel=$root/$bench_build/tools/zotambrel/zotambrel
fi
build_targets "${targets[@]}"
cases_tool=$root/$bench_build/bench/analysis/zotambrel_analysis_cases

if [ "$fresh" = 1 ] || [ ! -f "$out/cases/done" ]; then
  rm -rf "$out/cases"
  mkdir -p "$out/cases"
  "$cases_tool" write "$out/cases"
  touch "$out/cases/done"
fi
for a in "${analyzer_list[@]}"; do mkdir -p "$out/$a"; done
while read -r name; do
  if wanted "$name"; then echo "$name"; fi
done <"$out/cases/index.txt" >"$out/selected.txt"

# run_one ANALYZER CASE: the model, exciter, time and score of one file.
run_one() {
  local a=$1 name=$2 base=$out/$1/$2
  # A baseline's models are kept: they change only with the baseline.
  if [ "$a" = analyze ] || [ "$fresh" = 1 ] || [ ! -f "$base.seconds" ]; then
    analyse "$a" "$out/cases/$name.wav" "$base"
  fi
  "$cases_tool" score "$out/cases/$name.truth.json" "$base.json" >"$base.score.json"
}
export -f run_one
export out fresh zotambrel python judge_dir cases_tool

# shellcheck disable=SC2016 # the child shell expands $0 and $1
for a in "${analyzer_list[@]}"; do
  while read -r name; do printf '%s %s\n' "$a" "$name"; done <"$out/selected.txt"
done | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1"'

"$python" bench/analysis/synthetic_table.py "$out" "${analyzer_list[@]}"
