#!/bin/sh
# Syntax of every Turtle file of the bundle (serdi fails on an error, which
# lv2_validate would not report), then lv2_validate against the installed
# LV2 vocabularies (lv2-dev).
set -eu
bundle=$1
for f in "$bundle"/*.ttl; do
  serdi -q -i turtle -o ntriples "$f" >/dev/null || { echo "syntax error in $f"; exit 1; }
done
out=$(lv2_validate "$bundle"/*.ttl 2>&1)
echo "$out" | grep -v '^Skipping' || true
echo "$out" | grep -q 'Found 0 errors' || exit 1
if echo "$out" | grep -v '^Skipping' | grep -qi 'warning\|error:'; then exit 1; fi
