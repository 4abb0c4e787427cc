#!/usr/bin/python3
"""Checks one bundled example end to end with the real program.

1. The parameter vector that rebuilds the published structure, entered with "enter_p", gives
   an S far below that of random vectors, and its CIF file lies on the published structure
   while that of a random vector does not; an example read in the GSAS layout gives the same S
   from its FULLPROF file.
2. The example's own script, with its annealing shortened (the "anneal" lines replaced in
   order by the ones given, separated by "|") and the clock fixed at a seed, reaches the
   published structure (compare.py within the limit). With --near DEG the search starts, in
   place of "random", from the true vector moved by DEG degrees in every angle and DEG/360 of
   the cell in every position, alternately up and down: for an example whose full search is
   too long for a test, this checks that its stages refine a near start onto the structure.
3. The CIF file of that run opens in gemmi with the script's cell, the symmetry operators of
   the published group and the atoms of the molecule.

Every run goes through the program with its clock fixed at SEED, so the random vectors, and
the search, are the same at every run of the test.

usage: check_example.py SEEDED_PROGRAM EXAMPLE_DIR SEED "anneal ...|anneal ..." [LIMIT]
                        [--near DEG]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import compare  # noqa: E402

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def run(program, script, folder, seed):
    cmd = [program, str(seed)]
    done = subprocess.run(cmd, input=script, capture_output=True, text=True, cwd=folder)
    if done.returncode != 0 or "I die." in done.stdout:
        sys.exit(f"the run stopped (status {done.returncode}):\n{done.stdout[-2000:]}")
    return done.stdout


def setup_part(lines):
    """The script up to the first command that evaluates or searches."""
    for i, line in enumerate(lines):
        if line.startswith(("algorithm", "random", "anneal", "enter_p", "grid")):
            return lines[:i]
    sys.exit("the script never evaluates a vector")


def near(vector, ranges, degrees):
    """The vector moved by `degrees` in each angle (a range 360 wide) and by degrees/360 of
    the cell in each fraction (a range 1 wide), alternately up and down."""
    moved = []
    for i, (value, (low, high)) in enumerate(zip(vector, ranges)):
        step = degrees * (high - low) / 360.0 * (1 if i % 2 == 0 else -1)
        moved.append(f"{float(value) + step:.4f}")
    return moved


def main():
    args = sys.argv[1:]
    degrees = None
    if "--near" in args:
        at = args.index("--near")
        degrees = float(args[at + 1])
        del args[at:at + 2]
    seeded, example, seed, anneal = args[0:4]
    seeded = os.path.abspath(seeded)
    limit = float(args[4]) if len(args) > 4 else 0.3
    published = os.path.join(example, "published.cif")
    lines = open(os.path.join(example, "script.in")).read().splitlines()
    setup = setup_part(lines)
    true_vector = open(os.path.join(example, "true_vector")).read().split()
    cif_name = next(l.split()[1] for l in lines if l.startswith("cif "))

    with tempfile.TemporaryDirectory() as work:
        for name in os.listdir(example):
            shutil.copy(os.path.join(example, name), work)

        # 1. The true vector against random vectors.
        script = setup + ["enter_p " + " ".join(true_vector), "cif true.cif"]
        script += ["random"] * 20 + ["cif random.cif", "end"]
        report = run(seeded, "\n".join(script) + "\n", work, seed)
        s_true = float(re.search(r"^S = (\S+)", report, re.M).group(1))
        s_random = [float(x) for x in re.findall(r"^Random starting params give S=(\S+)",
                                                 report, re.M)]
        check(len(s_random) == 20, "twenty random vectors evaluated")
        check(s_true < 0.25 * min(s_random),
              f"true vector S={s_true} is far below the best of 20 random ones "
              f"({min(s_random)})")
        (rms, _, _), _, _ = compare.compare(os.path.join(work, "true.cif"), published)
        check(rms < 0.01, f"the true vector rebuilds the published structure (RMS {rms:.4f})")
        (rms, _, _), _, _ = compare.compare(os.path.join(work, "random.cif"), published)
        check(rms > 0.5, f"a random vector does not (RMS {rms:.3f})")

        # An example that reads the GSAS layout also ships the FULLPROF one: both give one S.
        reader = next(l for l in setup if l.startswith("lebail")).split()
        fullprof = os.path.splitext(reader[1])[0] + ".hkl"
        if reader[0] == "lebailg" and os.path.exists(os.path.join(work, fullprof)):
            other = [f"lebailf {fullprof} {reader[2]}" if l.startswith("lebailg") else l
                     for l in setup]
            other += ["enter_p " + " ".join(true_vector), "end"]
            report = run(seeded, "\n".join(other) + "\n", work, seed)
            s_fullprof = float(re.search(r"^S = (\S+)", report, re.M).group(1))
            check(abs(s_fullprof - s_true) < 0.0015,
                  f"the FULLPROF file gives the same S as the GSAS one ({s_fullprof})")

        # 2. The search, shortened, from a fixed seed.
        shorter = iter(anneal.split("|"))
        script = [next(shorter) if l.startswith("anneal") else l for l in lines]
        if degrees is not None:
            at = next(i for i, l in enumerate(lines) if l.startswith("params"))
            count = int(lines[at].split()[1])
            ranges = [tuple(float(x) for x in l.split()[:2]) for l in lines[at + 1:at + 1 + count]]
            start = "enter_p " + " ".join(near(true_vector, ranges, degrees))
            script = [start if l == "random" else l for l in script]
        if next(shorter, None) is not None:
            sys.exit("more anneal lines given than the script has")
        report = run(seeded, "\n".join(script) + "\n", work, seed)
        check("This run Best Parameters:" in report, "the annealing ran to its end")
        solution = os.path.join(work, cif_name)
        (rms, worst, count), _, _ = compare.compare(solution, published)
        check(rms < limit, f"the search reached the published structure (RMS {rms:.3f} over "
                           f"{count} atoms, largest {worst:.3f}; limit {limit})")

        # 3. The CIF file as a CIF reader sees it.
        block = gemmi.cif.read(solution).sole_block()
        st = gemmi.make_small_structure_from_block(block)
        cell = next(l for l in lines if l.startswith("lattice")).split()[1:7]
        check(all(abs(x - float(y)) < 1e-4 for x, y in zip(st.cell.parameters, cell)),
              f"cell {st.cell.parameters} is the script's {cell}")
        listed = {gemmi.Op(t).wrap() for t in block.find_values("_symmetry_equiv_pos_as_xyz")}
        group = {op.wrap() for op in gemmi.read_small_structure(published)
                 .find_spacegroup().operations()}
        check(listed == group, f"the {len(listed)} operators of the CIF are the published group")
        want = []
        for i, l in enumerate(lines):
            if l.startswith("molecule"):
                want += [a.split()[1] for a in lines[i + 1:i + 1 + int(l.split()[2])]]
        check(sorted(s.element.name for s in st.sites) == sorted(want),
              f"the CIF holds the {len(want)} atoms of the molecules")

    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


if __name__ == "__main__":
    main()
