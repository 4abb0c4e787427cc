#!/usr/bin/python3
"""Rigid molecule for a DEZIDERO script, and the parameter vector that rebuilds the crystal.

Takes the atoms of the asymmetric unit from a published CIF, turns them into cartesian
coordinates (x along a, y in the a-b plane, as the program's "lattice" command does), moves the
origin to a chosen point and the axes to the principal axes of the non-hydrogen atoms, and
optionally turns moving groups about bonds to a stated dihedral angle. It writes the
"molecule" block into the example's script (atomic number, element symbol, X, Y, Z, occupancy) and the parameter vector
that the structure program "torsions, rot_body_var z / y / z, putmol" needs to put the stored
molecule back where the publication has it. The occupancy of an atom on a special position is
divided by the number of listed operators that map it onto itself, since the program sums
over every operator of the list. Where the asymmetric unit holds more than one molecule, --sites
takes one of them (a run of sites in the order of the CIF), and --append-vector adds its
parameters to the vector of the molecules before it.
"""

import argparse
import math
import sys

import gemmi


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def norm(a):
    n = math.sqrt(dot(a, a))
    return [x / n for x in a]


def matvec(m, v):
    return [dot(row, v) for row in m]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def transpose(m):
    return [list(r) for r in zip(*m)]


def rotate_about(point, origin, axis, degrees):
    """Right-handed rotation of point about the line through origin along axis."""
    u = norm(axis)
    d = sub(point, origin)
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    along = dot(u, d)
    r = [d[i] * c + cross(u, d)[i] * s + u[i] * along * (1 - c) for i in range(3)]
    return [r[i] + origin[i] for i in range(3)]


def dihedral(p, a, b, q):
    b0, b1, b2 = sub(a, p), sub(b, a), sub(q, b)
    n1, n2 = cross(b0, b1), cross(b1, b2)
    m1 = cross(n1, norm(b1))
    return math.degrees(math.atan2(dot(m1, n2), dot(n1, n2)))


def jacobi_axes(m):
    """Eigenvectors of a symmetric 3x3 matrix, as columns sorted by increasing eigenvalue."""
    a = [row[:] for row in m]
    v = [[float(i == j) for j in range(3)] for i in range(3)]
    for _ in range(50):
        off = max((abs(a[i][j]), i, j) for i in range(3) for j in range(3) if i < j)
        if off[0] < 1e-14:
            break
        _, p, q = off
        theta = 0.5 * math.atan2(2 * a[p][q], a[q][q] - a[p][p])
        c, s = math.cos(theta), math.sin(theta)
        rot = [[float(i == j) for j in range(3)] for i in range(3)]
        rot[p][p], rot[q][q], rot[p][q], rot[q][p] = c, c, s, -s
        a = matmul(transpose(rot), matmul(a, rot))
        v = matmul(v, rot)
    order = sorted(range(3), key=lambda i: a[i][i])
    return [[v[r][i] for i in order] for r in range(3)]


