#!/usr/bin/python3
"""A molecule file (XYZ) of some sites of a published CIF: the cartesian coordinates of the
sites named, in the CIF's order, as a drawing program or Open Babel would hand a molecule to
`dezidero setup`. Hydrogen atoms are kept.

usage: make_xyz.py CIF --sites FIRST-LAST --title TEXT --out FILE.xyz
"""

import argparse
import sys

import gemmi


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cif")
    ap.add_argument("--sites", required=True, help="the first and the last label, FIRST-LAST")
    ap.add_argument("--title", required=True, help="the comment line of the XYZ file")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    st = gemmi.read_small_structure(args.cif)
    labels = [s.label for s in st.sites]
    first, last = args.sites.split("-")
    if first not in labels or last not in labels:
        sys.exit(f"make_xyz: {args.sites}: no such sites in {args.cif}")
    chosen = st.sites[labels.index(first):labels.index(last) + 1]
    with open(args.out, "w") as out:
        out.write(f"{len(chosen)}\n{args.title}\n")
        for s in chosen:
            p = st.cell.orthogonalize(s.fract)
            out.write(f"{s.element.name:<2} {p.x:10.5f} {p.y:10.5f} {p.z:10.5f}\n")


if __name__ == "__main__":
    main()
