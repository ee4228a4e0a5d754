#!/usr/bin/env bash
# The analyzers on real recordings, judged by how the round trip (the
# exciter played through the model) brings back each recording: the figures
# of ../shared/analysis-judge/judge.py, `zotambrel analyze` beside the two
# baselines there (a long-FFT peak picker and sub-band ESPRIT), as markdown
# tables per set of recordings, each with its summary rows and the targets.
#
#   bench/analysis/judge.sh [--set tune|holdout|all] [--analyzers analyze,peaks,esprit]
#                           [--only NAME,...] [--jobs N] [--zotambrel PATH] [--fresh]
#                           [OUT_DIR]
#
# Two sets, fixed here: `tune` holds the recordings the analysis may be
# tuned on (the sound-font notes and drum-kit samples of real.sh and
# drumkit.sh, a few Gravis patches and system sounds); `holdout` holds other
# samples of the same kinds of source (another sound font, other kits'
# samples, other patches and sounds) that nobody looks at while tuning:
# report it, do not tune on it. Default: both, analyze and peaks (esprit is
# slow: 10 to 15 s a recording). --only keeps the recordings named (e.g.
# --only vibraphone,glockenspiel), their set's summary then over them alone.
#
# Recordings are made once into OUT_DIR/recordings (48 kHz mono float WAV;
# default OUT_DIR build/bench-analysis/judge); the baselines' models and
# figures are kept and reused (--fresh redoes them), `analyze` is run anew
# each time, by the zotambrel built in build/bench-analysis (Release) or the
# one given. OUT_DIR/last.md keeps the tables, OUT_DIR/history.md what
# analyze held on every run, with its commit. Per analyzer, OUT_DIR/NAME/
# keeps each recording's model (.json), exciter (.exciter.wav), judge line
# (.judge.json), partials' ripple (.ripple.json), analysis time (.seconds)
# and messages (.log). --jobs (default 4) recordings are analysed
# at once, each analyzer on one thread: times are wall clock on a shared
# machine, a rough guide only.
#
# Needs python3 with numpy and scipy (python3-numpy python3-scipy), sox,
# fluidsynth with fluid-soundfont-gm and timgm6mb-soundfont,
# hydrogen-drumkits, freepats, sound-theme-freedesktop and libsox-fmt-base
# (to read its Ogg files).
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=bench/analysis/analyzers.sh
source bench/analysis/analyzers.sh
analyzers=analyze,peaks
out=build/bench-analysis/judge
parse_options "tune|holdout|all" "$@"

fonts=/usr/share/sounds/sf2
kits=/usr/share/hydrogen/data/drumkits
patches=/usr/share/midi/freepats
theme=/usr/share/sounds/freedesktop/stereo

