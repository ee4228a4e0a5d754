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
dir=build/bench-analysis
out=${1:-$dir/real}
mkdir -p "$out"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOTAMBREL_BUILD_BENCHMARKS=ON \
  -DZOTAMBREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j 4 --target zotambrel ZoTambrel zotambrel_analysis_eval >/dev/null
zotambrel=$dir/tools/zotambrel/zotambrel
score=$dir/bench/analysis/zotambrel_analysis_eval

# A unit impulse, longer than any recording, for the models' responses.
python3 - "$out/impulse.wav" <<'PY'
import struct, sys, wave
frames = 14 * 48000
data = bytearray(frames * 4)
struct.pack_into("<f", data, 0, 1.0)
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt ")
    f.write(struct.pack("<IHHIIHH", 16, 3, 1, 48000, 48000 * 4, 4, 32))
    f.write(b"data" + struct.pack("<I", len(data)) + data)
PY

# name, General MIDI program (from 0), note. Struck instruments whose
# samples decay while the key is held (the vibraphone's tremolo and
# sustain make it no free decay). Notes are held 8 s, longer than the
# decays, so that the release does not cut them.
cases=(
  "glockenspiel 9 84" "marimba 12 57" "xylophone 13 77" "tubular-bells 14 60"
  "tinkle-bell 112 84" "celesta 8 72" "music-box 10 79" "steel-drums 114 62"
  "kalimba 108 69" "agogo 113 72"
)
echo "| recording | modes | strongest 20 peaks with a mode | modes on a peak | median T60, recording | median T60, model response | median T60, exciter through the model | analysis time |"
echo "|---|---|---|---|---|---|---|---|"
for c in "${cases[@]}"; do
  read -r name program note <<<"$c"
  python3 bench/analysis/midi_note.py "$out/$name.mid" "$program" "$note" 8 1
  fluidsynth -ni -q -F "$out/$name.wav" -r 48000 -R 0 -C 0 "$font" "$out/$name.mid" >/dev/null 2>&1
  start=$(date +%s.%N)
  "$zotambrel" analyze -q -f "$out/$name.wav" -o "$out/$name.json" --exciter "$out/$name-exciter.wav"
  end=$(date +%s.%N)
  "$zotambrel" render -q -f --no-tail -m "$out/$name.json" "$out/impulse.wav" "$out/$name-response.wav"
  # The exciter through the model, as long as the response: the effect's
  # tail test (mean power below -72 dB re full scale) would cut a quiet
  # recording's resynthesis short.
  sox "$out/$name-exciter.wav" "$out/$name-exciter-long.wav" pad 0 12
  "$zotambrel" render -q -f --no-tail -m "$out/$name.json" "$out/$name-exciter-long.wav" \
    "$out/$name-back.wav"
  row=$("$score" "$name" "$out/$name.wav" "$out/$name.json" "$out/$name-response.wav" "$out/$name-back.wav")
  printf "%s %s s |\n" "$row" "$(awk -v a="$start" -v b="$end" "BEGIN { printf \"%.2f\", b - a }")"
done
