# shellcheck shell=bash
# Sourced by judge.sh and synthetic.sh, from the repository's root with
# `set -euo pipefail` and $caller, the folder they were started from: their
# options, the judge and a python3 that can run
# it, a build of what they run, and one analyzer on one recording.

bench_build=build/bench-analysis
# Defaults of the options both take; each script sets $analyzers and $out.
set_name=all
only=
jobs=4
zotambrel=
fresh=0

# parse_options SETS ARG...: the options both scripts take into $analyzers,
# $analyzer_list, $only, $jobs, $zotambrel, $fresh and $out (made
# absolute), and with SETS (the sets the script has, "|"-separated) --set
# into $set_name.
# --help prints the script's opening comment.
# shellcheck disable=SC2034 # the caller's variables
parse_options() {
  local sets=$1
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --set)
        [ -n "$sets" ] || { echo "$0: has no --set" >&2; exit 2; }
        [[ "|$sets|" == *"|${2:-}|"* ]] || { echo "$0: --set is one of ${sets//|/, }" >&2; exit 2; }
        set_name=$2
        shift 2
        ;;
      --analyzers) analyzers=$2; shift 2 ;;
      --only) only=$2; shift 2 ;;
      --jobs) jobs=$2; shift 2 ;;
      --zotambrel)
        # a bare name is looked up on PATH
        zotambrel=$2
        [[ $2 != */* ]] || zotambrel=$(from_caller "$2")
        shift 2
        ;;
      --fresh) fresh=1; shift ;;
      -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
      -*) echo "$0: unknown option $1 (see --help)" >&2; exit 2 ;;
      *) out=$(from_caller "$1"); shift ;;
    esac
  done
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  check_analyzers "$analyzers"
  find_judge
}

# from_caller PATH: PATH as the caller meant it, from the folder they were in.
# shellcheck disable=SC2154 # $caller is the script's
from_caller() {
  case $1 in /*) echo "$1" ;; *) echo "$caller/$1" ;; esac
}

# find_judge: $judge_dir, and $python, a python3 with numpy and scipy.
find_judge() {
  local p
  judge_dir=${ZOTAMBREL_ANALYSIS_JUDGE:-$PWD/../shared/analysis-judge}
  if [ ! -f "$judge_dir/judge.py" ]; then
    echo "$0: no judge at $judge_dir (set ZOTAMBREL_ANALYSIS_JUDGE)" >&2
    exit 1
  fi
  # The first python3 on PATH may be one without them; Debian's has them.
  python=
  for p in python3 /usr/bin/python3; do
    if command -v "$p" >/dev/null && "$p" -c 'import numpy, scipy' 2>/dev/null; then
      python=$(command -v "$p")
      break
    fi
  done
  if [ -z "$python" ]; then
    echo "$0: needs python3 with numpy and scipy: apt-get install python3-numpy python3-scipy" >&2
    exit 1
  fi
}

# wanted NAME: whether --only (comma-separated names) leaves NAME in.
wanted() {
  [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]
}

# check_analyzers LIST: each of the comma-separated LIST is one we have.
check_analyzers() {
  local a
  IFS=',' read -r -a analyzer_list <<<"$1"
  for a in "${analyzer_list[@]}"; do
    case $a in analyze | peaks | esprit) ;; *)
      echo "$0: the analyzers are analyze, peaks and esprit, not '$a'" >&2
      exit 2
      ;;
    esac
  done
}

# build_targets TARGET...: a Release build of them in $bench_build.
build_targets() {
  cmake -S . -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOTAMBREL_BUILD_BENCHMARKS=ON \
    -DZOTAMBREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$bench_build" -j 4 --target "$@" >/dev/null
}

# analyse ANALYZER WAV BASE: BASE.json (model), BASE.exciter.wav, BASE.log
# (messages) and BASE.seconds (wall-clock time and exit status). analyze is
# $zotambrel's command on one thread; the baselines run from the judge's
# folder, one thread each.
# shellcheck disable=SC2154 # $zotambrel is the caller's
analyse() {
  local a=$1 wav=$2 base=$3 start end status=0
  rm -f "$base.json" "$base.exciter.wav"
  start=$(date +%s.%N)
  case $a in
    analyze)
      "$zotambrel" analyze -q -f --threads 1 "$wav" -o "$base.json" --exciter "$base.exciter.wav" \
        >"$base.log" 2>&1 || status=$?
      ;;
    *)
      (cd "$judge_dir" && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 "$python" "baselines/$a.py" \
        "$wav" "$base.json" "$base.exciter.wav") >"$base.log" 2>&1 || status=$?
      ;;
  esac
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v s="$status" 'BEGIN { printf "%.2f %d\n", b - a, s }' \
    >"$base.seconds"
}
export -f analyse
