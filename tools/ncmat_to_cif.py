#!/usr/bin/python3
"""A crystal structure of an NCrystal .ncmat file written as a CIF file of its asymmetric unit.

An .ncmat file lists the cell (@CELL: lengths and angles), the number of the space group
(@SPACEGROUP, its standard setting) and every atom of the unit cell (@ATOMPOSITIONS: element
and fractional x y z, as decimals or fractions such as 1/4). The CIF keeps one atom of each set
that the group's operators map onto each other, the first listed, labelled by its element and
its count among the kept atoms of that element (Ca1, O1, O2, ...), with occupancy 1, and names
the .ncmat file it came from.
Every atom of the file must be the image of a kept one, and every image of a kept one an atom of
the file: a list that the group does not generate is refused. With --sites, only the sites
named are written (an ion of its own for "dezidero setup", which would bond it to its
neighbours if it came in the same file).
"""

import argparse
import sys
from fractions import Fraction

import gemmi


def sections(path):
    """The lines of each @SECTION of the file, comments and blank lines dropped."""
    out, current = {}, None
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("@"):
                current = line[1:].split()[0]
                out.setdefault(current, [])
            elif current is not None:
                out[current].append(line.split())
    return out


def number(word):
    return float(Fraction(word))


def same_site(a, b, tol=1e-3):
    return all(abs((x - y + 0.5) % 1.0 - 0.5) < tol for x, y in zip(a, b))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("ncmat", help="the .ncmat file")
    ap.add_argument("out", help="the CIF written")
    ap.add_argument("--sites", default="", metavar="LABEL,...",
                    help="write only these sites of the asymmetric unit")
    args = ap.parse_args()
    sec = sections(args.ncmat)
    for need in ("CELL", "SPACEGROUP", "ATOMPOSITIONS"):
        if need not in sec:
            sys.exit(f"ncmat_to_cif: {args.ncmat} has no @{need} section")
    cell = {row[0]: [number(w) for w in row[1:4]] for row in sec["CELL"]}
    if "lengths" not in cell or "angles" not in cell:
        sys.exit("ncmat_to_cif: @CELL needs a line of lengths and one of angles")
    sg = gemmi.find_spacegroup_by_number(int(sec["SPACEGROUP"][0][0]))
    ops = list(sg.operations())
    atoms = [(row[0], [number(w) for w in row[1:4]]) for row in sec["ATOMPOSITIONS"]]
    kept, covered, counts = [], [False] * len(atoms), {}
    for i, (el, xyz) in enumerate(atoms):
        if covered[i]:
            continue
        counts[el] = counts.get(el, 0) + 1
        kept.append((f"{el}{counts[el]}", el, xyz))
        for op in ops:
            image = op.apply_to_xyz(xyz)
            match = [j for j, (e, p) in enumerate(atoms) if e == el and same_site(image, p)]
            if not match:
                sys.exit(f"ncmat_to_cif: the image {image} of {el} {xyz} under {op.triplet()} "
                         "is not among the atoms of the file")
            for j in match:
                covered[j] = True
    only = [w for w in args.sites.split(",") if w]
    unknown = set(only) - {label for label, _, _ in kept}
    if unknown:
        sys.exit(f"ncmat_to_cif: no site {', '.join(sorted(unknown))} in the asymmetric unit")
    if only:
        kept = [k for k in kept if k[0] in only]
    name = args.ncmat.split("/")[-1]
    a, b, c = cell["lengths"]
    al, be, ga = cell["angles"]
    with open(args.out, "w") as out:
        out.write(f"data_{name.rsplit('.', 1)[0]}\n")
        out.write(f"# The asymmetric unit of {name}, which lists every atom of the cell;\n"
                  "# written by tools/ncmat_to_cif.py\n")
        for key, v in (("length_a", a), ("length_b", b), ("length_c", c), ("angle_alpha", al),
                       ("angle_beta", be), ("angle_gamma", ga)):
            out.write(f"_cell_{key} {v:g}\n")
        out.write(f"_symmetry_space_group_name_H-M '{sg.hm}'\n")
        out.write(f"_symmetry_Int_Tables_number {sg.number}\n")
        out.write("loop_\n_symmetry_equiv_pos_as_xyz\n")
        for op in ops:
            out.write(op.triplet() + "\n")
        out.write("loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                  "_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n")
        for label, el, (x, y, z) in kept:
            out.write(f"{label} {el} {x:.5f} {y:.5f} {z:.5f} 1\n")
    print(f"ncmat_to_cif: {len(atoms)} atoms of the cell, {len(kept)} of the asymmetric unit of "
          f"{sg.hm} written")


if __name__ == "__main__":
    main()