def program_rotation(axis, degrees):
    """Matrix of one body rotation statement: clockwise seen from the positive axis."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    k = "xyz".index(axis)
    k1, k2 = (k + 1) % 3, (k + 2) % 3
    m = [[0.0] * 3 for _ in range(3)]
    m[k][k] = 1.0
    m[k1][k1] = m[k2][k2] = c
    m[k1][k2] = s
    m[k2][k1] = -s
    return m


def zyz_angles(m):
    """Angles t1, t2, t3 of "rot_body_var z", "y", "z" (in that order) whose product is m."""
    # The statements give Rz(t3) Ry(t2) Rz(t1) = Z(-t3) Y(-t2) Z(-t1) in the usual
    # counter-clockwise rotations, so take the usual z-y-z angles and change their signs.
    beta = math.acos(max(-1.0, min(1.0, m[2][2])))
    if abs(math.sin(beta)) > 1e-9:
        alpha = math.atan2(m[1][2], m[0][2])
        gamma = math.atan2(m[2][1], -m[2][0])
    else:
        alpha, gamma = math.atan2(m[1][0], m[0][0]), 0.0
    return [(-math.degrees(x)) % 360.0 for x in (gamma, beta, alpha)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cif", help="published structure")
    ap.add_argument("--number", type=int, default=0, help="molecule number in the script")
    ap.add_argument("--origin", default="centroid",
                    help="'centroid' (of the non-hydrogen atoms) or the label of an atom")
    ap.add_argument("--torsion", action="append", default=[],
                    metavar="A,B:P,Q=DEG:M1,M2,...",
                    help="moving atoms M turned about the bond A->B, stored with the dihedral "
                         "angle P-A-B-Q at DEG degrees")
    ap.add_argument("--position", action="store_true",
                    help="the vector starts with the fractional position of the origin")
    ap.add_argument("--sites", metavar="FIRST:LAST",
                    help="only the sites from label FIRST to label LAST in the order of the CIF "
                         "(default: every site)")
    ap.add_argument("--append-vector", action="store_true",
                    help="add the parameters to the end of the vector file")
    ap.add_argument("--script", required=True,
                    help="script whose block 'molecule NUMBER ...' is replaced by the new one")
    ap.add_argument("--vector", required=True, help="output: the true parameter vector")
    args = ap.parse_args()

    st = gemmi.read_small_structure(args.cif)
    nops = len(list(st.find_spacegroup().operations()))
    cell_sites = st.get_all_unit_cell_sites()
    sites = list(st.sites)
    if args.sites:
        labels = [site.label for site in sites]
        first, last = args.sites.split(":")
        if first not in labels or last not in labels or labels.index(last) < labels.index(first):
            sys.exit(f"make_molecule: no run of sites from {first} to {last} in {args.cif}")
        sites = sites[labels.index(first):labels.index(last) + 1]
    atoms = []
    for site in sites:
        images = sum(1 for s in cell_sites if s.label == site.label)
        xyz = st.cell.orthogonalize(site.fract)
        atoms.append({"label": site.label, "z": site.element.atomic_number,
                      "symbol": site.element.name, "xyz": [xyz.x, xyz.y, xyz.z],
                      "occ": site.occ * images / nops})
    index = {a["label"]: i for i, a in enumerate(atoms)}

    heavy = [a["xyz"] for a in atoms if a["z"] > 1]
    if args.origin == "centroid":
        origin = [sum(p[i] for p in heavy) / len(heavy) for i in range(3)]
    else:
        origin = list(atoms[index[args.origin]]["xyz"])
    frac = st.cell.fractionalize(gemmi.Position(*origin))

    # Stored conformation: each moving group turned so that its dihedral reads DEG.
    torsions = []
    for torsion in args.torsion:
        bond, dih, moving = torsion.split(":")
        a, b = (index[x] for x in bond.split(","))
        (p, q), deg = (index[x] for x in dih.split("=")[0].split(",")), float(dih.split("=")[1])
        moved = [index[x] for x in moving.split(",")]
        pos = lambda i: atoms[i]["xyz"]
        published = dihedral(pos(p), pos(a), pos(b), pos(q))
        # A right-handed turn by t about A->B changes the dihedral by the sign found here.
        probe = dihedral(pos(p), pos(a), pos(b), rotate_about(pos(q), pos(a), sub(pos(b),
                                                                            pos(a)), 1.0))
        sign = 1.0 if (probe - published) % 360.0 < 180.0 else -1.0
        turn = sign * (deg - published)  # turn from the published to the stored conformation
        for m in moved:
            atoms[m]["xyz"] = rotate_about(pos(m), pos(a), sub(pos(b), pos(a)), turn)
        torsions.append({"atoms": (a, b), "moved": moved, "value": (-turn) % 360.0,
                         "published": published})

    # Principal axes of the non-hydrogen atoms about the origin, as a right-handed frame.
    centred = [sub(a["xyz"], origin) for a in atoms]
    inertia = [[sum((dot(p, p) * (i == j) - p[i] * p[j]) for p, a in zip(centred, atoms)
                    if a["z"] > 1) for j in range(3)] for i in range(3)]
    axes = jacobi_axes(inertia)
    if dot(cross([axes[r][0] for r in range(3)], [axes[r][1] for r in range(3)]),
           [axes[r][2] for r in range(3)]) < 0:
        for r in range(3):
            axes[r][2] = -axes[r][2]
    stored = [matvec(transpose(axes), p) for p in centred]
    angles = zyz_angles(axes)

    # Rebuild the published positions from the stored molecule, as the structure program does.
    rebuilt = [p[:] for p in stored]
    for t in torsions:
        a, b = t["atoms"]
        for m in t["moved"]:
            rebuilt[m] = rotate_about(rebuilt[m], rebuilt[a], sub(rebuilt[b], rebuilt[a]),
                                      t["value"])
    for axis, angle in zip("zyz", angles):
        rebuilt = [matvec(program_rotation(axis, angle), p) for p in rebuilt]
    worst = 0.0
    for p, a, site in zip(rebuilt, atoms, sites):
        want = st.cell.orthogonalize(site.fract)
        worst = max(worst, math.dist([p[i] + origin[i] for i in range(3)],
                                     [want.x, want.y, want.z]))
    if worst > 1e-6:
        sys.exit(f"make_molecule: rebuilt structure is off by {worst} Angstrom")

    block = [f"molecule {args.number} {len(atoms)}"]
    block += [f"{a['z']} {a['symbol']} {p[0]:.5f} {p[1]:.5f} {p[2]:.5f} {a['occ']:.4f}"
              for p, a in zip(stored, atoms)]
    lines = open(args.script).read().splitlines()
    at = next((i for i, l in enumerate(lines) if l.split()[:2] == ["molecule", str(args.number)]),
              None)
    if at is None:
        sys.exit(f"make_molecule: {args.script} has no block 'molecule {args.number}'")
    lines[at:at + 1 + int(lines[at].split()[2])] = block
    with open(args.script, "w") as out:
        out.write("\n".join(lines) + "\n")
    vector = ([frac.x, frac.y, frac.z] if args.position else []) + angles + \
        [t["value"] for t in torsions]
    with open(args.vector, "a" if args.append_vector else "w") as out:
        out.write(" ".join(f"{v:.4f}" for v in vector) + "\n")
    for t in torsions:
        a, b = t["atoms"]
        print(f"torsion about {atoms[a]['label']}-{atoms[b]['label']}: published dihedral "
              f"{t['published']:.2f}, parameter {t['value']:.2f}")
    print("atoms: " + " ".join(f"{i + 1}={a['label']}" for i, a in enumerate(atoms)))
    print("true vector: " + " ".join(f"{v:.4f}" for v in vector))


if __name__ == "__main__":
    main()
