"""Reading the pictures back: SVG parsed with an XML parser, the axis of each picture rebuilt
from its tick lines (each carries its value in data-v), and PNG files decoded with zlib, so
that a test can ask where a data value was drawn."""
import base64
import math
import re
import struct
import xml.etree.ElementTree as ET
import zlib

NS = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"


def parse(path):
    """The root of the SVG file; raises when it is not well-formed."""
    return ET.parse(path).getroot()


def elements(root, tag, cls=None):
    out = []
    for e in root.iter(NS + tag):
        if cls is None or cls in e.get("class", "").split():
            out.append(e)
    return out


class Axis:
    """Pixel of a data value along one axis, from the tick lines of class tick-<name>."""

    def __init__(self, root, name, vertical, log=None):
        ticks = []
        for e in elements(root, "line", "tick-" + name):
            p = float(e.get("y1")) if vertical else float(e.get("x1"))
            ticks.append((float(e.get("data-v")), p))
        if len(ticks) < 2:
            raise AssertionError("axis %s has %d ticks" % (name, len(ticks)))
        line = elements(root, "line", "axis-" + name)
        drawn = line[0].get("data-scale") == "log" if line else None
        if log is not None and drawn is not None and log != drawn:
            raise AssertionError("axis %s is drawn %s" % (name, line[0].get("data-scale")))
        kinds = [drawn if log is None else log]
        for kind in kinds:
            if kind and min(v for v, _ in ticks) <= 0:
                continue
            self.log = kind
            f = (lambda v: math.log10(v)) if kind else (lambda v: v)
            (v0, p0), (v1, p1) = ticks[0], ticks[-1]
            self.f, self.a = f, (p1 - p0) / (f(v1) - f(v0))
            self.b = p0 - self.a * f(v0)
            bad = [(v, p) for v, p in ticks if abs(self.at(v) - p) > 0.02]
            if not bad:
                return
        raise AssertionError("the ticks of axis %s are not on one %s scale: %r"
                             % (name, "log" if log else "linear", ticks))

    def at(self, v):
        return self.a * self.f(v) + self.b

    def span(self, lo, hi):
        """Pixels of a value known only to lie in [lo, hi], smallest first."""
        a, b = self.at(lo), self.at(hi)
        return min(a, b), max(a, b)


def points(e):
    return [tuple(map(float, p.split(","))) for p in e.get("points").split()]


def sticks(e):
    """The segments of a path of sticks: (x, y from, y to)."""
    return [tuple(map(float, m)) for m in re.findall(r"M(-?[\d.]+) (-?[\d.]+)V(-?[\d.]+)", e.get("d"))]


def steps(e):
    """The points of a path of whole-pixel steps ("M x y l dx dy dx dy ...")."""
    nums = [int(v) for v in re.findall(r"-?\d+", e.get("d"))]
    pts = [(nums[0], nums[1])]
    for i in range(2, len(nums) - 1, 2):
        pts.append((pts[-1][0] + nums[i], pts[-1][1] + nums[i + 1]))
    return pts


def near(a, b, tol, what):
    if abs(a - b) > tol:
        raise AssertionError("%s: %g, expected %g (within %g)" % (what, a, b, tol))


def within(v, span, tol, what):
    lo, hi = span
    if not (lo - tol <= v <= hi + tol):
        raise AssertionError("%s: %g outside %g..%g" % (what, v, lo, hi))


def png_pixels(data):
    """Width, height, channels and rows of bytes of a PNG of 8-bit RGB or RGBA, every chunk CRC
    checked and every filter undone."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("not a PNG file")
    at, idat, head = 8, b"", None
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        (crc,) = struct.unpack(">I", data[at + 8 + n:at + 12 + n])
        if zlib.crc32(kind + body) != crc:
            raise AssertionError("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    w, h, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise AssertionError("PNG kind not read here: %r" % (head,))
    ch = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * ch
    rows, prev = [], bytearray(stride)
    for y in range(h):
        ft = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - ch] if i >= ch else 0
            b = prev[i]
            c = prev[i - ch] if i >= ch else 0
            if ft == 1:
                line[i] = (line[i] + a) & 255
            elif ft == 2:
                line[i] = (line[i] + b) & 255
            elif ft == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ft == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, ch, rows


def embedded_png(e):
    href = e.get(XLINK + "href") or e.get("href")
    prefix = "data:image/png;base64,"
    if not href.startswith(prefix):
        raise AssertionError("image is not an embedded PNG")
    return png_pixels(base64.b64decode(href[len(prefix):]))


def tick_labels(root):
    """Every axis of a picture, by name: its tick labels in the order drawn, each checked
    against its tick's data-v, the labels distinct and their values increasing along the axis
    (upwards on a vertical one)."""
    axes = {}
    for e in root.iter(NS + "text"):
        for c in e.get("class", "").split():
            if c.startswith("label-"):
                axes.setdefault(c[6:], []).append(e)
    for name, texts in axes.items():
        ticks = elements(root, "line", "tick-" + name)
        if len(ticks) != len(texts):
            raise AssertionError("axis %s: %d ticks, %d labels" % (name, len(ticks), len(texts)))
        labels = [t.text for t in texts]
        if len(set(labels)) != len(labels):
            raise AssertionError("axis %s repeats a label: %r" % (name, labels))
        vertical = ticks[0].get("x1") != ticks[0].get("x2")
        pix = [float(t.get("y1")) if vertical else float(t.get("x1")) for t in ticks]
        vals = [float(v) for v in labels]
        for t, v in zip(ticks, vals):
            if float(t.get("data-v")) != v:
                raise AssertionError("axis %s: label %g on tick %s" % (name, v, t.get("data-v")))
        order = sorted(range(len(pix)), key=lambda i: -pix[i] if vertical else pix[i])
        if any(vals[order[i]] >= vals[order[i + 1]] for i in range(len(order) - 1)):
            raise AssertionError("axis %s: labels not increasing: %r" % (name, labels))
    return axes
