#!/usr/bin/python3
"""A published centrosymmetric monoclinic structure described in its subgroup P-1.

Keeps the cell, the identity and the inversion, and adds to the asymmetric unit the image of
every site under the first operator that is neither (the screw axis or glide of P21/c or
P21/n), so the asymmetric unit of P-1 holds two copies of each molecule. The structure, and so
its diffraction, are those of the published one; a search in P-1 must place both copies.
"""

import argparse
import sys

import gemmi


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cif", help="published structure in a centrosymmetric group of order 4")
    ap.add_argument("out", help="the CIF written, in P-1")
    args = ap.parse_args()
    st = gemmi.read_small_structure(args.cif)
    ops = list(st.find_spacegroup().operations())
    if len(ops) != 4 or not st.find_spacegroup().is_centrosymmetric():
        sys.exit("lower_symmetry: the group must be centrosymmetric with four operators")
    screw = next(op for op in ops if op.triplet() not in ("x,y,z", "-x,-y,-z"))
    rows = []
    for copy, op in (("", gemmi.Op("x,y,z")), ("b", screw)):
        for site in st.sites:
            f = op.apply_to_xyz([site.fract.x, site.fract.y, site.fract.z])
            rows.append(f"{site.label}{copy} {site.element.name} {f[0]:.5f} {f[1]:.5f} "
                        f"{f[2]:.5f} {site.occ:.4f}")
    c = st.cell
    with open(args.out, "w") as out:
        out.write(f"data_{st.name}_p-1\n")
        out.write(f"# {args.cif.split('/')[-1]} in P-1: the sites and their images under "
                  f"{screw.triplet()}\n")
        for name, v in (("a", c.a), ("b", c.b), ("c", c.c), ("alpha", c.alpha),
                        ("beta", c.beta), ("gamma", c.gamma)):
            kind = "length" if len(name) == 1 else "angle"
            out.write(f"_cell_{kind}_{name} {v:.5f}\n")
        out.write("_symmetry_space_group_name_H-M 'P -1'\n")
        out.write("loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,-y,-z\n")
        out.write("loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                  "_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n")
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
