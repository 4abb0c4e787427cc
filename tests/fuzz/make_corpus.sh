#!/usr/bin/env bash
# Builds the seed corpus of the fuzz target from the golden runs: each case's data file (if it
# has one), the separator line, then its script; a case that writes result files also once
# with each kind of write failure in front.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
mkdir -p "$out"
for dir in "$top"/tests/golden/*/; do
  [ -f "$dir/script.in" ] || continue
  name=$(basename "$dir")
  data=$(find "$dir" -maxdepth 1 -type f ! -name script.in ! -name seed ! -name 'README*' | head -n 1)
  {
    if [ -n "$data" ]; then head -c 20000 "$data"; echo "@@@@"; fi
    cat "$dir/script.in"
  } > "$out/$name"
done
for dir in "$top"/tests/golden/*/; do
  grep -qE '^(moldraw|schakal|cif|fullprofcoords|fullprofpcr|gsas)' "$dir/script.in" 2>/dev/null || continue
  name=$(basename "$dir")
  for fault in "open 0" "byte 0" "byte 700" "close 0" "out 1500"; do
    { echo "@fail $fault"; cat "$out/$name"; } > "$out/$name.fail-${fault// /-}"
  done
done
