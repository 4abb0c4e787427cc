#!/usr/bin/python3
"""Le Bail-like reflection list computed from a published crystal structure.

Reads the structure from a CIF file, computes for every unique reflection up to a 2theta limit
the powder intensity mult * |F|^2 / (sin(theta) sin(2theta)), with X-ray scattering factors
from the four-Gaussian approximation (International Tables Vol. C, Table 6.1.1.4; the ion rows
for the elements that DEZIDERO scatters as ions) and no displacement factor, then shares the
intensity of peaks that lie closer than a fraction of their width in proportion to their
multiplicities, as a Le Bail extraction started from equal structure factors leaves them.
On request it adds counting noise to each intensity that the extraction would see (a single
peak, or a group of shared peaks before they are shared), from a fixed seed so that the list is
the same at every run. Sites named with --omit (a solvent that the example's model leaves out)
are left out of the structure factors.
Writes the list in the FULLPROF layout and, on request, in the GSAS layout and as GSAS-II
exports it: the reflection list CSV (F_obs the squared structure factor, Fo^2, as GSAS-II lists
it) and the phase CSV's space-group and cell lines.

The structure-factor sum runs over every atom of the unit cell (gemmi expands the asymmetric
unit and merges atoms on special positions), so it shares nothing with the program it feeds.
"""

import argparse
import cmath
import math
import os
import random
import sys

import gemmi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import read_structure  # noqa: E402

# Elements that DEZIDERO scatters as an ion: atomic number -> (species, a1..a4, b1..b4, c),
# the International Tables values as cctbx's it1992 table lists them.
ION_ROWS = {
    3: ("Li1+", (0.6968, 0.7888, 0.3414, 0.1563), (4.6237, 1.9557, 0.6316, 10.0953), 0.0167),
    4: ("Be2+", (6.2603, 0.8849, 0.7993, 0.1647), (0.0027, 0.8313, 2.2758, 5.1146), -6.1092),
    11: ("Na1+", (3.2565, 3.9362, 1.3998, 1.0032), (2.6671, 6.1153, 0.2001, 14.039), 0.404),
    12: ("Mg2+", (3.4988, 3.8378, 1.3284, 0.8497), (2.1676, 4.7542, 0.185, 10.1411), 0.4853),
    13: ("Al3+", (4.17448, 3.3876, 1.20296, 0.528137), (1.93816, 4.14553, 0.228753, 8.28524),
         0.706786),
    17: ("Cl1-", (18.2915, 7.2084, 6.5337, 2.3386), (0.0066, 1.1717, 19.5424, 60.4486), -16.378),
    19: ("K1+", (7.9578, 7.4917, 6.359, 1.1915), (12.6331, 0.7674, -0.002, 31.9128), -4.9978),
    20: ("Ca2+", (15.6348, 7.9518, 8.4372, 0.8537), (-0.0074, 0.6089, 10.3116, 25.9905), -14.875),
    24: ("Cr2+", (9.54034, 7.7509, 3.58274, 0.509107), (5.66078, 0.344261, 13.3075, 32.4224),
         0.616898),
    25: ("Mn2+", (10.8061, 7.362, 3.5268, 0.2184), (5.2796, 0.3435, 14.343, 41.3235), 1.0874),
    26: ("Fe3+", (11.1764, 7.3863, 3.3948, 0.0724), (4.6147, 0.3005, 11.6729, 38.5566), 0.9707),
    27: ("Co2+", (11.2296, 7.3883, 4.7393, 0.7108), (4.1231, 0.2726, 10.2443, 25.6466), 0.9324),
    28: ("Ni2+", (11.4166, 7.4005, 5.3442, 0.9773), (3.6766, 0.2449, 8.873, 22.1626), 0.8614),
    29: ("Cu2+", (11.8168, 7.11181, 5.78135, 1.14523), (3.37484, 0.244078, 7.9876, 19.897),
         1.14431),
    30: ("Zn2+", (11.9719, 7.3862, 6.4668, 1.394), (2.9946, 0.2031, 7.0826, 18.0995), 0.7807),
}

# Elements the program scatters as neutral atoms (gemmi's copy of the same table).
NEUTRAL = {1, 2, 5, 6, 7, 8, 9, 10, 14, 15, 16, 18, 33, 34, 35, 53, 75}


def gaussians(z):
    """(a, b, c) of the four-Gaussian scattering factor of atomic number z."""
    if z in ION_ROWS:
        _, a, b, c = ION_ROWS[z]
        return a, b, c
    if z in NEUTRAL:
        coefs = gemmi.Element(z).it92.get_coefs()
        return coefs[0:4], coefs[4:8], coefs[8]
    sys.exit(f"make_intensities: element {gemmi.Element(z).name} has no scattering factor "
             "in the program's table")


def f0(coef, stol):
    a, b, c = coef
    s2 = stol * stol
    return c + sum(ai * math.exp(-bi * s2) for ai, bi in zip(a, b))


