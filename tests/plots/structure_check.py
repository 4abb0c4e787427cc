"""The structure picture read back against the run's CIF file (read with gemmi): the discs of
the asymmetric unit where the CIF puts its atoms after each panel's projection, every bond drawn
between atoms of one molecule closer than the sum of their covalent radii and 0.45 A (and every
such pair drawn), the shortest contact given equal to the one computed here over the symmetry
images, and every contact drawn red shorter than the sum of the van der Waals radii less
0.5 A. The overlay picture of a run laid over itself: RMS 0 and the two colours on the same
places."""
import math

import gemmi

import svgcheck as sc

BOND_TOLERANCE = 0.45
CONTACT_MARGIN = 0.5


def read_cif(path):
    block = gemmi.cif.read_file(path).sole_block()
    small = gemmi.make_small_structure_from_block(block)
    ops = [gemmi.Op(t) for t in block.find_values("_symmetry_equiv_pos_as_xyz")]
    atoms = [(s.label, s.element, [s.fract.x, s.fract.y, s.fract.z]) for s in small.sites]
    return small.cell, ops, atoms


def cart(cell, f):
    p = cell.orthogonalize(gemmi.Fractional(*f))
    return (p.x, p.y, p.z)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def unit(a):
    n = math.sqrt(dot(a, a))
    return tuple(v / n for v in a)


def frame(cell, k):
    """Viewing axis, right and up of the panel along cell axis k."""
    axes = [cart(cell, [1 if i == j else 0 for i in range(3)]) for j in range(3)]
    u = unit(axes[k])
    nxt = axes[(k + 1) % 3]
    e1 = unit(tuple(nxt[i] - dot(nxt, u) * u[i] for i in range(3)))
    e2 = (u[1] * e1[2] - u[2] * e1[1], u[2] * e1[0] - u[0] * e1[2], u[0] * e1[1] - u[1] * e1[0])
    return u, e1, e2


def panels(root):
    out = []
    for g in sc.elements(root, "g", "panel"):
        out.append((g, "abc".index(g.get("data-axis")), float(g.get("data-x0")),
                    float(g.get("data-y0")), float(g.get("data-ppa"))))
    if len(out) != 3:
        raise AssertionError("%d panels" % len(out))
    return out


def project(cell, k, x0, y0, ppa, f):
    _, e1, e2 = frame(cell, k)
    p = cart(cell, f)
    return x0 + ppa * dot(p, e1), y0 - ppa * dot(p, e2)


def distance(cell, a, b):
    return math.sqrt(sum((x - y) ** 2 for x, y in zip(cart(cell, a), cart(cell, b))))


def shortest_contact(cell, ops, atoms, mol):
    """The shortest distance between atoms other than hydrogen of different molecules or of
    different copies of one, over every operator and the lattice translations -2..2; a copy
    of a molecule that puts one of its atoms on itself is the molecule."""
    heavy = [i for i, a in enumerate(atoms) if a[1].atomic_number > 1]
    images = {}
    for j in heavy:
        images[j] = [(o, op.apply_to_xyz(atoms[j][2])) for o, op in enumerate(ops)]
    selves = set()
    for i, a in enumerate(atoms):
        for o, op in enumerate(ops):
            y = op.apply_to_xyz(a[2])
            t = [-round(y[k] - a[2][k]) for k in range(3)]
            if distance(cell, [y[k] + t[k] for k in range(3)], a[2]) < 0.1:
                selves.add((mol[i], o, tuple(t)))
    best = None
    rng = range(-2, 3)
    for i in heavy:
        for j in heavy:
            for o, y in images[j]:
                for t0 in rng:
                    for t1 in rng:
                        for t2 in rng:
                            if mol[i] == mol[j] and (mol[i], o, (t0, t1, t2)) in selves:
                                continue
                            d = distance(cell, atoms[i][2], [y[0] + t0, y[1] + t1, y[2] + t2])
                            if best is None or d < best:
                                best = d
    return best


