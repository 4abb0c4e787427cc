"""The page of a small batch in headless Chromium: a batch of four ferrocene runs of the
program (`--runs 4`), its page opened from the file system with every host name unresolvable and a
network log kept, and a screenshot taken. The screenshot must have the window's size, show
something (not blank) and show the pictures (the plot areas of the charts and the panels of the
structure pictures in the window, each found by its tint, which nothing else of the page has);
the network log must hold no request of the page and no byte sent. The page and every picture
refer to nothing outside the batch, and each picture is a link to its file. The structure
pictures are read back: the best run's against its CIF, the best group's overlay (the best run
over itself) with RMS 0.

usage: batch_page.py DEZIDERO GOLDEN_DIR CHROMIUM"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import structure_check as st  # noqa: E402
import svgcheck as sc  # noqa: E402

prog, golden, chromium = sys.argv[1], sys.argv[2], sys.argv[3]
W, H = 1400, 6000
TINT = (0xF7, 0xF7, 0xFB)  # plot areas of the charts
PANEL = (0xFC, 0xFC, 0xFC)  # panels of the structure pictures

work = tempfile.mkdtemp(prefix="dezpage.")
case = os.path.join(golden, "ferrocene_solved")
for f in ("script.in", "ferrocene.hkl"):
    shutil.copy(os.path.join(case, f), work)
batch = os.path.join(work, "batch")
subprocess.run([prog, "--runs", "4", "--seed", "100", "--jobs", "2", "--quiet", "--out", batch,
                "script.in"], cwd=work, check=True, capture_output=True)


# Links and pictures of the page: relative, inside the batch, present.
class Refs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.refs, self.imgs, self.link = [], [], None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "script":
            raise AssertionError("the page has a script")
        if tag == "a":
            self.link = a.get("href")
        if tag == "img":
            assert self.link == a["src"], "picture %s not a link to its file" % a["src"]
        for k in ("src", "href"):
            if k in a:
                self.refs.append(a[k])
                if tag == "img":
                    self.imgs.append(a[k])

    def handle_endtag(self, tag):
        if tag == "a":
            self.link = None


page = open(os.path.join(batch, "index.html"), encoding="utf-8").read()
refs = Refs()
refs.feed(page)
assert "://" not in page, "the page names a URL"
assert "<pre id=\"summary-text\">" in page, "the summary is not on the page"
assert len(refs.imgs) >= 2 + 4 * 2, refs.imgs
for r in refs.refs:
    if r.startswith("#"):
        continue
    assert not r.startswith("/") and ".." not in r, r
    assert os.path.isfile(os.path.join(batch, r)), "missing " + r
# Every picture well-formed and self-contained.
for dirpath, _, files in os.walk(batch):
    for f in files:
        if f.endswith(".svg"):
            root = sc.parse(os.path.join(dirpath, f))
            text = open(os.path.join(dirpath, f), encoding="utf-8").read()
            for ns in ("http://www.w3.org/2000/svg", "http://www.w3.org/1999/xlink"):
                text = text.replace(ns, "")
            assert "://" not in text, f + " names a URL"
print("ok   the page and its pictures refer only to files of the batch, each picture a link")

best = os.path.basename(os.readlink(os.path.join(batch, "best")))
for need in ("batch-params.svg", "group-1.svg", best + "/structure.svg",
             best + "/pattern-profile.svg"):
    assert need in refs.imgs, "the page does not show " + need
atoms, shortest = st.check_structure(os.path.join(batch, best, "structure.svg"),
                                     os.path.join(batch, best, "ferrocene.cif"))
st.check_self_overlay(os.path.join(batch, "group-1.svg"))
for f in os.listdir(batch):
    if f.startswith("group-") and f.endswith(".svg"):
        root = sc.parse(os.path.join(batch, f))
        assert st.panels(root) and sc.elements(root, "text", "rms"), f
print("ok   the best run's structure: %d atoms where its CIF puts them, shortest contact %.3f A;"
      " its group's overlay on itself at RMS 0" % (atoms, shortest))

shot = os.path.join(work, "page.png")
netlog = os.path.join(work, "net.json")
profile = tempfile.mkdtemp(prefix="dezchromium.")
flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + profile, "--hide-scrollbars",
         "--host-resolver-rules=MAP * ~NOTFOUND", "--log-net-log=" + netlog,
         "--screenshot=" + shot, "--window-size=%d,%d" % (W, H)]
if os.geteuid() == 0:
    flags.append("--no-sandbox")
p = subprocess.run([chromium] + flags + ["file://" + os.path.join(batch, "index.html")],
                   capture_output=True, timeout=120, check=False)
assert os.path.exists(shot), "no screenshot: " + p.stderr.decode(errors="replace")[-2000:]

w, h, ch, rows = sc.png_pixels(open(shot, "rb").read())
assert (w, h) == (W, H), (w, h)
# Blocks of 8 x 8 pixels, every other pixel of every other row read, marked when two fifths of
# them have a tint.
B = 8
white, blocks = 0, {TINT: set(), PANEL: set()}
for by in range(h // B):
    counts = {TINT: [0] * (w // B), PANEL: [0] * (w // B)}
    for y in range(by * B, by * B + B, 2):
        row = rows[y]
        for x in range(0, (w // B) * B, 2):
            px = (row[x * ch], row[x * ch + 1], row[x * ch + 2])
            white += px == (255, 255, 255)
            if px in counts:
                counts[px][x // B] += 1
    for tint in blocks:
        blocks[tint].update((bx, by) for bx, c in enumerate(counts[tint]) if c >= 0.4 * B * B / 4)
assert white < 0.97 * w * h / 4, "the page is blank"


def areas_of(marked, least):
    """Connected runs of marked blocks of `least` blocks and more."""
    areas, seen = [], set()
    for start in marked:
        if start in seen:
            continue
        todo, n = [start], 0
        seen.add(start)
        while todo:
            bx, by = todo.pop()
            n += 1
            for nb in ((bx + 1, by), (bx - 1, by), (bx, by + 1), (bx, by - 1)):
                if nb in marked and nb not in seen:
                    seen.add(nb)
                    todo.append(nb)
        if n >= least:
            areas.append(n)
    return areas


# Plot areas of 800 blocks (51200 pixels) and more: the two batch pictures and the best run's
# pattern, profile and annealing are in the window (the shaded groups of the pattern cut pieces
# off its upper panel). Structure panels (340 x 360 pixels, about 1900 blocks): three each of
# the best group's structure and overlay at least.
areas = areas_of(blocks[TINT], 800)
panels = areas_of(blocks[PANEL], 1000)
assert len(areas) >= 4, "the pictures did not all load: plot areas of %r blocks" % areas
assert len(panels) >= 6, "the structure pictures did not all load: panels of %r blocks" % panels
print("ok   the page rendered: %dx%d, %.0f %% not white, %d plot areas and %d structure panels"
      " shown" % (w, h, 100 - 400.0 * white / (w * h), len(areas), len(panels)))

log = json.load(open(netlog))
names = {v: k for k, v in log["constants"]["logEventTypes"].items()}
for e in log["events"]:
    kind, params = names[e["type"]], e.get("params", {})
    if kind in ("SOCKET_BYTES_SENT", "UDP_BYTES_SENT", "SSL_SOCKET_BYTES_SENT"):
        raise AssertionError("bytes were sent: %r" % params)
    if kind == "URL_REQUEST_START_JOB" and "url" in params:
        # Chromium's own services ask too ("not an origin") and fail to resolve; the page
        # asks for nothing.
        if params.get("initiator") != "not an origin" or params["url"].startswith("file:"):
            raise AssertionError("the page asked for %s" % params["url"])
print("ok   no request of the page, no byte sent")
shutil.rmtree(work, ignore_errors=True)
shutil.rmtree(profile, ignore_errors=True)