def multiplicity(ops, hkl):
    """Number of reflections that fall on the same powder ring as hkl (Friedel mates too)."""
    seen = set()
    for op in ops:
        h = tuple(op.apply_to_hkl(list(hkl)))
        seen.add(h)
        seen.add(tuple(-x for x in h))
    return len(seen)


def fwhm_at(twotheta, u, v, w):
    t = math.tan(math.radians(twotheta / 2))
    return math.sqrt(u * t * t + v * t + w)


def reflections(st, wavelength, twotheta_max, u, v, w, omit=()):
    sg = st.find_spacegroup()
    if sg is None:
        sys.exit("make_intensities: the space group of the CIF is not recognised")
    ops = sg.operations()
    d_min = wavelength / (2 * math.sin(math.radians(twotheta_max / 2)))
    sites = [s for s in st.get_all_unit_cell_sites() if s.label not in omit]
    coefs = {s.element.atomic_number: gaussians(s.element.atomic_number) for s in sites}
    out = []
    for hkl in gemmi.make_miller_array(st.cell, sg, d_min):
        hkl = tuple(int(x) for x in hkl)
        if hkl == (0, 0, 0) or ops.is_systematically_absent(list(hkl)):
            continue
        d = st.cell.calculate_d(list(hkl))
        stol = 1 / (2 * d)
        theta = math.asin(wavelength * stol)
        f = 0j
        for s in sites:
            phase = 2 * math.pi * (hkl[0] * s.fract.x + hkl[1] * s.fract.y + hkl[2] * s.fract.z)
            f += s.occ * f0(coefs[s.element.atomic_number], stol) * cmath.exp(1j * phase)
        mult = multiplicity(ops, hkl)
        lorentz = 1 / (math.sin(theta) * math.sin(2 * theta))
        twotheta = math.degrees(2 * theta)
        out.append({"hkl": hkl, "mult": mult, "d": d, "twotheta": twotheta,
                    "fwhm": fwhm_at(twotheta, u, v, w),
                    "icalc": mult * abs(f) ** 2 * lorentz})
    out.sort(key=lambda r: (r["twotheta"], r["hkl"]))
    return out


def share_overlaps(refl, fraction, noise=0.0, seed=0):
    """Split the summed intensity of each run of closely overlapping peaks by multiplicity.

    Consecutive peaks closer than `fraction` times the narrower width form one group; a Le Bail
    extraction cannot tell their intensities apart and returns them in the ratio of its starting
    values, equal structure factors, that is in proportion to the multiplicities.
    With `noise` above zero, the summed intensity I of each group (what the extraction
    measures; a lone peak is a group of one) first gets a normal deviate of standard deviation
    noise * sqrt(I * Imax), counting noise that leaves the strongest intensity off by about
    `noise` of itself and weak ones by relatively more; below zero it is kept at zero.
    Returns the number of groups of more than one peak."""
    top = max(r["icalc"] for r in refl)
    draw = random.Random(seed)
    groups, start = 0, 0
    for i in range(1, len(refl) + 1):
        if i < len(refl):
            gap = refl[i]["twotheta"] - refl[i - 1]["twotheta"]
            if gap < fraction * min(refl[i]["fwhm"], refl[i - 1]["fwhm"]):
                continue
        group = refl[start:i]
        total = sum(r["icalc"] for r in group)
        if noise > 0:
            total = max(0.0, total + draw.gauss(0.0, noise * math.sqrt(total * top)))
        weight = sum(r["mult"] for r in group)
        for r in group:
            r["iobs"] = total * r["mult"] / weight
        groups += len(group) > 1
        start = i
    return groups


def write_fullprof(path, refl, title, wavelength):
    with open(path, "w") as out:
        out.write(f"{title}: Le Bail intensities computed from the published coordinates\n")
        out.write(f"  No   h   k   l mult  d-spacing   2theta    FWHM        Iobs"
                  f"   (lambda {wavelength:.5f})\n")
        for n, r in enumerate(refl, 1):
            h, k, l = r["hkl"]
            out.write(f"{n:4d} {h:3d} {k:3d} {l:3d} {r['mult']:4d} {r['d']:10.5f} "
                      f"{r['twotheta']:8.4f} {r['fwhm']:7.4f} {r['iobs']:11.3f}\n")


def write_gsas(path, refl):
    """GSAS layout: the intensity listed is Iobs * 1e5 sin(theta) sin(2theta) / mult, which
    the program's reader turns back into Iobs."""
    with open(path, "w") as out:
        for r in refl:
            h, k, l = r["hkl"]
            theta = math.radians(r["twotheta"] / 2)
            listed = r["iobs"] * 1e5 * math.sin(theta) * math.sin(2 * theta) / r["mult"]
            out.write(f"{h:4d} {k:3d} {l:3d} {r['mult']:4d} {r['d']:10.5f} "
                      f"{r['twotheta']:8.4f} {r['fwhm']:7.4f} {listed:14.4f}\n")