def check_structure(svg_path, cif_path):
    root = sc.parse(svg_path)
    cell, ops, atoms = read_cif(cif_path)
    tol = 0.02
    mol = {}
    for g, k, x0, y0, ppa in panels(root):
        discs = sc.elements(g, "circle", "asu")
        sites = sorted(int(d.get("data-site")) for d in discs)
        assert sites == list(range(len(atoms))), "discs of the asymmetric unit: %r" % sites
        where = {}
        for d in discs:
            i = int(d.get("data-site"))
            mol[i] = int(d.get("data-mol"))
            px, py = project(cell, k, x0, y0, ppa, atoms[i][2])
            sc.near(float(d.get("cx")), px, tol, "x of %s along %s" % (atoms[i][0], "abc"[k]))
            sc.near(float(d.get("cy")), py, tol, "y of %s along %s" % (atoms[i][0], "abc"[k]))
            where[i] = (px, py)
        drawn = set()
        for b in sc.elements(g, "line", "bond"):
            if "asu" not in b.get("class").split():
                continue
            i, j = int(b.get("data-i")), int(b.get("data-j"))
            limit = atoms[i][1].covalent_r + atoms[j][1].covalent_r + BOND_TOLERANCE
            d = distance(cell, atoms[i][2], atoms[j][2])
            assert d < limit + 1e-4, "bond %s-%s of %.3f A, limit %.3f" % (
                atoms[i][0], atoms[j][0], d, limit)
            for (x, y), end in ((where[i], "1"), (where[j], "2")):
                sc.near(float(b.get("x" + end)), x, tol, "end of a bond")
                sc.near(float(b.get("y" + end)), y, tol, "end of a bond")
            drawn.add((i, j))
        for i in range(len(atoms)):
            for j in range(i + 1, len(atoms)):
                if mol[i] != mol[j]:
                    continue
                limit = atoms[i][1].covalent_r + atoms[j][1].covalent_r + BOND_TOLERANCE
                if distance(cell, atoms[i][2], atoms[j][2]) < limit - 1e-4:
                    assert (i, j) in drawn, "bond %s-%s not drawn" % (atoms[i][0], atoms[j][0])
        for c in sc.elements(g, "line", "contact"):
            i, j, d = int(c.get("data-i")), int(c.get("data-j")), float(c.get("data-d"))
            limit = atoms[i][1].vdw_r + atoms[j][1].vdw_r - CONTACT_MARGIN
            assert d < limit + 1e-3, "contact %.3f A drawn, limit %.3f" % (d, limit)
            sc.near(math.hypot(float(c.get("x2")) - float(c.get("x1")),
                               float(c.get("y2")) - float(c.get("y1"))) / ppa,
                    0, d + 0.01, "a contact's length on the page")
    given = sc.elements(root, "text", "shortest")[0]
    expected = shortest_contact(cell, ops, atoms, mol)
    sc.near(float(given.get("data-shortest")), expected, 2e-3, "the shortest contact")
    assert "shortest contact %.2f" % expected in given.text, given.text
    return len(atoms), expected


def check_self_overlay(svg_path):
    root = sc.parse(svg_path)
    sc.near(float(sc.elements(root, "text", "rms")[0].get("data-rms")), 0, 1e-4, "RMS")
    for g, _, _, _, _ in panels(root):
        ref = {d.get("data-site"): d for d in sc.elements(g, "circle", "ref")}
        moved = {d.get("data-site"): d for d in sc.elements(g, "circle", "moved")}
        assert ref and sorted(ref) == sorted(moved), "the two structures' atoms"
        colours = {d.get("fill") for d in ref.values()} | {d.get("stroke") for d in moved.values()}
        assert len(colours) == 2, colours
        spots = [(float(d.get("cx")), float(d.get("cy"))) for d in ref.values()]
        for k, d in moved.items():
            x, y = float(d.get("cx")), float(d.get("cy"))
            gap = min(math.hypot(x - a, y - b) for a, b in spots)
            sc.near(gap, 0, 0.015, "site %s of the moved run off the reference" % k)
