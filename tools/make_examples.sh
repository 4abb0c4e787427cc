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
for ex in ferrocene bebtz nucleoside; do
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

# The nucleoside, P212121 with two molecules in the asymmetric unit and two waters, which are
# left out of the intensities and of the model: per molecule three position, three orientation
# and two torsion parameters. Each phenyl turns about its bond to the pyridazine ring and each
# sugar about its bond to the ring nitrogen; both are stored at right angles. The intensities
# have counting noise, and peaks closer than 0.3 of their width share intensity.
ex=$top/examples/nucleoside
"$py" "$tools/make_intensities.py" "$ex/published.cif" \
  --title "Phenylpyridazinone deoxynucleoside, Acta Cryst. C78 (2022)" --twotheta-max 40 \
  --share 0.3 --noise 0.02 --seed 20 --omit O100,H100,H101,O200,H200,H201 \
  --fullprof "$out/nucleoside/nucleoside.hkl" --gsas "$out/nucleoside/nucleoside.gsas"
for m in 1 2; do
  append=$([ $m = 2 ] && echo --append-vector || true)
  phenyl=C${m}2C,H${m}2C,C${m}3C,H${m}3C,C${m}4C,H${m}4C,C${m}5C,H${m}5C,C${m}6C,H${m}6C
  sugar=H${m}1\',C${m}2\',H${m}2A,H${m}2B,C${m}3\',H${m}3\',O${m}3\',H${m}3O,C${m}4\',H${m}4\'
  sugar=$sugar,O${m}4\',C${m}5\',H${m}5A,H${m}5B,O${m}5\',H${m}5O
  "$py" "$tools/make_molecule.py" "$ex/published.cif" --number $((m - 1)) --position \
    --sites "C${m}1C:H${m}5O" $append \
    --torsion "C${m}3,C${m}1C:N${m}2,C${m}2C=90:$phenyl" \
    --torsion "N${m}6,C${m}1':C${m}7,O${m}4'=90:$sugar" \
    --script "$out/nucleoside/script.in" --vector "$out/nucleoside/true_vector"
done
