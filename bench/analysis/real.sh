#!/usr/bin/env bash
# The analysis on real recordings: mallet and bell instruments of the
# General MIDI sound font, one note each, rendered dry by fluidsynth,
# analysed by `zotambrel analyze`, and scored against the recording itself
# by zotambrel_analysis_eval. Prints the table of BENCHMARKS.md.
#
#   bench/analysis/real.sh [OUT_DIR]
#
# Needs fluidsynth and fluid-soundfont-gm (apt-get install fluidsynth
# fluid-soundfont-gm); OUT_DIR (default build/bench-analysis/real) keeps
# the recordings, models, exciters and renders.
set -euo pipefail
cd "$(dirname "$0")/../.."
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
if ! command -v fluidsynth >/dev/null || [ ! -f "$font" ]; then
  echo "real.sh: needs fluidsynth and $font: apt-get install fluidsynth fluid-soundfont-gm" >&2
  exit 1
fi
out=${1:-build/bench-analysis/real}
# shellcheck source=bench/analysis/score.sh
source bench/analysis/score.sh

# name, General MIDI program (from 0), note. Struck instruments whose
# samples decay while the key is held (the vibraphone's tremolo and
# sustain make it no free decay). Notes are held 8 s, longer than the
# decays, so that the release does not cut them.
cases=(
  "glockenspiel 9 84" "marimba 12 57" "xylophone 13 77" "tubular-bells 14 60"
  "tinkle-bell 112 84" "celesta 8 72" "music-box 10 79" "steel-drums 114 62"
  "kalimba 108 69" "agogo 113 72"
)
score_header
for c in "${cases[@]}"; do
  read -r name program note <<<"$c"
  python3 bench/analysis/midi_note.py "$out/$name.mid" "$program" "$note" 8 1
  fluidsynth -ni -q -F "$out/$name.wav" -r 48000 -R 0 -C 0 "$font" "$out/$name.mid" >/dev/null 2>&1
  score "$name" "$out/$name.wav" "$out"
done