# set|name|source|what. Sources: gm PROGRAM NOTE (General MIDI font
# FluidR3), tim PROGRAM NOTE (the TimGM6mb font): one note held 8 s, past
# its decay; kit SAMPLE (hydrogen-drumkits, a middle velocity layer); pat
# PATCH [ROOT_HZ] (freepats, the recorded sample nearest ROOT_HZ, loop
# ignored); theme SOUND (sound-theme-freedesktop). Free decays first: struck
# bells, bars, plates and cups; a few toms and wood blocks, which are not
# quite modal (a glide, a very short decay), and vibraphones (a tremolo),
# to show where it breaks.
cases=(
  "tune|glockenspiel|gm 9 84" "tune|marimba|gm 12 57" "tune|xylophone|gm 13 77"
  "tune|tubular-bells|gm 14 60" "tune|tinkle-bell|gm 112 84" "tune|celesta|gm 8 72"
  "tune|music-box|gm 10 79" "tune|steel-drums|gm 114 62" "tune|kalimba|gm 108 69"
  "tune|agogo|gm 113 72" "tune|vibraphone|gm 11 53"
  "tune|agogo-high|kit ForzeeStereo/AgogoHigh-2.wav"
  "tune|agogo-low|kit ForzeeStereo/AgogoLow-2.wav"
  "tune|cowbell|kit Gimme A Hand 1.0/Cowbell-Hard.wav"
  "tune|dununba-bell|kit circAfrique v4/Dununba1 Bell.wav"
  "tune|kenkeni-bell|kit circAfrique v4/Kenkeni1 Bell Hit.wav"
  "tune|ride-bell|kit ForzeeStereo/RideBell-2.wav"
  "tune|ride-cup|kit ColomboAcousticDrumkit/crash16i__ride_cup4.flac"
  "tune|tom-high|kit ForzeeStereo/TomHigh-2.wav"
  "tune|tom-low|kit ForzeeStereo/TomLow-2.wav"
  "tune|floor-tom|kit ColomboAcousticDrumkit/tom-low-1.flac"
  "tune|pat-glockenspiel|pat Tone_000/009_Glockenspiel.pat 1760"
  "tune|pat-tubular-bells|pat Tone_000/014_Tubular_Bells.pat"
  "tune|pat-xylophone|pat Tone_000/013_Xylophone.pat 523"
  "tune|pat-steel-drums|pat Tone_000/114_Steel_Drums.pat 494"
  "tune|theme-bell|theme bell"
  "tune|theme-complete|theme complete"
  "holdout|tim-glockenspiel|tim 9 79" "holdout|tim-marimba|tim 12 62"
  "holdout|tim-xylophone|tim 13 72" "holdout|tim-tubular-bells|tim 14 65"
  "holdout|tim-tinkle-bell|tim 112 79" "holdout|tim-celesta|tim 8 76"
  "holdout|tim-music-box|tim 10 84" "holdout|tim-steel-drums|tim 114 60"
  "holdout|tim-kalimba|tim 108 64" "holdout|tim-agogo|tim 113 67"
  "holdout|tim-vibraphone|tim 11 57"
  "holdout|plate-bell|kit The Black Pearl 1.0/PaisteBell-Med.wav"
  "holdout|cowbell-2|kit The Black Pearl 1.0/Cowbell-Med.wav"
  "holdout|cowbell-3|kit Millo-Drums_v.1/misc_Cowbell.flac"
  "holdout|ride-cup-2|kit ColomboAcousticDrumkit/crash20i__ride-cup1.flac"
  "holdout|crash-ride-bell|kit ForzeeStereo/CrashRide18Bell-2.wav"
  "holdout|woodblock|kit Gimme A Hand 1.0/WoodBlock-Med.wav"
  "holdout|tom-mid|kit ColomboAcousticDrumkit/tom-mid-1.flac"
  "holdout|tom-2|kit The Black Pearl 1.0/PearlTom1-Med.wav"
  "holdout|pat-celesta|pat Tone_000/008_Celesta.pat 1760"
  "holdout|pat-dulcimer|pat Tone_000/015_Dulcimer.pat 523"
  "holdout|pat-metronome-bell|pat Drum_000/034_Metronome_Bell.pat"
  "holdout|pat-ride-bell|pat Drum_000/053_Cymbal_Ride_Bell.pat"
  "holdout|pat-cowbell|pat Drum_000/056_Cow_Bell.pat"
  "holdout|pat-agogo-high|pat Drum_000/067_Agogo_High.pat"
  "holdout|pat-triangle|pat Drum_000/081_Triangle_2_Open.pat"
  "holdout|pat-timbale|pat Drum_000/065_Timbale_High.pat"
  "holdout|theme-message|theme message"
  "holdout|theme-message-new|theme message-new-instant"
  "holdout|theme-attention|theme window-attention"
)

