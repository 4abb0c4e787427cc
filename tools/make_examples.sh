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
for ex in ferrocene bebtz lidocaine; do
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

# Lidocaine, P212121, taken from its co-crystal with L-menthol: the menthol is left out of the
# intensities and of the model, so one molecule forms the asymmetric unit. Three position,
# three orientation and four torsion parameters: the turn of the amide group about its bond to
# the ring, of the rest of the chain about the amide C-N bond, about the bond from the carbonyl
# carbon to the CH2, and of the diethylamino group about its bond to that CH2. The ethyl groups
# keep their published shape. The turns nearest the chain's end come first, so that each later
# one carries them along. The intensities have counting noise, and peaks closer than 0.2 of
# their width share intensity.
ex=$top/examples/lidocaine
menthol=C1,H1,C2,H2A,H2B,C3,H3,C4,H4A,H4B,C5,H5A,H5B,C6,H6,O7,H7,C8,H8A,H8B,H8C,C9,H9
menthol=$menthol,C10,H10A,H10B,H10C,C11,H11A,H11B,H11C
"$py" "$tools/make_intensities.py" "$ex/published.cif" \
  --title "Lidocaine, from the lidocaine/L-menthol co-crystal (COD 1502677)" --twotheta-max 50 \
  --share 0.2 --noise 0.01 --seed 20 --omit "$menthol" \
  --fullprof "$out/lidocaine/lidocaine.hkl" --gsas "$out/lidocaine/lidocaine.gsas"
amine=C33,H33A,H33B,C34,H34A,H34B,H34C,C35,H35A,H35B,C36,H36A,H36B,H36C
"$py" "$tools/make_molecule.py" "$ex/published.cif" --position --sites C20:H36C \
  --torsion "C31,N32:C29,C33=180:$amine" \
  --torsion "C29,C31:N28,N32=180:H31A,H31B,N32,$amine" \
  --torsion "N28,C29:C25,C31=180:O30,C31,H31A,H31B,N32,$amine" \
  --torsion "C25,N28:C24,C29=90:H28,C29,O30,C31,H31A,H31B,N32,$amine" \
  --script "$out/lidocaine/script.in" --vector "$out/lidocaine/true_vector"

# Paracetamol monohydrate, P21/n: the drug and a water in the asymmetric unit. No script: the
# files are what a user brings, GSAS-II's reflection and phase exports and one molecule file
# for each molecule, from which `dezidero setup` writes the script (README, "Your own
# structure, step by step").
ex=$top/examples/hydrate
mkdir -p "$out/hydrate"
"$py" "$tools/make_intensities.py" "$ex/published.cif" \
  --title "Paracetamol monohydrate (COD 2201530)" --twotheta-max 45 \
  --fullprof "$out/hydrate/hydrate.hkl" --gsas2-csv "$out/hydrate/hydrate_reflections.csv" \
  --phase-csv "$out/hydrate/hydrate_phase.csv" --phase "paracetamol hydrate"
"$py" "$tools/make_xyz.py" "$ex/published.cif" --sites C1-H9C --title "paracetamol" \
  --out "$out/hydrate/paracetamol.xyz"
"$py" "$tools/make_xyz.py" "$ex/published.cif" --sites O1W-H2W --title "water" \
  --out "$out/hydrate/water.xyz"
