#!/usr/bin/env bash
# Makes the panel of structures that tools/measure_search.py measures the search on (bench/panel),
# from published structures that Debian packages ship: the reflection lists, the scripts (by
# "dezidero setup") and the published structures. The Debian packages are unpacked into a
# scratch folder by apt-get download and dpkg -x. The real extraction of famotidine and the three
# examples are not made here (see their READMEs).
# The scripts of four entries (paracetamol-methanol, c15h24o2, c15h24o2-p-1, lidocaine-menthol)
# were written by an earlier "dezidero setup" and are kept as they are, so that measurements of
# the panel stay comparable; today's setup would name the atoms by element, store methanol as a
# line with two angles and end with "search" in place of the annealing. Their reflection lists
# and published structures are made again here; the script is copied from the repository when
# OUT is another folder.
#   usage: tools/make_panel.sh [OUT]     (default: bench/panel; build/dezidero must exist)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/bench/panel}
py=${PYTHON:-/usr/bin/python3}
tools=$top/tools
dez=$top/build/dezidero
debs=$(mktemp -d)
trap 'rm -rf "$debs"' EXIT
(cd "$debs" && apt-get download -q python3-pyobjcryst pymatgen-test-files python3-cctbx \
  libncrystal-data python3-openbabel >/dev/null && for f in *.deb; do dpkg -x "$f" x; done)
objcryst=$debs/x/usr/lib/python3/dist-packages/pyobjcryst/tests/testdata
pymatgen=$debs/x/usr/share/doc/pymatgen-test-files/examples/test_files
cctbx=$debs/x/usr/lib/python3/dist-packages/iotbx/regression/data
ncrystal=$debs/x/usr/share/NCrystal/data
openbabel=$debs/x/usr/share/doc/python3-openbabel/examples

# entry NAME CIF LAMBDA "INTENSITY OPTIONS" "SETUP OPTIONS"; SETUP OPTIONS "kept": the script
# of the repository is kept. The molecules are those of published.cif unless MOLECULES holds
# other --molecule options.
entry() {
  local name=$1 cif=$2 lambda=$3 intens=$4 setup=$5
  mkdir -p "$out/$name"
  cp "$cif" "$out/$name/published.cif"
  # shellcheck disable=SC2086
  "$py" "$tools/make_intensities.py" "$cif" --title "$name" --lambda "$lambda" $intens \
    --fullprof "$out/$name/$name.hkl"
  if [ "$setup" = kept ]; then
    local committed=$top/bench/panel/$name/script.in
    [ "$committed" -ef "$out/$name/script.in" ] || cp "$committed" "$out/$name/script.in"
    return
  fi
  # shellcheck disable=SC2086
  (cd "$out/$name" && "$dez" setup ${MOLECULES:---molecule published.cif} --lambda "$lambda" \
    --reflections "$name.hkl" --name "$name" --title "$name" $setup --out script.in)
}

# Paracetamol with methanol, P21/c, two molecules (COD 7103910): broad peaks, 3 % noise.
entry paracetamol-methanol "$objcryst/paracetamol.cif" 1.5406 \
  "--twotheta-max 60 --uvw 0.08 -0.02 0.03 --share 0.2 --noise 0.03 --seed 3" kept
# Paracetamol with water, P21/n, two molecules (Acta Cryst. E58, o1345): sharp peaks, 2 % noise.
# The water, a single O atom, has a position only.
entry paracetamol-water "$objcryst/paracetamol_monomethanolate.cif" 1.5406 \
  "--twotheta-max 60 --uvw 0.005 -0.001 0.003 --noise 0.02 --seed 4" --anneal
# C15H24O2, P21/n (COD 2002023): 5 % noise, much overlap.
entry c15h24o2 "$pymatgen/nosymm.cif" 1.5406 \
  "--twotheta-max 50 --share 0.3 --noise 0.05 --seed 5" kept
# The same crystal described in P-1: two molecules to place, 1 % noise, low angles only.
"$py" "$tools/lower_symmetry.py" "$pymatgen/nosymm.cif" "$debs/c15h24o2-p-1.cif"
entry c15h24o2-p-1 "$debs/c15h24o2-p-1.cif" 1.5406 \
  "--twotheta-max 40 --noise 0.01 --seed 6" kept
# Lidocaine with L-menthol, P212121, two molecules (COD 1502677), 2 % noise.
entry lidocaine-menthol "$objcryst/lidocainementhol.cif" 1.5406 \
  "--twotheta-max 50 --share 0.2 --noise 0.02 --seed 7" kept
# A nucleoside with water, P212121, Z = 8: two nucleosides and two waters in the asymmetric unit
# (Acta Cryst. C78 (2022), cu3182sup1.cif; its structure is its first data block). Broad-ish
# peaks, low angles only, 3 % noise, much overlap.
entry nucleoside-water "$cctbx/cu3182sup1.cif" 1.5406 \
  "--twotheta-max 45 --uvw 0.05 -0.01 0.02 --share 0.25 --noise 0.03 --seed 9" --anneal
# Aragonite CaCO3, Pnma (AMCSD 0006300), from NCrystal's .ncmat file (every atom of the cell) by
# tools/ncmat_to_cif.py. The carbonate lies on the mirror plane y = 1/4 with its C and one O, and
# so does Ca: the carbonate is searched as its half (C and that O at occupancy 0.5, as each meets
# its mirror image) and Ca, an ion of its own, at occupancy 0.5, both on general positions.
# 2 % noise, 2theta up to 80 degrees.
arag=$out/aragonite
mkdir -p "$arag"
cp "$ncrystal/CaCO3_sg62_Aragonite.ncmat" "$arag/"
"$py" "$tools/ncmat_to_cif.py" "$arag/CaCO3_sg62_Aragonite.ncmat" "$debs/aragonite.cif"
"$py" "$tools/ncmat_to_cif.py" "$arag/CaCO3_sg62_Aragonite.ncmat" "$arag/carbonate.cif" \
  --sites C1,O1,O2
"$py" "$tools/ncmat_to_cif.py" "$arag/CaCO3_sg62_Aragonite.ncmat" "$arag/calcium.cif" \
  --sites Ca1
MOLECULES="--molecule carbonate.cif --molecule calcium.cif" entry aragonite \
  "$debs/aragonite.cif" 1.5406 \
  "--twotheta-max 80 --uvw 0.03 -0.01 0.02 --share 0.2 --noise 0.02 --seed 8" --anneal
"$py" "$tools/set_occupancy.py" "$arag/script.in" 0.5 Ca1 C1 O1
# An acylurea, C9H18N2O2, P-1 (Acta Cryst. B59 (2003) 404, hashizume.cif: its first structure,
# ethyl98K, of the twenty the file holds at other temperatures). 4 % noise, 2theta up to 55.
entry acylurea "$openbabel/hashizume.cif" 1.5406 \
  "--twotheta-max 55 --uvw 0.03 -0.005 0.015 --share 0.25 --noise 0.04 --seed 10" --anneal
