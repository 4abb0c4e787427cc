#!/usr/bin/python3
"""Sets the occupancy of named atoms in a script written by "dezidero setup".

A molecule that lies on a symmetry element (a mirror plane, an inversion centre) is searched as
its asymmetric part on a general position; an atom on the element itself then meets its own
image there and counts once only at its share of the site: occupancy 1/n for an atom that n
operators of the group map onto itself. Setup names such atoms in a warning but writes them at
occupancy 1. This tool finds each atom by the labels of its file, which setup lists after each
molecule's heading, sets the occupancy given, and notes the change in a comment after the
molecule's atoms.

usage: set_occupancy.py SCRIPT OCCUPANCY LABEL...   (the script is rewritten in place)
"""

import argparse
import sys


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("script", help="the script, rewritten in place")
    ap.add_argument("occupancy", type=float, help="the occupancy set")
    ap.add_argument("labels", nargs="+", help="the atoms, by their labels in the molecule file")
    args = ap.parse_args()
    with open(args.script) as f:
        lines = f.read().splitlines()
    out, todo = [], set(args.labels)
    i = 0
    while i < len(lines):
        line = lines[i]
        out.append(line)
        i += 1
        if not (line.startswith("#") and line.endswith("The labels of the file, in order:")):
            continue
        labels = []
        while lines[i].startswith("# "):
            labels += lines[i][2:].split()
            out.append(lines[i])
            i += 1
        head = lines[i].split()
        if head[0] != "molecule" or int(head[2]) != len(labels):
            sys.exit(f"set_occupancy: no molecule of {len(labels)} atoms after the labels")
        out.append(lines[i])
        i += 1
        changed = []
        for label in labels:
            words = lines[i].split()
            if label in todo:
                words[-1] = f"{args.occupancy:.4f}"
                changed.append(label)
                todo.discard(label)
            out.append(" ".join(words))
            i += 1
        if changed:
            out.append(f"# {' '.join(changed)}: occupancy {args.occupancy:.4f}, each on a "
                       "symmetry element that maps it onto itself")
    if todo:
        sys.exit(f"set_occupancy: no atom {', '.join(sorted(todo))} in {args.script}")
    with open(args.script, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
