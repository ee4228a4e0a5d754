#!/usr/bin/env bash
# The analysis on real free decays: struck bells, cymbal cups and toms
# recorded as one-shot samples (no loop, no synthesiser's envelope) in
# Debian's hydrogen-drumkits, analysed by `zotambrel analyze` and scored
# against the recording itself by zotambrel_analysis_eval, as real.sh does
# for the sound font's notes. Prints the table of BENCHMARKS.md.
#
#   bench/analysis/drumkit.sh [OUT_DIR]
#
# Needs hydrogen-drumkits (apt-get install hydrogen-drumkits, 140 MB);
# OUT_DIR (default build/bench-analysis/drumkit) keeps the models,
# exciters and renders.
set -euo pipefail
cd "$(dirname "$0")/../.."
kits=/usr/share/hydrogen/data/drumkits
if [ ! -d "$kits" ]; then
  echo "drumkit.sh: needs $kits: apt-get install hydrogen-drumkits" >&2
  exit 1
fi
out=${1:-build/bench-analysis/drumkit}
# shellcheck source=bench/analysis/score.sh
source bench/analysis/score.sh

# name and sample, a middle velocity layer where a kit has several.
cases=(
  "agogo-high|ForzeeStereo/AgogoHigh-2.wav"
  "agogo-low|ForzeeStereo/AgogoLow-2.wav"
  "cowbell|Gimme A Hand 1.0/Cowbell-Hard.wav"
  "dununba-bell|circAfrique v4/Dununba1 Bell.wav"
  "kenkeni-bell|circAfrique v4/Kenkeni1 Bell Hit.wav"
  "ride-bell|ForzeeStereo/RideBell-2.wav"
  "ride-cup|ColomboAcousticDrumkit/crash16i__ride_cup4.flac"
  "tom-high|ForzeeStereo/TomHigh-2.wav"
  "tom-low|ForzeeStereo/TomLow-2.wav"
  "floor-tom|ColomboAcousticDrumkit/tom-low-1.flac"
)
score_header
for c in "${cases[@]}"; do
  IFS='|' read -r name sample <<<"$c"
  score "$name" "$kits/$sample" "$out"
done