def write_gsas2_csv(path, refl, phase):
    """GSAS-II's reflection list CSV: F_obs and F_calc hold Fo^2, Iobs * sin(theta) sin(2theta)
    / mult, scaled so that the largest is 1000 as a refinement's scale would leave it."""
    listed = []
    for r in refl:
        theta = math.radians(r["twotheta"] / 2)
        listed.append(r["iobs"] * math.sin(theta) * math.sin(2 * theta) / r["mult"])
    top = max(listed)
    with open(path, "w") as out:
        out.write(f'"Histogram","PWDR {phase}.xye Bank 1"\n\n')
        out.write('"Phase name","phase #"\n')
        out.write(f'"{phase}",0\n\n')
        out.write('"h","k","l","d-sp","2-theta","F_obs","F_calc","phase","mult","sig","gam",'
                  '"FWHM","Prfo","phase #"\n')
        for r, fo2 in zip(refl, listed):
            h, k, l = r["hkl"]
            fo2 *= 1000 / top
            out.write(f"{h},{k},{l},{r['d']:.5f},{r['twotheta']:.5f},{fo2:.3f},{fo2:.3f},0.00,"
                      f"{r['mult']},0.00000,0.00000,{r['fwhm']:.5f},1.0000,0\n")


def write_phase_csv(path, st, phase):
    """The space-group and cell lines of GSAS-II's phase CSV export."""
    c = st.cell
    with open(path, "w") as out:
        out.write(f'"Phase name:","{phase}"\n')
        out.write(f'"Space group:","{st.spacegroup_hm}"\n')
        out.write('"a","b","c","alpha","beta","gamma","volume"\n')
        out.write(f"{c.a:.6f},{c.b:.6f},{c.c:.6f},{c.alpha:.4f},{c.beta:.4f},{c.gamma:.4f},"
                  f"{c.volume:.3f}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cif", help="published structure")
    ap.add_argument("--title", required=True, help="first header line of the FULLPROF file")
    ap.add_argument("--lambda", dest="wavelength", type=float, default=1.5406,
                    help="wavelength in Angstrom (default Cu K-alpha1, 1.5406)")
    ap.add_argument("--twotheta-max", type=float, required=True, help="degrees")
    ap.add_argument("--uvw", type=float, nargs=3, default=(0.02, -0.005, 0.01),
                    metavar=("U", "V", "W"),
                    help="peak width FWHM^2 = U tan^2(theta) + V tan(theta) + W, degrees^2")
    ap.add_argument("--share", type=float, default=0.15,
                    help="peaks closer than this fraction of their width share intensity")
    ap.add_argument("--noise", type=float, default=0.0,
                    help="counting noise: the strongest intensity off by about this fraction "
                         "(default 0, none)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the noise")
    ap.add_argument("--omit", default="", metavar="LABEL,...",
                    help="sites left out of the intensities (a solvent the example does not "
                         "model)")
    ap.add_argument("--top", type=float, default=1000.0,
                    help="the strongest intensity of the list after scaling")
    ap.add_argument("--fullprof", required=True, help="output file, FULLPROF layout")
    ap.add_argument("--gsas", help="output file, GSAS layout")
    ap.add_argument("--gsas2-csv", help="output file, GSAS-II's reflection list CSV")
    ap.add_argument("--phase-csv", help="output file, GSAS-II's phase CSV (group and cell)")
    ap.add_argument("--phase", default="phase", help="the phase name of the GSAS-II files")
    ap.add_argument("--capacity", type=int, default=300, help="most reflections allowed")
    args = ap.parse_args()

    st = read_structure(args.cif)
    omit = set(filter(None, args.omit.split(",")))
    unknown = omit - {site.label for site in st.sites}
    if unknown:
        sys.exit(f"make_intensities: no site {', '.join(sorted(unknown))} in {args.cif}")
    refl = reflections(st, args.wavelength, args.twotheta_max, *args.uvw, omit)
    if len(refl) > args.capacity:
        sys.exit(f"make_intensities: {len(refl)} reflections up to 2theta "
                 f"{args.twotheta_max}, more than {args.capacity}")
    groups = share_overlaps(refl, args.share, args.noise, args.seed)
    scale = args.top / max(r["iobs"] for r in refl)
    for r in refl:
        r["iobs"] *= scale
    write_fullprof(args.fullprof, refl, args.title, args.wavelength)
    if args.gsas:
        write_gsas(args.gsas, refl)
    if args.gsas2_csv:
        write_gsas2_csv(args.gsas2_csv, refl, args.phase)
    if args.phase_csv:
        write_phase_csv(args.phase_csv, st, args.phase)
    print(f"{len(refl)} reflections from 2theta {refl[0]['twotheta']:.3f} to "
          f"{refl[-1]['twotheta']:.3f}, {groups} groups of overlapping peaks shared")


if __name__ == "__main__":
    main()
