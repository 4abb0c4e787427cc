#!/usr/bin/env bash
# Runs the bundled example script and keeps its report in demo-output/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/demo-output"
mkdir -p "$out"
cd "$out"
"$top/build/dezidero" < "$top/examples/cell/script.in" | tee report.txt
echo "The report is in $out/report.txt"
