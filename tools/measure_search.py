#!/usr/bin/python3
"""How often, and at what cost, a search reaches the published structure of an example.

Runs an example's script over many seeds with the program whose clock is fixed at the seed
(build/tests/dezidero_seeded), each run in a scratch copy of the example folder, a few runs at
a time, and measures every run's CIF file against the published structure with compare.py.
Prints per search: the runs that ended within the limit (0.3 Angstrom by default) with the 95 %
Wilson interval of that share, the median number of evaluations per run and the evaluations
spent per solved run (all evaluations of all runs over the solved ones).

A search is the example's script with its search lines (those that begin with "algorithm",
"anneal" or "search") replaced: --search 'LABEL=LINE|LINE...' gives the new lines, put
right after "random", and a bare LABEL keeps the script's own. The evaluations of a run are counted from its report: one
for "random" and "enter_p", one plus cycles+1 per temperature for "anneal", and the stated
number for "search", which spends exactly that many.

usage: measure_search.py EXAMPLE_DIR --search anneal --search 'pt=search 200000' [--seeds 1-50]

With --panel FILE it measures every structure that FILE lists (a line "NAME FOLDER BUDGET
LIMIT" each, folders from the top of the repository) with the same five searches: "search
BUDGET" with its defaults, the three fixed ladders tmin/tmax = 0.005/0.1, 0.02/0.3 and
0.02/1.0 at the same budget, and the script's own "anneal"; and writes their table (--table,
Markdown) with, per search, the share solved with its 95 % interval, the evaluations per solved
run and the wall time to a solution with 95 % confidence on 8 cores (runs of the median time,
8 at a time, as many rounds as the share needs).

usage: measure_search.py --panel bench/panel/panel.txt --seeds 101-116 --table TABLE.md
"""

import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare  # noqa: E402

SEARCH_WORDS = ("algorithm", "anneal", "search")


def wilson(k, n, z=1.96):
    """The 95 % Wilson score interval of a share k/n."""
    if n == 0:
        return 0.0, 1.0
    p = k / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z / (1 + z * z / n) * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n))
    return max(0.0, centre - half), min(1.0, centre + half)


def script_for(script, lines):
    """The script with its search lines replaced by `lines` (None: kept as they are). The new
    lines go right after "random" (the start of the search), or else where the first search
    line stood."""
    if lines is None:
        return script
    kept, first = [], None
    for line in script.splitlines():
        if line.startswith(SEARCH_WORDS):
            if first is None:
                first = len(kept)
            continue
        kept.append(line)
    if first is None:
        sys.exit("measure_search: the script has no search line to replace")
    starts = [i + 1 for i, line in enumerate(kept) if line.startswith("random")]
    at = starts[-1] if starts else first
    return "\n".join(kept[:at] + lines + kept[at:]) + "\n"


def evaluations(report):
    """Evaluations of a run, counted from its report."""
    total = len(re.findall(r"^Random starting params give", report, re.M))
    total += len(re.findall(r"^PARAMETERS ENTERED:", report, re.M))
    for block in re.split(r"^SIMULATED ANNEALING: ", report, flags=re.M)[1:]:
        block = re.split(r"^This run Best ", block, flags=re.M)[0]
        cycles = int(re.search(r"number of cycles=(-?\d+)", block).group(1))
        temps = len(re.findall(r"^Temperature=", block, re.M))
        moves = re.search(r"^Algorithm (-?\d+)", block, re.M).group(1) in ("1", "2")
        total += 1 + temps * ((max(cycles, 0) if moves else 0) + 1)
    total += sum(int(n) for n in re.findall(r"^(\d+) evaluations, \d+ replicas", report, re.M))
    return total


def one_run(program, example, script, cif_name, published, seed, limit):
    with tempfile.TemporaryDirectory() as work:
        for name in os.listdir(example):
            src = os.path.join(example, name)
            if os.path.isfile(src):
                shutil.copy(src, work)
        start = time.monotonic()
        done = subprocess.run([program, str(seed)], input=script, capture_output=True, text=True,
                              cwd=work)
        seconds = time.monotonic() - start
        if done.returncode != 0 or "I die." in done.stdout:
            sys.exit(f"measure_search: seed {seed} stopped (status {done.returncode}):\n"
                     f"{done.stdout[-1500:]}")
        (rms, _, _), _, _ = compare.compare(os.path.join(work, cif_name), published)
        best = re.findall(r"^S=([0-9.]+)", done.stdout, re.M)
        return (seed, rms, rms <= limit, evaluations(done.stdout), best[-1] if best else "?",
                seconds)


def seed_list(text):
    seeds = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        seeds.extend(range(int(lo), int(hi or lo) + 1))
    return seeds


LADDERS = (("0.005/0.1", "tmin=0.005 tmax=0.1"), ("0.02/0.3", "tmin=0.02 tmax=0.3"),
           ("0.02/1.0", "tmin=0.02 tmax=1.0"))


def measure(program, example, lines, seeds, limit, jobs):
    """The runs of one search (lines None: the script's own) over the seeds."""
    with open(os.path.join(example, "script.in")) as f:
        script = f.read()
    cif = re.search(r"^cif (\S+)", script, re.M).group(1)
    text = script_for(script, lines)
    published = os.path.join(example, "published.cif")
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        return list(pool.map(lambda s: one_run(program, example, text, cif, published, s, limit),
                             seeds))


