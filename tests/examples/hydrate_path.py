#!/usr/bin/python3
"""The README's path on the hydrate example, end to end with the real program: GSAS-II's
reflection and phase exports and two molecule files to a script (`setup`, nothing typed that
the files hold but the wavelength, which they do not), `check`, a small batch, and its summary,
summary.csv and page with their groups and contacts; the best run measured against the
published structure with tools/compare.py.

usage: hydrate_path.py PROGRAM SOURCE_DIR
"""

import csv
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    prog, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="dez-hydrate-")
    try:
        for f in ("hydrate_reflections.csv", "hydrate_phase.csv", "paracetamol.xyz",
                  "water.xyz", "published.cif"):
            shutil.copy(os.path.join(src, "examples/hydrate", f), work)

        def run(*args):
            return subprocess.run([prog, *args], cwd=work, capture_output=True, text=True,
                                  timeout=600)

        s = run("setup", "--molecule", "paracetamol.xyz", "--molecule", "water.xyz",
                "--reflections", "hydrate_reflections.csv", "--phase-csv", "hydrate_phase.csv",
                "--lambda", "1.5406", "--out", "hydrate.in")
        assert s.returncode == 0, s.stderr
        assert "wrote hydrate.in: 2 molecules (2 stored), 10 parameters, 12 atoms" in s.stderr, \
            s.stderr
        script = open(os.path.join(work, "hydrate.in")).read()
        for line in ("lebailg hydrate_reflections_lebailg.dat 105\n",
                     "lattice 4.5039 10.5391 17.048 90 96.399 90\n", "spacegroup P21/n\n",
                     "molecule 0 11\n", "molecule 1 1\n", "search 410000\n"):
            assert line in script, line
        c = run("check", "hydrate.in")
        assert c.returncode == 0 and "nothing found" in c.stdout, c.stdout
        b = run("--runs", "4", "--seed", "1", "--quiet", "hydrate.in")
        assert b.returncode == 0, b.stderr
        assert "  run        seed           S  group  RMS to best  contact" in b.stdout, b.stdout
        with open(os.path.join(work, "hydrate-runs", "summary.csv")) as f:
            rows = list(csv.DictReader(f))
        assert len(rows) == 4
        best = rows[0]
        assert best["group"] == "1" and best["impossible"] == "0", best
        # An O-H...O hydrogen bond between the water and the drug, about 2.7 A.
        assert 2.5 < float(best["shortest_contact"]) < 2.9, best
        page = open(os.path.join(work, "hydrate-runs", "index.html")).read()
        assert "shortest contact" in page
        cmp = subprocess.run([sys.executable, os.path.join(src, "tools/compare.py"),
                              os.path.join(work, "hydrate-runs", "best", "hydrate.cif"),
                              os.path.join(work, "published.cif")],
                             capture_output=True, text=True, check=True)
        rms = float(cmp.stdout.split("structure: ")[1].split()[0])
        assert rms < 0.3, cmp.stdout
        print(f"hydrate: the best of 4 runs lies {rms:.3f} A from the published structure, "
              f"shortest contact {best['shortest_contact']} A")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
