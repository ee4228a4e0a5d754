#!/usr/bin/env bash
# The main job: set up, build, and render the built-in demo to demo.wav
# (or the path given as the first argument) in the current folder.
set -euo pipefail
# The output is named relative to where the script was called from.
out=${1:-demo.wav}
case $out in
  /* | -) ;;
  *) out="$PWD/$out" ;;
esac
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# The renderer, the effect and the rest of what `cmake --install` puts in place.
cmake --build build/release --target zotambrel_install_parts
build/release/tools/zotambrel/zotambrel demo -o "$out"
