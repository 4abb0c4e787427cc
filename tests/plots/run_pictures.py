"""The pictures of single runs, made by `dezidero --plots DIR` and read back: each file
well-formed, and the data points that the run's own report prints drawn where the picture's
axes put them: the tallest observed stick, the first and last temperature, the first and last
progress line of a "search" and its best S after the polish, the lowest S of a grid, and the
colours of the heat map; and a 101 x 101 grid stays small. A batch of searches draws each
run's trace against its evaluations.

usage: run_pictures.py DEZIDERO GOLDEN_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import structure_check as st  # noqa: E402
import svgcheck as sc  # noqa: E402

prog, golden = sys.argv[1], sys.argv[2]
failures = []


def check(name, fn):
    try:
        fn()
        print("ok  ", name)
    except Exception as e:  # noqa: BLE001 - every failure is reported with its case
        failures.append(name)
        print("FAIL", name, ":", e)


def copy_case(case):
    work = tempfile.mkdtemp(prefix="dezplots.")
    for f in os.listdir(os.path.join(golden, case)):
        src = os.path.join(golden, case, f)
        if os.path.isfile(src):
            shutil.copy(src, work)
    return work


def run_case(case, script_edit=None, seed=None):
    """Runs golden case `case` (its script edited by script_edit, with `seed` when given) in a
    scratch folder; returns the report and the pictures folder."""
    work = copy_case(case)
    script = open(os.path.join(work, "script.in")).read()
    if script_edit:
        script = script_edit(script)
    pics = os.path.join(work, "pictures")
    seeded = ["--seed", str(seed)] if seed is not None else []
    p = subprocess.run([prog, "--plots", pics] + seeded, input=script.encode(), cwd=work,
                       capture_output=True, check=False)
    if p.returncode != 0:
        raise AssertionError("%s exited with %d: %s" % (case, p.returncode, p.stderr.decode()))
    return p.stdout.decode(errors="replace"), pics


# --- pattern and annealing: the ferrocene search -------------------------------------------
report, pics = run_case("ferrocene_solved")


def pattern_rows(text):
    block = text.split("DIFFRACTION INTENSITIES")[-1]
    rows = []
    for m in re.finditer(r"^ *(-?\d+) +(-?\d+) +(-?\d+) +([\d.]+) \| *(-?[\d.]+) +(-?[\d.]+) +"
                         r"(-?[\d.]+) \| +((?:-?[\d.]+ +){5})$", block, re.M):
        rows.append({"tt": float(m.group(4)), "iobs": float(m.group(5)),
                     "icalc": float(m.group(6)), "diff": float(m.group(7)),
                     "ov": [float(v) for v in m.group(8).split()]})
    s = float(re.search(r"Pattern S = ([\d.]+)", block).group(1))
    return rows, s


def check_pattern():
    rows, s = pattern_rows(report)
    root = sc.parse(os.path.join(pics, "pattern.svg"))
    assert "ferrocene" in root.find(sc.NS + "title").text
    texts = " ".join(t.text or "" for t in sc.elements(root, "text"))
    assert "S = %.3f" % s in texts, "S not in the title"
    x = sc.Axis(root, "x", vertical=False, log=False)
    y = sc.Axis(root, "y", vertical=True, log=False)
    d = sc.Axis(root, "diff", vertical=True, log=False)
    obs = sc.sticks(sc.elements(root, "path", "obs")[0])
    calc = sc.sticks(sc.elements(root, "path", "calc")[0])
    dif = sc.sticks(sc.elements(root, "path", "diff")[0])
    assert len(obs) == len(calc) == len(dif) == len(rows), (len(obs), len(rows))
    # The tallest observed stick: the largest Iobs of the report, at its 2theta.
    k = max(range(len(rows)), key=lambda i: rows[i]["iobs"])
    tall = min(range(len(obs)), key=lambda i: obs[i][2] - obs[i][1])
    assert tall == k, "tallest stick is reflection %d, the largest Iobs is %d" % (tall, k)
    r = rows[k]
    sc.within(obs[k][0], x.span(r["tt"] - 5e-4, r["tt"] + 5e-4), 0.01, "2theta of the tallest stick")
    sc.near(obs[k][1], y.at(0), 0.01, "foot of the tallest stick")
    sc.within(obs[k][2], y.span(r["iobs"] - 0.05, r["iobs"] + 0.05), 0.01, "top of the tallest stick")
    sc.within(calc[k][2], y.span(-r["icalc"] - 0.05, -r["icalc"] + 0.05), 0.01, "its Icalc, down")
    sc.within(dif[k][2], d.span(r["diff"] - 0.05, r["diff"] + 0.05), 0.01, "its difference")
    # One shaded group for every run of reflections whose peaks overlap by half.
    groups, i = 0, 0
    while i < len(rows):
        j = i
        while j + 1 < len(rows) and rows[j]["ov"][1] >= 0.5 * rows[j]["ov"][0]:
            j += 1
        groups += j > i
        i = j + 1
    assert groups > 0
    assert len(sc.elements(root, "rect", "group")) == groups, "groups of overlapping reflections"


def temperatures(text):
    out = []
    for m in re.finditer(r"Temperature=([\d.]+)\n(\d+) accepted, average S = ([\d.]+), standard "
                         r"dev= [\d.]+, best S= ([\d.]+)", text):
        out.append(tuple(float(v) for v in m.groups()))
    return out


def check_anneal():
    temps = temperatures(report)
    assert len(temps) >= 2
    root = sc.parse(os.path.join(pics, "anneal.svg"))
    x = sc.Axis(root, "x", vertical=False, log=False)
    y = sc.Axis(root, "y", vertical=True, log=True)
    t = sc.Axis(root, "y2", vertical=True, log=True)
    tline = sc.points(sc.elements(root, "polyline", "temperature")[0])
    best = sc.points(sc.elements(root, "polyline", "best")[0])
    mean = sc.points(sc.elements(root, "polyline", "mean")[0])
    assert len(tline) == len(best) == len(mean) == len(temps)
    for (px, py), n, (tv, _, _, _) in ((tline[0], 1, temps[0]), (tline[-1], len(temps), temps[-1])):
        sc.near(px, x.at(n), 0.01, "x of temperature %d" % n)
        sc.within(py, t.span(tv - 5e-5, tv + 5e-5), 0.01, "temperature %d on the right axis" % n)
    for i, (tv, acc, avg, bs) in enumerate(temps):
        sc.within(best[i][1], y.span(bs - 5e-4, bs + 5e-4), 0.01, "best S of temperature %d" % (i + 1))
        sc.within(mean[i][1], y.span(avg - 5e-4, avg + 5e-4), 0.01, "average S of temperature %d" % (i + 1))


def check_profile():
    rows, s = pattern_rows(report)
    root = sc.parse(os.path.join(pics, "pattern-profile.svg"))
    x = sc.Axis(root, "x", vertical=False, log=False)
    zx = sc.Axis(root, "zx", vertical=False, log=False)
    curves = {c: sc.points(sc.elements(root, "polyline", c)[0])
              for c in ("obs-profile", "calc-profile", "zoom-obs", "zoom-calc")}
    ticks = sc.sticks(sc.elements(root, "path", "reflection")[0])
    assert len(ticks) == len(rows), (len(ticks), len(rows))
    for (tx, _, _), r in zip(ticks, rows):
        sc.within(tx, x.span(r["tt"] - 5e-4, r["tt"] + 5e-4), 0.01, "tick mark of a reflection")
    # Reflections whose peaks overlap neither neighbour's by a hundredth, tall enough to be
    # seen: the maximum of each profile between the midpoints to its neighbours lies at the
    # reflection's 2theta, within one sample of the curve.
    tallest = max(r["iobs"] for r in rows)
    alone = [k for k in range(1, len(rows) - 1)
             if rows[k]["ov"][1] < 0.01 * rows[k]["ov"][0]
             and rows[k - 1]["ov"][1] < 0.01 * rows[k - 1]["ov"][0]
             and min(rows[k]["iobs"], rows[k]["icalc"]) > 0.02 * tallest]
    assert len(alone) >= 5, alone
    upper = (rows[0]["tt"] + rows[-1]["tt"]) / 2
    for name, axis, zoom in (("obs-profile", x, False), ("calc-profile", x, False),
                             ("zoom-obs", zx, True), ("zoom-calc", zx, True)):
        pts = curves[name]
        sample = (pts[-1][0] - pts[0][0]) / (len(pts) - 1)
        checked = 0
        for k in alone:
            if zoom and rows[k - 1]["tt"] < upper:
                continue
            lo = axis.at((rows[k - 1]["tt"] + rows[k]["tt"]) / 2)
            hi = axis.at((rows[k]["tt"] + rows[k + 1]["tt"]) / 2)
            inside = [p for p in pts if lo <= p[0] <= hi]
            top = min(inside, key=lambda p: p[1])  # the highest point: the least y
            sc.near(top[0], axis.at(rows[k]["tt"]), sample + 0.06,
                    "%s: maximum of reflection %d" % (name, k + 1))
            checked += 1
        assert checked >= 2, (name, checked)


def check_structure():
    st.check_structure(os.path.join(pics, "structure.svg"),
                       os.path.join(os.path.dirname(pics), "ferrocene.cif"))


check("pattern: tallest observed stick, its Icalc and difference, overlap groups", check_pattern)
check("pattern profile: tick marks, maxima of isolated peaks at their 2theta, the zoom too",
      check_profile)
check("structure: discs where the CIF puts the atoms, bonds, the shortest contact",
      check_structure)
check("anneal: first and last temperature, best and average S of every temperature", check_anneal)


# --- search: parallel tempering of the golden case, with its seed ---------------------------
search_case = "search_finds_known_structure"
search_seed = int(open(os.path.join(golden, search_case, "seed")).read())
sreport, spics = run_case(search_case, seed=search_seed)


def progress_lines(text):
    """The progress lines of a search report (evaluations, best S, S of each replica), its
    budget and its best S after the polish."""
    block = text.split("S of each replica, coldest first\n")[1]
    rows = []
    for line in block.split("\n"):
        m = re.match(r"^ *(\d+) +(-?[\d.]+) ((?: -?[\d.]+)+)$", line)
        if not m:
            break
        rows.append((int(m.group(1)), float(m.group(2)), [float(v) for v in m.group(3).split()]))
    budget = int(re.search(r"^(\d+) evaluations, \d+ replicas", text, re.M).group(1))
    polished = float(re.search(r"Polish of \d+ evaluations: best S from [\d.]+ to ([\d.]+)",
                               text).group(1))
    return rows, budget, polished


def check_search():
    rows, budget, polished = progress_lines(sreport)
    assert len(rows) >= 2, rows
    root = sc.parse(os.path.join(spics, "search.svg"))
    assert not os.path.exists(os.path.join(spics, "anneal.svg")), "a search is not an anneal"
    x = sc.Axis(root, "x", vertical=False, log=False)
    y = sc.Axis(root, "y", vertical=True, log=True)
    best = sc.points(sc.elements(root, "polyline", "best")[0])
    mean = sc.points(sc.elements(root, "polyline", "mean")[0])
    band = sc.points(sc.elements(root, "polygon", "replicas")[0])
    assert len(best) == len(rows) + 1 and len(mean) == len(rows) and len(band) == 2 * len(rows)
    for k in (0, len(rows) - 1):
        n, bs, reps = rows[k]
        avg = sum(reps) / len(reps)
        what = "progress line %d" % (k + 1)
        for pt in (best[k], mean[k], band[k], band[-1 - k]):
            sc.near(pt[0], x.at(n), 0.01, "evaluations of " + what)
        # A settled best S may print as 0.0000: its span starts above 0 on the log axis.
        sc.within(best[k][1], y.span(max(bs - 5e-5, 1e-6), bs + 5e-5), 0.01, "best S of " + what)
        sc.within(mean[k][1], y.span(avg - 5e-4, avg + 5e-4), 0.01, "mean S of " + what)
        sc.within(band[k][1], y.span(min(reps) - 5e-4, min(reps) + 5e-4), 0.01, "lowest of " + what)
        sc.within(band[-1 - k][1], y.span(max(reps) - 5e-4, max(reps) + 5e-4), 0.01,
                  "highest of " + what)
    # The end: the best S after the polish, at the last evaluation of the budget.
    ring = sc.elements(root, "circle", "polished")[0]
    for px, py in (best[-1], (float(ring.get("cx")), float(ring.get("cy")))):
        sc.near(px, x.at(budget), 0.01, "the end of the budget")
        sc.within(py, y.span(max(polished - 5e-5, 1e-6), polished + 5e-5), 0.01,
                  "best S after the polish")
    # The record changes nothing of the report.
    expected = open(os.path.join(golden, search_case, "expected", "report.txt"), "rb").read()
    strip = lambda b: re.sub(rb"^Started .*$", b"", b, flags=re.M)  # noqa: E731
    assert strip(sreport.encode()) == strip(expected), "the report differs with --plots"


def check_search_batch():
    work = copy_case(search_case)
    batch = os.path.join(work, "batch")
    subprocess.run([prog, "--runs", "3", "--seed", str(search_seed), "--jobs", "2", "--quiet",
                    "--out", batch, "script.in"], cwd=work, check=True, capture_output=True)
    root = sc.parse(os.path.join(batch, "batch-traces.svg"))
    texts = " ".join(t.text or "" for t in sc.elements(root, "text"))
    assert "evaluations of the run's searches" in texts, "the x axis is not in evaluations"
    x = sc.Axis(root, "x", vertical=False, log=False)
    y = sc.Axis(root, "y", vertical=True)
    traces = {e.get("data-run"): sc.steps(e) for e in sc.elements(root, "path", "trace")}
    assert sorted(traces) == ["run-0001", "run-0002", "run-0003"], sorted(traces)
    for name, pts in traces.items():
        rows, budget, polished = progress_lines(open(os.path.join(batch, name, "report.txt")).read())
        assert os.path.isfile(os.path.join(batch, name, "search.svg"))
        # Whole pixels: half a pixel either way.
        sc.near(pts[0][0], x.at(rows[0][0]), 0.51, name + ": first progress line")
        sc.within(pts[0][1], y.span(max(rows[0][1] - 5e-5, 1e-6), rows[0][1] + 5e-5), 0.51,
                  name + ": its best S")
        sc.near(pts[-1][0], x.at(budget), 0.51, name + ": the end of the budget")
        sc.within(pts[-1][1], y.span(max(polished - 5e-5, 1e-6), polished + 5e-5), 0.51,
                  name + ": the best S after the polish")
    shutil.rmtree(work, ignore_errors=True)


check("search: first and last progress line, the replicas' mean and spread, the polished S",
      check_search)
check("batch of searches: each run's trace against its evaluations", check_search_batch)




# --- grids: a fine 2-D scan, a 1-D scan, and a 101 x 101 one --------------------------------
def grid_blocks(text):
    blocks = []
    for part in text.split("\ngrid: ")[1:]:
        pts = []
        for line in part.split("\n")[1:]:
            m = re.match(r"^(-?[\d.]+) (-?[\d.]+) (-?[\d.]+|nan|inf)$", line)
            if not m:
                break
            pts.append(tuple(float(v) for v in m.groups()))
        blocks.append(pts)
    return blocks


def fine_grid(script):
    return script.replace("grid 1 0 1 0.1 2 0 0.5 0.1",
                          "grid 1 0 1 0.04 2 0 0.5 0.02\ngrid 1 0.3 0.3 1 2 0 1 0.05")


greport, gpics = run_case("grid_scan", fine_grid)


def check_grid_map():
    pts = grid_blocks(greport)[0]
    xs_ = sorted(set(p[0] for p in pts))
    ys_ = sorted(set(p[1] for p in pts))
    root = sc.parse(os.path.join(gpics, "grid.svg"))
    x = sc.Axis(root, "x", vertical=False, log=False)
    y = sc.Axis(root, "y", vertical=True, log=False)
    low = min(pts, key=lambda p: p[2])
    ring = sc.elements(root, "circle", "lowest")[0]
    sc.near(float(ring.get("cx")), x.at(low[0]), 0.02, "x of the lowest S")
    sc.near(float(ring.get("cy")), y.at(low[1]), 0.02, "y of the lowest S")
    texts = " ".join(t.text or "" for t in sc.elements(root, "text"))
    assert "S = %.4f" % low[2] in texts, "the lowest S is not given"
    # The heat map: one pixel a point, the lowest S darkest and the highest brightest.
    img = sc.elements(root, "image", "heatmap")[0]
    w, h, ch, rows = sc.embedded_png(img)
    assert (w, h) == (len(xs_), len(ys_)), ((w, h), len(xs_), len(ys_))
    high = max(pts, key=lambda p: p[2])

    def pixel(p):
        ix, iy = xs_.index(p[0]), ys_.index(p[1])
        return tuple(rows[h - 1 - iy][ix * ch:ix * ch + 3])

    assert pixel(low) == (68, 1, 84), pixel(low)
    assert pixel(high) == (253, 231, 37), pixel(high)
    # The image covers the cells: its left edge half a step before the first value.
    step = xs_[1] - xs_[0]
    sc.near(float(img.get("x")), x.at(xs_[0] - step / 2), 0.5, "left edge of the heat map")


def check_grid_curve():
    pts = grid_blocks(greport)[1]
    root = sc.parse(os.path.join(gpics, "grid-2.svg"))
    x = sc.Axis(root, "x", vertical=False, log=False)
    curve = sc.points(sc.elements(root, "polyline", "curve")[0])
    assert len(curve) == len(pts)
    low = min(pts, key=lambda p: p[2])
    ring = sc.elements(root, "circle", "lowest")[0]
    sc.near(float(ring.get("cx")), x.at(low[1]), 0.02, "the lowest S along the second parameter")
    # S from 0.35 to 1.23: a factor of 3 and more gives a log axis.
    y = sc.Axis(root, "y", vertical=True, log=True)
    for (px, py), p in zip(curve, pts):
        sc.near(px, x.at(p[1]), 0.02, "x of a point")
        sc.within(py, y.span(p[2] - 5e-7, p[2] + 5e-7), 0.02, "S of a point")


def check_big_grid():
    rep, where = run_case("grid_scan", lambda s: s.replace("grid 1 0 1 0.1 2 0 0.5 0.1",
                                                           "grid 1 0 1 0.01 2 0 1 0.01"))
    n = len(grid_blocks(rep)[0])
    assert n >= 100 * 100, n
    size = os.path.getsize(os.path.join(where, "grid.svg"))
    assert size < 150_000, "a grid of %d points gives %d bytes" % (n, size)
    sc.parse(os.path.join(where, "grid.svg"))


def check_binned_grid():
    # 501 values of the first parameter: above 256, so two values share a pixel, which shows
    # the lower S of the two.
    rep, where = run_case("grid_scan", lambda s: s.replace("grid 1 0 1 0.1 2 0 0.5 0.1",
                                                           "grid 1 0 1 0.002 2 0 0.5 0.1"))
    pts = grid_blocks(rep)[0]
    xs_ = sorted(set(p[0] for p in pts))
    ys_ = sorted(set(p[1] for p in pts))
    assert len(xs_) > 500, len(xs_)
    root = sc.parse(os.path.join(where, "grid.svg"))
    w, h, ch, rows = sc.embedded_png(sc.elements(root, "image", "heatmap")[0])
    assert (w, h) == ((len(xs_) + 1) // 2, len(ys_)), (w, h)
    low = min(pts, key=lambda p: p[2])
    ix, iy = xs_.index(low[0]) // 2, ys_.index(low[1])
    assert tuple(rows[h - 1 - iy][ix * ch:ix * ch + 3]) == (68, 1, 84)


check("grid map: lowest S marked at its point, heat-map colours", check_grid_map)
check("grid of more than 256 values a side: binned, the lowest S kept", check_binned_grid)
check("grid with one value of a parameter: a curve", check_grid_curve)
check("grid of 101 x 101 points: a small file", check_big_grid)

def check_option_errors():
    for args, said in ((["--plots"], b"option '--plots' needs a value"),
                       (["--plots="], b"--plots needs a folder name"),
                       (["--runs", "2", "--plots", "x", "s.in"], b"--plots belongs to a single run")):
        p = subprocess.run([prog] + args, input=b"end\n", capture_output=True, check=False)
        assert p.returncode == 2 and said in p.stderr, (args, p)
    assert p.stdout == b"", "a usage error runs nothing"
    # A folder that cannot be made: the run is done and reported, then the failure is told.
    script = open(os.path.join(golden, "grid_scan", "script.in")).read()
    p = subprocess.run([prog, "--plots", "/proc/no/such/folder"], input=script.encode(),
                       cwd=os.path.join(golden, "grid_scan"), capture_output=True, check=False)
    assert p.returncode == 1, p.returncode
    assert b"/proc/no/such/folder" in p.stderr, p.stderr
    expected = open(os.path.join(golden, "grid_scan", "expected", "report.txt"), "rb").read()
    strip = lambda b: re.sub(rb"^Started .*$", b"", b, flags=re.M)  # noqa: E731
    assert strip(p.stdout) == strip(expected), "the report differs with --plots"


check("--plots without a folder, and a folder that cannot be made", check_option_errors)


def check_long_search_ticks():
    # 1.5 million evaluations: the evaluation axis reaches 1.4e6; every axis of every picture
    # of the run, and of the runs above, has distinct labels that increase along it.
    _, where = run_case(search_case, lambda s: s.replace("search 40000 lines=5",
                                                         "search 1500000 lines=40"),
                        seed=search_seed)
    labels = sc.tick_labels(sc.parse(os.path.join(where, "search.svg")))
    xs = [float(t.text) for t in labels["x"]]
    assert max(xs) >= 1.4e6, xs
    for folder in (where, pics, spics, gpics):
        for f in sorted(os.listdir(folder)):
            if f.endswith(".svg"):
                sc.tick_labels(sc.parse(os.path.join(folder, f)))
    # The difference panel shows the size of the differences: three labels at least.
    assert len(sc.tick_labels(sc.parse(os.path.join(pics, "pattern.svg")))["diff"]) >= 3


check("a long search: tick labels distinct and increasing on every axis of every picture",
      check_long_search_ticks)

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