# make_recording NAME SOURCE...: OUT_DIR/recordings/NAME.wav, 48 kHz mono float.
make_recording() {
  local name=$1 kind=$2 wav=$out/recordings/$1.wav raw=$out/recordings/$1.raw.wav
  shift 2
  [ -f "$wav" ] && return 0
  case $kind in
    gm | tim)
      local font=$fonts/FluidR3_GM.sf2
      [ "$kind" = tim ] && font=$fonts/TimGM6mb.sf2
      "$python" bench/analysis/midi_note.py "$out/recordings/$name.mid" "$1" "$2" 8 1
      fluidsynth -ni -q -F "$raw" -r 48000 -R 0 -C 0 "$font" "$out/recordings/$name.mid" \
        >/dev/null 2>&1
      ;;
    kit) raw=$kits/$1 ;;
    pat) "$python" bench/analysis/gus_sample.py "$patches/$1" "$raw" ${2:+"$2"} ;;
    theme) raw=$theme/$1.oga ;;
  esac
  sox -V1 "$raw" -b 32 -e floating-point "$wav" channels 1 rate -v 48000
  rm -f "$out/recordings/$name".raw.* "$out/recordings/$name.mid"
}

needed() {
  local what
  for what in "$@"; do
    if [ ! -e "$what" ]; then
      echo "judge.sh: needs $what: apt-get install fluidsynth fluid-soundfont-gm" \
        "timgm6mb-soundfont hydrogen-drumkits freepats sound-theme-freedesktop libsox-fmt-base" >&2
      exit 1
    fi
  done
}
needed "$fonts/FluidR3_GM.sf2" "$fonts/TimGM6mb.sf2" "$kits" "$patches" "$theme"
command -v fluidsynth >/dev/null || needed fluidsynth

if [[ ",$analyzers," == *,analyze,* && -z $zotambrel ]]; then
  build_targets zotambrel ZoTambrel
  zotambrel=$root/$bench_build/tools/zotambrel/zotambrel
fi

mkdir -p "$out/recordings"
for a in "${analyzer_list[@]}"; do mkdir -p "$out/$a"; done
selected=()
: >"$out/cases.tsv"
for c in "${cases[@]}"; do
  IFS='|' read -r s name source <<<"$c"
  [ "$set_name" = all ] || [ "$set_name" = "$s" ] || continue
  wanted "$name" || continue
  read -r -a words <<<"$source"
  if [ "${words[0]}" = kit ]; then words=(kit "${source#kit }"); fi
  make_recording "$name" "${words[@]}"
  selected+=("$name")
  printf '%s\t%s\t%s\n' "$s" "$name" "${words[0]}" >>"$out/cases.tsv"
done

# run_one ANALYZER NAME: the model, exciter, time, judge line and partials'
# ripple of one recording.
run_one() {
  local a=$1 name=$2
  local wav=$out/recordings/$name.wav base=$out/$a/$name
  # A baseline's results are kept: they change only with the baseline.
  if [ "$a" = analyze ] || [ "$fresh" = 1 ] || [ ! -s "$base.judge.json" ]; then
    analyse "$a" "$wav" "$base"
    (cd "$judge_dir" && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 "$python" judge.py "$wav" \
      "$base.json" "$base.exciter.wav") >"$base.judge.json" 2>>"$base.log"
    rm -f "$base.ripple.json"
  fi
  if [ ! -s "$base.ripple.json" ]; then
    OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 "$python" bench/analysis/ripple.py "$judge_dir" \
      "$wav" "$base.json" "$base.exciter.wav" >"$base.ripple.json" 2>>"$base.log"
  fi
}
export -f run_one
export out fresh zotambrel python judge_dir

# shellcheck disable=SC2016 # the child shell expands $0 and $1
for a in "${analyzer_list[@]}"; do
  for name in "${selected[@]}"; do printf '%s %s\n' "$a" "$name"; done
done | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1"'

"$python" bench/analysis/judge_table.py "$out" "$judge_dir" "${analyzer_list[@]}" | tee "$out/last.md"
# What analyze held on each run, to follow it from commit to commit.
commit=$(git describe --always --dirty 2>/dev/null || echo unknown)
grep -E '^#### |^- analyze holds' "$out/last.md" | sed "s/^/$(date +%F\ %H:%M) $commit ${only:+(--only $only) }/" \
  >>"$out/history.md"
