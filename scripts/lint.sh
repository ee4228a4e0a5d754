#!/usr/bin/env bash
# Static checks: clang-format over the project's C++ sources, and
# clang-tidy (checks in .clang-tidy) over the plug-in's sources with the
# compile commands of BUILD_DIR. Each runs only where its tool is
# installed. Exit status 1 on any finding.
#
#   scripts/lint.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
  echo "usage: scripts/lint.sh BUILD_DIR" >&2
  exit 2
fi
build=$1

# First of the names that is installed, or nothing.
find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then
      echo "$name"
      return
    fi
  done
}

# Tracked files when this is a checkout; otherwise everything outside build/.
list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "$@"
  else
    local args=() p
    for p in "$@"; do args+=(-o -path "./$p"); done
    find . -path ./build -prune -o \( -false "${args[@]}" \) -type f -print | sed 's|^\./||'
  fi
}

status=0
jobs=$(nproc 2>/dev/null || echo 2)

format=$(find_tool clang-format-14 clang-format)
if [ -n "$format" ]; then
  mapfile -t files < <(list_sources '*.h' '*.cpp')
  echo "lint: $format over ${#files[@]} files"
  # One line per file that differs; the diff itself is a run of -i away.
  mapfile -t unformatted < <(printf '%s\0' "${files[@]}" | xargs -0 -r -P "$jobs" -n 1 \
    sh -c '"$0" --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$format" | sort)
  if [ ${#unformatted[@]} -ne 0 ]; then
    echo "lint: ${#unformatted[@]} files differ from .clang-format (fix: $format -i FILE):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    status=1
  fi
else
  echo "lint: clang-format not installed, format check skipped"
fi

tidy=$(find_tool clang-tidy-14 clang-tidy)
if [ -n "$tidy" ]; then
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: $build/compile_commands.json missing; configure $build first" >&2
    exit 1
  fi
  mapfile -t files < <(list_sources 'source/*.cpp' 'DynamicLibraries/*.cpp')
  echo "lint: $tidy over ${#files[@]} plug-in sources"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! printf '%s\0' "${files[@]}" | xargs -0 -r -P "$jobs" -n 1 "$tidy" -p "$build" --quiet \
    >"$log" 2>&1; then
    # A header's finding repeats for every source that includes it: list
    # each once (the full notes: $tidy -p BUILD_DIR FILE). A run that failed
    # without findings (e.g. a compile error) shows its whole output.
    if ! grep -E '^[^ ].*: (error|warning): ' "$log" | sort -u >&2; then
      cat "$log" >&2
    fi
    echo "lint: clang-tidy findings" >&2
    status=1
  fi
else
  echo "lint: clang-tidy not installed, static analysis skipped"
fi

exit $status
