#!/usr/bin/env bash
# Regenerates the data of the bundled examples from their published coordinates: the reflection
# lists (FULLPROF layout, and GSAS layout for the second example), the molecule blocks of the
# scripts and the parameter vectors that rebuild the published structures. Writes into the folder given
# (default: the examples themselves), so a test can regenerate into a scratch folder and diff.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/examples}
py=${PYTHON:-/usr/bin/python3}
tools=$top/tools
for ex in ferrocene bebtz; do
  mkdir -p "$out/$ex"
  [ "$out" = "$top/examples" ] || cp "$top/examples/$ex/script.in" "$out/$ex/"
done

# Ferrocene, P21/a, the molecule on the inversion centre at the origin: Fe and one ring.
ex=$top/examples/ferrocene
"$py" "$tools/make_intensities.py" "$ex/published.cif" --title "Ferrocene (COD 2101932)" \
  --twotheta-max 60 --fullprof "$out/ferrocene/ferrocene.hkl"
"$py" "$tools/make_molecule.py" "$ex/published.cif" --origin Fe \
  --script "$out/ferrocene/script.in" --vector "$out/ferrocene/true_vector"

# Be(BTZ)2, C2/c, a general position: three position, three orientation and two torsion
# parameters. Each phenolate ring turns about its bond to the benzothiazole; the stored
# molecule has both rings at right angles to their benzothiazole.
ex=$top/examples/bebtz
"$py" "$tools/make_intensities.py" "$ex/published.cif" --title "Be(BTZ)2 (COD 4331498)" \
  --twotheta-max 40 --fullprof "$out/bebtz/bebtz.hkl" --gsas "$out/bebtz/bebtz.gsas"
"$py" "$tools/make_molecule.py" "$ex/published.cif" --position \
  --torsion "C7,C6:N1,C1=90:C1,C2,C3,C4,C5,O1,H2A,H3A,H4A,H5A" \
  --torsion "C7',C6':N2,C1'=90:C1',C2',C3',C4',C5',O2,H2'A,H3'A,H4'A,H5'A" \
  --script "$out/bebtz/script.in" --vector "$out/bebtz/true_vector"