def time_to_95(share, seconds, cores=8):
    """Wall time until at least one of the runs has solved with 95 % confidence, running
    `cores` runs at a time, each taking `seconds`."""
    if share <= 0:
        return None
    if share >= 1:
        return seconds
    runs = math.ceil(math.log(0.05) / math.log(1 - share))
    return math.ceil(runs / cores) * seconds


def measure_panel(args):
    top = os.path.join(HERE, "..")
    program = os.path.abspath(args.program)
    seeds = seed_list(args.seeds)
    rows = []
    with open(args.panel) as f:
        entries = [line.split() for line in f if line.strip() and not line.startswith("#")]
    print(f"{'structure':<22} {'search':<16} {'solved':>9} {'95% interval':>14} "
          f"{'evals/solved':>13} {'s/run':>7} {'s to 95%':>9}")
    for name, folder, budget, limit in entries:
        example = os.path.abspath(os.path.join(top, folder))
        searches = [("defaults", [f"search {budget}"])]
        searches += [(label, [f"search {budget} {words}"]) for label, words in LADDERS]
        searches.append(("anneal", None))
        for label, lines in searches:
            if args.only and label not in args.only:
                continue
            runs = measure(program, example, lines, seeds, float(limit), args.jobs)
            solved = sum(1 for r in runs if r[2])
            lo, hi = wilson(solved, len(runs))
            evals = sum(r[3] for r in runs)
            seconds = statistics.median(r[5] for r in runs)
            per = evals / solved if solved else None
            t95 = time_to_95(solved / len(runs), seconds)
            what = f"search {budget}" if label == "defaults" else (
                "anneal (the script's)" if lines is None else f"search {budget}, {label}")
            rows.append((name, what, solved, len(runs), lo, hi, per, seconds, t95))
            print(f"{name:<22} {label:<16} {solved:>4} / {len(runs):<3} {lo:6.2f} - {hi:4.2f} "
                  f"{per if per else 0:13.0f} {seconds:7.2f} {t95 if t95 else 0:9.2f}")
            sys.stdout.flush()
    if args.table:
        with open(args.table, "w") as out:
            out.write(f"Seeds {args.seeds}; solved: within the structure's limit of the published "
                      "structure.\n\n")
            out.write("| structure | search | solved | share (95 % interval) | evaluations per "
                      "solved run | s per run | s to 95 % on 8 cores |\n|---|---|---|---|---|---|---|\n")
            for name, what, k, n, lo, hi, per, sec, t95 in rows:
                out.write(f"| {name} | {what} | {k} / {n} | {k / n:.2f} ({lo:.2f} – {hi:.2f}) | "
                          f"{f'{per:,.0f}' if per else 'none solved'} | {sec:.2f} | "
                          f"{f'{t95:.2f}' if t95 else '–'} |\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("example", nargs="?", help="folder with script.in, the data and published.cif")
    ap.add_argument("--search", action="append", default=[],
                    help="LABEL, or LABEL=LINE|LINE: the search lines of the script")
    ap.add_argument("--panel", help="file of structures: NAME FOLDER BUDGET LIMIT a line")
    ap.add_argument("--table", help="with --panel: the Markdown table written there")
    ap.add_argument("--only", action="append", default=[],
                    help="with --panel: only these searches (defaults, 0.005/0.1, 0.02/0.3, "
                         "0.02/1.0, anneal)")
    ap.add_argument("--seeds", default="1-50", help="seeds, such as 1-50 or 1-10,20")
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "tests",
                                                      "dezidero_seeded"))
    ap.add_argument("--jobs", type=int, default=4, help="runs at a time (at most 4 by default)")
    ap.add_argument("--limit", type=float, default=0.3, help="Angstrom from the published one")
    ap.add_argument("--each", action="store_true", help="also print every run")
    args = ap.parse_args()
    if args.panel:
        return measure_panel(args)
    if not args.example or not args.search:
        ap.error("an example folder and at least one --search, or --panel")

    example = os.path.abspath(args.example)
    with open(os.path.join(example, "script.in")) as f:
        script = f.read()
    cif = re.search(r"^cif (\S+)", script, re.M)
    if cif is None:
        sys.exit("measure_search: the script writes no CIF file")
    published = os.path.join(example, "published.cif")
    program = os.path.abspath(args.program)
    seeds = seed_list(args.seeds)

    print(f"{os.path.basename(example)}: {len(seeds)} seeds, solved = within {args.limit} "
          "Angstrom of the published structure")
    print(f"{'search':<14} {'solved':>9} {'share':>6} {'95% interval':>14} "
          f"{'evals/run':>11} {'evals/solved':>13}")
    for given in args.search:
        label, _, lines = given.partition("=")
        text = script_for(script, lines.split("|") if lines else None)
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            runs = list(pool.map(lambda s: one_run(program, example, text, cif.group(1),
                                                   published, s, args.limit), seeds))
        solved = sum(1 for r in runs if r[2])
        lo, hi = wilson(solved, len(runs))
        evals = [r[3] for r in runs]
        per_solved = f"{sum(evals) / solved:13.0f}" if solved else f"{'none solved':>13}"
        print(f"{label:<14} {solved:>4} / {len(runs):<3} {solved / len(runs):6.2f} "
              f"{lo:6.2f} - {hi:4.2f} {statistics.median(evals):11.0f} {per_solved}")
        if args.each:
            for seed, rms, ok, n, s, _ in runs:
                print(f"    seed {seed:4d}  S={s}  rms {rms:.3f}  {'solved' if ok else ''}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
