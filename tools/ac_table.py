#!/usr/bin/python3
"""Prints the rows of the scattering-factor coefficient table `ac` (src/calc/scatter.cpp).

The coefficients are the four-Gaussian fits of International Tables for Crystallography,
Vol. C, Table 6.1.1.4. The species of SPECIES (ions where a solid holds the element as one)
come as Debian's python3-cctbx carries them (cctbx.eltbx.xray_scattering, table it1992); every
other element from 1 to 75 as the neutral atom from gemmi's copy of the same table (python3-gemmi,
Element.it92), which holds one species per element. Each value is printed as the shortest decimal
that gives back the same single-precision float, which is the published number.

Run: /usr/bin/python3 tools/ac_table.py
(needs: apt-get install python3-cctbx python3-gemmi)
"""
import numpy as np
from cctbx.eltbx import xray_scattering

# Atomic number -> species whose coefficients the table holds (ions where a solid holds
# the element as an ion).
SPECIES = {
    1: "H", 2: "He", 3: "Li1+", 4: "Be2+", 5: "B", 6: "C", 7: "N", 8: "O", 9: "F", 10: "Ne",
    11: "Na1+", 12: "Mg2+", 13: "Al3+", 14: "Si", 15: "P", 16: "S", 17: "Cl1-", 18: "Ar",
    19: "K1+", 20: "Ca2+", 24: "Cr2+", 25: "Mn2+", 26: "Fe3+", 27: "Co2+", 28: "Ni2+",
    29: "Cu2+", 30: "Zn2+", 33: "As", 34: "Se", 35: "Br", 53: "I", 75: "Re",
}
NATNUMBER = 76


def num(x):
    return np.format_float_positional(np.float32(x), unique=True, trim="-")


def main():
    for z in range(NATNUMBER):
        if z == 0:
            print("    {" + ", ".join(["0"] * 9) + "},  // 0")
            continue
        if z not in SPECIES:
            import gemmi
            el = gemmi.Element(z)
            c = el.it92
            vals = []
            for i in range(4):
                vals += [num(c.a[i]), num(c.b[i])]
            vals.append(num(c.c))
            print("    {" + ", ".join(v + "f" if "." in v else v + ".0f" for v in vals)
                  + "},  // %d %s" % (z, el.name))
            continue
        g = xray_scattering.it1992(SPECIES[z], True)
        assert g.label() == SPECIES[z], (z, g.label())
        f = g.fetch()
        a, b = f.array_of_a(), f.array_of_b()
        assert len(a) == 4 and len(b) == 4
        vals = []
        for i in range(4):
            vals += [num(a[i]), num(b[i])]
        vals.append(num(f.c()))
        print("    {" + ", ".join(v + "f" if "." in v else v + ".0f" for v in vals)
              + "},  // %d %s" % (z, SPECIES[z]))


if __name__ == "__main__":
    main()
