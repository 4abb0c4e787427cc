#!/usr/bin/env python3
"""Reads every CIF file that the golden runs expect with a CIF reader (gemmi) and checks it
against the report of the same run: the data block name made from the title, the cell, the
space-group symbol, every symmetry operator against the numbers the run computes with (the
inversion partners of a centrosymmetric group included), and every atom against the run's
"putatoms" listing and molecule input.

A CIF of a run without operators or without atoms holds an empty loop, which no CIF reader
accepts; such files are listed and passed over. The check fails when no file is left to read.

usage: cif_check.py GOLDEN_FOLDER
"""
import glob
import os
import re
import sys

import gemmi

NUM = r"(-?\d+(?:\.\d+)?)"


def block_name(title):
    name = "".join(c if "!" <= c <= "~" else "_" for c in title)[:75]
    return name or "solution"


def last_section(lines, heading):
    """The lines after the last line that starts with `heading`, or None."""
    at = [i for i, l in enumerate(lines) if l.startswith(heading)]
    return lines[at[-1] + 1:] if at else None


def read_report(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    run = {"title": "", "symbol": "", "cell": None, "volume": None, "ops": [], "centro": 0,
           "atoms": None, "occ": {}}
    for l in lines:
        m = re.match(r"EXPERIMENT: (.*) $", l)
        if m:
            run["title"] = m.group(1)
        m = re.match(r"Space group symbol = (.*), \(string only used", l)
        if m:
            run["symbol"] = m.group(1)
        m = re.match(r"a, b, c, alpha, beta, gamma \(Angstrom and deg\.\) = " +
                     " ".join([NUM] * 6), l)
        if m:
            run["cell"] = [float(v) for v in m.groups()]
        m = re.match(r"Cell volume = " + NUM, l)
        if m:
            run["volume"] = float(m.group(1))
        # Molecule input: occupancy by atomic number and label.
        m = re.match(r"\s*\d+\s+(\d+)\s+\d+\s+(\S+)" + r"\s+" + r"\s+".join([NUM] * 4) + "$", l)
        if m:
            run["occ"].setdefault((int(m.group(1)), m.group(2)), set()).add(float(m.group(6)))
    sym = last_section(lines, "SIGNS AND TRANSLATIONS OF THE SPACE GROUP SYMMETRY OPERATIONS")
    if sym is not None:
        m = re.search(r"centrosym=(\d)", sym[1])
        run["centro"] = int(m.group(1))
        for l in sym[2:]:
            if l == "":
                break
            v = l.split()
            if len(v) == 12 and all(re.fullmatch(NUM, x) for x in v):
                v = [float(x) for x in v]
                run["ops"].append(([v[0:3], v[3:6], v[6:9]], v[9:12]))
    listing = last_section(lines, "manually putting atoms into array")
    if listing is not None:
        run["atoms"] = []
        for l in listing:
            m = re.fullmatch(r"\s*(\d+)\s+(\d+)" + r"\s+" + r"\s+".join([NUM] * 3), l)
            if not m:
                break
            run["atoms"].append((int(m.group(2)), [float(v) for v in m.groups()[2:]]))
    return run


def same_op(op, rot, tran):
    """The operator read from the file equals (rot, tran), translations modulo one."""
    for i in range(3):
        for j in range(3):
            if op.rot[i][j] != round(rot[i][j] * gemmi.Op.DEN):
                return False
        d = op.tran[i] / gemmi.Op.DEN - tran[i]
        if abs(d - round(d)) > 0.006:
            return False
    return True


def check(path, run, fail):
    doc = gemmi.cif.read_file(path)
    block = doc.sole_block()
    if block.name != block_name(run["title"]):
        fail(f"block name {block.name!r}, title {run['title']!r}")
    small = gemmi.make_small_structure_from_block(block)

    c = small.cell
    got = [c.a, c.b, c.c, c.alpha, c.beta, c.gamma]
    for g, w in zip(got, run["cell"]):
        if abs(g - w) > 6e-4:
            fail(f"cell {got} against {run['cell']}")
            break
    if abs(c.volume - run["volume"]) > 0.06:
        fail(f"cell volume {c.volume} against {run['volume']}")
    if small.spacegroup_hm != run["symbol"]:
        fail(f"space group {small.spacegroup_hm!r} against {run['symbol']!r}")

    ids = list(block.find_values("_symmetry_equiv_pos_site_id"))
    xyz = [gemmi.cif.as_string(v) for v in block.find_values("_symmetry_equiv_pos_as_xyz")]
    want = list(run["ops"])
    if run["centro"]:
        want += [([[-v for v in row] for row in rot], [-t for t in tran]) for rot, tran in run["ops"]]
    if ids != [str(i + 1) for i in range(len(want))]:
        fail(f"operator numbers {ids}, {len(want)} operators in use")
    if len(xyz) != len(want):
        fail(f"{len(xyz)} operators written, {len(want)} in use")
    for i, (text, (rot, tran)) in enumerate(zip(xyz, want)):
        try:
            op = gemmi.Op(text)
        except Exception as e:  # the reader refuses the text
            fail(f"operator {i + 1} {text!r}: {e}")
            continue
        if abs(op.det_rot()) != gemmi.Op.DEN ** 3:
            fail(f"operator {i + 1} {text!r} is no rotation")
        if not same_op(op, rot, tran):
            fail(f"operator {i + 1} {text!r} differs from {rot} + {tran}")

    sites = small.sites
    if len(sites) != len(run["atoms"]):
        fail(f"{len(sites)} atoms written, {len(run['atoms'])} placed")
    for n, (site, (z, frac)) in enumerate(zip(sites, run["atoms"]), start=1):
        if site.label != f"{site.type_symbol}{n}":
            fail(f"atom {n} label {site.label!r}")
        if site.element.atomic_number != z:
            fail(f"atom {site.label}: element {site.element.name}, atomic number {z} placed")
        f = site.fract
        if any(abs(g - w) > 6e-5 for g, w in zip((f.x, f.y, f.z), frac)):
            fail(f"atom {site.label} at {f} against {frac}")
        if abs(site.u_iso - 0.025) > 1e-9:
            fail(f"atom {site.label} Uiso {site.u_iso}")
        occ = run["occ"].get((z, site.type_symbol), set())
        if not any(abs(site.occ - o) < 6e-5 for o in occ):
            fail(f"atom {site.label} occupancy {site.occ}, molecule input {sorted(occ)}")


def main():
    golden = sys.argv[1]
    errors = []
    checked = 0
    for path in sorted(glob.glob(os.path.join(golden, "*", "expected", "*.cif"))):
        case = os.path.relpath(path, golden)
        run = read_report(os.path.join(os.path.dirname(path), "report.txt"))
        if not run["ops"] or not run["atoms"]:
            print(f"{case}: passed over, no operators or no atoms (an empty loop)")
            continue
        if run["cell"] is None:
            errors.append(f"{case}: the run sets no cell")
            continue
        mine = []
        try:
            check(path, run, mine.append)
        except Exception as e:  # the reader refuses the file
            mine.append(f"not read: {e}")
        errors += [f"{case}: {m}" for m in mine]
        checked += 1
        print(f"{case}: {'read, ' + str(len(run['atoms'])) + ' atoms' if not mine else 'FAILED'}")
    if checked == 0:
        errors.append("no CIF file of a golden run to read")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
