# shellcheck shell=bash
# Sourced by the benchmarks on real recordings (real.sh, drumkit.sh): builds
# what they run and scores one recording. Expects to be sourced from the
# repository's root, with `set -euo pipefail` and $out, the folder that
# keeps the models, exciters and renders.

mkdir -p "$out"
dir=build/bench-analysis
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOTAMBREL_BUILD_BENCHMARKS=ON \
  -DZOTAMBREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j 4 --target zotambrel ZoTambrel zotambrel_analysis_eval >/dev/null
zotambrel=$dir/tools/zotambrel/zotambrel
evaluate=$dir/bench/analysis/zotambrel_analysis_eval

score_header() {
  echo "| recording | modes | strongest 20 peaks with a mode | modes on a peak | median T60, recording | median T60, model response | median T60, exciter through the model | analysis time |"
  echo "|---|---|---|---|---|---|---|---|"
}

# score NAME RECORDING OUT_DIR: analyses RECORDING into OUT_DIR/NAME.json
# and OUT_DIR/NAME-exciter.wav, renders the model's impulse response and
# the exciter through the model, and prints the recording's row.
score() {
  local name=$1 wav=$2 out=$3
  local rate impulse start end row
  rate=$(soxi -r "$wav")
  # A unit impulse at the recording's rate, longer than any recording, for
  # the model's response: each signal's band decays are measured over all
  # of it, and a response cut short would not show the longest.
  impulse=$out/impulse-$rate-30s.wav
  [ -f "$impulse" ] || python3 - "$impulse" "$rate" <<'PY'
import struct, sys, wave
rate = int(sys.argv[2])
frames = 30 * rate
data = bytearray(frames * 4)
struct.pack_into("<f", data, 0, 1.0)
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt ")
    f.write(struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32))
    f.write(b"data" + struct.pack("<I", len(data)) + data)
PY
  start=$(date +%s.%N)
  "$zotambrel" analyze -q -f --threads 1 "$wav" -o "$out/$name.json" --exciter "$out/$name-exciter.wav"
  end=$(date +%s.%N)
  "$zotambrel" render -q -f --no-tail -m "$out/$name.json" "$impulse" "$out/$name-response.wav"
  # The exciter through the model, as long as the response: the effect's
  # tail test (mean power below -72 dB re full scale) would cut a quiet
  # recording's resynthesis short.
  sox -V1 "$out/$name-exciter.wav" "$out/$name-exciter-long.wav" pad 0 30
  "$zotambrel" render -q -f --no-tail -m "$out/$name.json" "$out/$name-exciter-long.wav" \
    "$out/$name-back.wav"
  row=$("$evaluate" "$name" "$wav" "$out/$name.json" "$out/$name-response.wav" "$out/$name-back.wav")
  printf "%s %s s |\n" "$row" "$(awk -v a="$start" -v b="$end" "BEGIN { printf \"%.2f\", b - a }")"
}
