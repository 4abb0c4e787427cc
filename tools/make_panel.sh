#!/usr/bin/env bash
# Makes the panel of structures that tools/measure_search.py measures the search on (bench/panel),
# from published CIF files that Debian packages ship: the reflection lists, the scripts (by
# "dezidero setup") and the published structures. The Debian packages are unpacked into a
# scratch folder by apt-get download and dpkg -x. The real extraction of famotidine and the three
# examples are not made here (see their READMEs).
#   usage: tools/make_panel.sh [OUT]     (default: bench/panel; build/dezidero must exist)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/bench/panel}
py=${PYTHON:-/usr/bin/python3}
tools=$top/tools
dez=$top/build/dezidero
debs=$(mktemp -d)
trap 'rm -rf "$debs"' EXIT
(cd "$debs" && apt-get download -q python3-pyobjcryst pymatgen-test-files >/dev/null &&
  for f in *.deb; do dpkg -x "$f" x; done)
objcryst=$debs/x/usr/lib/python3/dist-packages/pyobjcryst/tests/testdata
pymatgen=$debs/x/usr/share/doc/pymatgen-test-files/examples/test_files

# entry NAME CIF LAMBDA "INTENSITY OPTIONS" "SETUP OPTIONS"
entry() {
  local name=$1 cif=$2 lambda=$3 intens=$4 setup=$5
  mkdir -p "$out/$name"
  cp "$cif" "$out/$name/published.cif"
  # shellcheck disable=SC2086
  "$py" "$tools/make_intensities.py" "$cif" --title "$name" --lambda "$lambda" $intens \
    --fullprof "$out/$name/$name.hkl"
  # shellcheck disable=SC2086
  (cd "$out/$name" && "$dez" setup --molecule published.cif --lambda "$lambda" \
    --reflections "$name.hkl" --name "$name" --title "$name" $setup --out script.in)
}

# Paracetamol with methanol, P21/c, two molecules (COD 7103910): broad peaks, 3 % noise.
entry paracetamol-methanol "$objcryst/paracetamol.cif" 1.5406 \
  "--twotheta-max 60 --uvw 0.08 -0.02 0.03 --share 0.2 --noise 0.03 --seed 3" ""
# Paracetamol with water, P21/n, two molecules (Acta Cryst. E58, o1345): sharp peaks, 2 % noise.
entry paracetamol-water "$objcryst/paracetamol_monomethanolate.cif" 1.5406 \
  "--twotheta-max 60 --uvw 0.005 -0.001 0.003 --noise 0.02 --seed 4" ""
# C15H24O2, P21/n (COD 2002023): 5 % noise, much overlap.
entry c15h24o2 "$pymatgen/nosymm.cif" 1.5406 \
  "--twotheta-max 50 --share 0.3 --noise 0.05 --seed 5" ""
# The same crystal described in P-1: two molecules to place, 1 % noise, low angles only.
"$py" "$tools/lower_symmetry.py" "$pymatgen/nosymm.cif" "$debs/c15h24o2-p-1.cif"
entry c15h24o2-p-1 "$debs/c15h24o2-p-1.cif" 1.5406 \
  "--twotheta-max 40 --noise 0.01 --seed 6" ""
# Lidocaine with L-menthol, P212121, two molecules (COD 1502677), 2 % noise.
entry lidocaine-menthol "$objcryst/lidocainementhol.cif" 1.5406 \
  "--twotheta-max 50 --share 0.2 --noise 0.02 --seed 7" ""
