#!/usr/bin/env bash
# Solves the first bundled example, ferrocene, from its Le Bail intensities and says how close
# the solution is to the published structure. The run takes its random seed from the clock, so
# every run is a fresh search. Everything it writes lands in demo-output/ferrocene/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
example=$top/examples/ferrocene
out=$top/demo-output/ferrocene
py=${PYTHON:-/usr/bin/python3}

demo_start=$(date +%s%N)
rm -rf "$out"
mkdir -p "$out"
cp "$example"/script.in "$example"/ferrocene.hkl "$example"/published.cif "$out"/
cd "$out"
start=$(date +%s%N)
"$top/build/dezidero" < script.in > report.txt
tenths=$((($(date +%s%N) - start) / 100000000))

echo "Searched for the orientation of ferrocene against $(($(wc -l < ferrocene.hkl) - 2)) reflections in $((tenths / 10)).$((tenths % 10)) s;"
echo "the best structure of the run:"
grep -A 1 '^This run Best' report.txt
echo
echo "Files in $out:"
echo "  report.txt      the report (reflections, molecule, annealing, observed against calculated)"
echo "  ferrocene.cif   the solved structure, for MERCURY or any CIF reader"
echo "  ferrocene.pcr   a FULLPROF control file to refine it"
echo
"$py" "$top/tools/compare.py" ferrocene.cif published.cif --limit 0.3
echo "Solved: the structure of this run lies within 0.3 Angstrom of the published one."
tenths=$((($(date +%s%N) - demo_start) / 100000000))
echo "The demo took $((tenths / 10)).$((tenths % 10)) s, the search and the comparison with the publication."
