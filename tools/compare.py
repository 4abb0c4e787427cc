#!/usr/bin/python3
"""How close a solved structure is to the published one.

Reads the asymmetric unit that DEZIDERO wrote as a CIF file and the published structure, and
prints the root-mean-square distance between the solution's atoms and their nearest published
atoms of the same element. The solution may sit on any of the equivalent origins of the space
group, or be its mirror image where the group allows that, so every transformation x -> +-x + t
with t made of 0 and 1/2 that maps the group onto itself is tried, and the published structure
is expanded to every atom of the unit cell and its neighbour cells; the best match is reported.
"""

import argparse
import itertools
import math
import sys

import gemmi


def op_key(op):
    """An operator with its translation reduced into [0, 1), comparable between groups."""
    rot = tuple(tuple(r) for r in op.rot)
    tran = tuple(t % op.DEN for t in op.tran)
    return rot, tran


def normalizing_shifts(ops):
    """Transformations (sign, shift) that map the group onto itself."""
    group = {op_key(op) for op in ops}
    found = []
    for sign in (1, -1):
        for t in itertools.product((0, 0.5), repeat=3):
            change = gemmi.Op(("-x,-y,-z" if sign < 0 else "x,y,z")).translated(
                [int(round(x * gemmi.Op.DEN)) for x in t])
            mapped = {op_key(change.combine(op).combine(change.inverse())) for op in ops}
            if mapped == group:
                found.append((sign, t))
    return found


class Metric:
    """Distances between fractional points over lattice translations, in Angstrom."""

    def __init__(self, cell):
        m = cell.orthogonalization_matrix
        self.m = m.tolist()

    def min_image(self, a, b):
        d = [x - y for x, y in zip(a, b)]
        d = [x - math.floor(x + 0.5) for x in d]
        (m00, m01, m02), (_, m11, m12), (_, _, m22) = self.m
        best = math.inf
        # A short distance has fractional components well inside half a cell, so after the
        # reduction its image is the difference itself or its neighbour towards the origin
        # along each edge; long distances only need to stay long.
        for n0 in (0, -1 if d[0] > 0 else 1):
            x0 = d[0] + n0
            for n1 in (0, -1 if d[1] > 0 else 1):
                x1 = d[1] + n1
                for n2 in (0, -1 if d[2] > 0 else 1):
                    x2 = d[2] + n2
                    px = m00 * x0 + m01 * x1 + m02 * x2
                    py = m11 * x1 + m12 * x2
                    pz = m22 * x2
                    best = min(best, px * px + py * py + pz * pz)
        return math.sqrt(best)


def match(metric, solution, reference, sign, shift, heavy_only):
    total, count, worst = 0.0, 0, 0.0
    for el, x in solution:
        if heavy_only and el == "H":
            continue
        moved = [sign * x[i] + shift[i] for i in range(3)]
        d = min((metric.min_image(moved, y) for e, y in reference if e == el),
                default=math.inf)
        total += d * d
        count += 1
        worst = max(worst, d)
    return math.sqrt(total / count), worst, count


def read_structure(path):
    """The structure of a CIF file: its only data block, or else the first block that lists
    atom sites (a journal's file may add a block of the paper's text)."""
    doc = gemmi.cif.read(path)
    if len(doc) == 1:
        return gemmi.read_small_structure(path)
    for block in doc:
        if block.find_values("_atom_site_fract_x"):
            return gemmi.make_small_structure_from_block(block)
    sys.exit(f"compare: {path} has no block of atom sites")


def sites(st):
    return [(s.element.name, (s.fract.x, s.fract.y, s.fract.z)) for s in st]


def compare(solution_cif, published_cif, heavy_only=False):
    sol = read_structure(solution_cif)
    pub = read_structure(published_cif)
    ops = pub.find_spacegroup().operations()
    reference = sites(pub.get_all_unit_cell_sites())
    metric = Metric(pub.cell)
    best = None
    for sign, shift in normalizing_shifts(ops):
        result = match(metric, sites(sol.sites), reference, sign, shift, heavy_only)
        if best is None or result[0] < best[0][0]:
            best = (result, sign, shift)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("solution", help="CIF file written by the program's cif command")
    ap.add_argument("published", help="CIF file of the published structure")
    ap.add_argument("--limit", type=float, help="exit with status 1 if the RMS exceeds this")
    args = ap.parse_args()

    (rms, worst, count), sign, shift = compare(args.solution, args.published)
    heavy = compare(args.solution, args.published, heavy_only=True)[0][0]
    origin = "inverted, " if sign < 0 else ""
    print(f"RMS distance to the published structure: {rms:.3f} Angstrom over {count} atoms "
          f"({heavy:.3f} without hydrogen; largest {worst:.3f}; {origin}origin shift "
          f"{shift[0]:g} {shift[1]:g} {shift[2]:g})")
    if args.limit is not None and rms > args.limit:
        print(f"not solved: above {args.limit} Angstrom")
        sys.exit(1)


if __name__ == "__main__":
    main()
