#!/usr/bin/env bash
# install-check.sh BUILD_DIR [JOBS]: configures a build as the main command
# does, builds what it builds, and installs it into a fresh prefix; then,
# with the LV2 module removed, an install must fail and write nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: install-check.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOTAMBREL_BUILD_TESTS=OFF >/dev/null
# The targets scripts/demo.sh builds.
cmake --build "$build" -j "$jobs" --target zotambrel_install_parts
cmake --install "$build" --prefix "$work/whole" >/dev/null
for file in bin/zotambrel lib/lv2/zotambrel.lv2/zotambrel.so lib/lv2/zotambrel.lv2/manifest.ttl; do
  [ -e "$work/whole/$file" ] || { echo "install-check: $file was not installed" >&2; exit 1; }
done

module=$(find "$build/lv2" -name zotambrel.so | head -n 1)
mv "$module" "$work/module.so"
if cmake --install "$build" --prefix "$work/partial" >/dev/null 2>&1; then
  echo "install-check: an install without the LV2 module succeeded" >&2
  exit 1
fi
mv "$work/module.so" "$module"
if [ -e "$work/partial" ]; then
  echo "install-check: a refused install left files in the prefix" >&2
  exit 1
fi
echo "install-check: a whole install, and a refused one that wrote nothing"
