#!/usr/bin/env python3
"""Every fatal message of the program has a golden run that ends with it.

Collects the messages that the sources pass to errout, erroutf and need (a printf format
becomes a pattern: %d a whole number, %s any text, %g a number), then reads the fatal frame
at the end of every golden report with exit status 1. Fails when a message has no golden run
whose frame shows it, when a golden run's frame shows a message that no source gives, when a
frame is malformed, and when a call site passes something other than a literal text that the
tables below do not account for.

usage: fatal_messages.py <src folder> <golden folder>
"""
import pathlib
import re
import sys

# Messages handed over through a variable rather than written at the call: the call site
# (file and argument text) and the messages that can reach it.
INDIRECT = {
    ("experiment/reflections.cpp", "lay.cannot_open"): [
        "Can't open FULLPROF Le Bail file",
        "Can't open GSAS intens file",
    ],
}

# Messages that no script can bring about, each with the reason.
UNREACHABLE = {
    "random generator: scripted integers used up":
        "only a test's scripted generator has a list of integers to use up",
    "RECOMPILE -- NATINMOL too small":
        "\"molecule\" refuses an atom count above NATINMOL before storing it, so no stored "
        "molecule is larger",
    "overflow loading pluckbuf.":
        "every text handed to the word splitter is cut from a line of at most 199 characters",
}

FRAME = "Program terminates with error message\n"
CALL = re.compile(r"(?<![\w.])(errout|erroutf|need)\s*\(")


def call_args(text, start):
    """The top-level arguments of the call whose '(' is at text[start - 1]."""
    args, depth, cur, i = [], 0, "", start
    while i < len(text):
        c = text[i]
        if c in "\"'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            cur += text[i:j + 1]
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append(cur.strip())
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append(cur.strip())
            cur = ""
            i += 1
            continue
        cur += c
        i += 1
    raise ValueError("unterminated call")


def literal(arg):
    """The value of a string literal (adjacent literals joined), or None."""
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', arg)
    if not parts or re.sub(r'"((?:[^"\\]|\\.)*)"', "", arg).strip():
        return None
    s = "".join(parts)
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), s)


def pattern(fmt):
    """A printf format as a regular expression matching its output."""
    out, i = "", 0
    conv = {"d": r"-?\d+", "s": r".*", "g": r"[-+0-9.e]+|-?inf|-?nan"}
    for m in re.finditer(r"%%|%[-+ #0-9.]*([dsg])", fmt):
        out += re.escape(fmt[i:m.start()])
        out += "%" if m.group(0) == "%%" else "(?:" + conv[m.group(1)] + ")"
        i = m.end()
    return re.compile(out + re.escape(fmt[i:]), re.S)


def source_messages(src):
    msgs, problems = {}, []
    for path in sorted(src.rglob("*.cpp")):
        rel = path.relative_to(src).as_posix()
        if rel == "core/errout.cpp":  # the reporter itself
            continue
        text = path.read_text()
        for m in CALL.finditer(text):
            if re.search(r"void\s*$", text[:m.start()]):  # a declaration or definition
                continue
            args = call_args(text, m.end())
            arg = args[1] if m.group(1) == "need" else args[0]
            where = f"{rel}:{text.count(chr(10), 0, m.start()) + 1}"
            value = literal(arg)
            if value is not None:
                msgs.setdefault(value, where)
            elif (rel, arg) in INDIRECT:
                for v in INDIRECT[(rel, arg)]:
                    msgs.setdefault(v, where)
            else:
                problems.append(f"{where}: message passed as '{arg}', not listed in INDIRECT")
    return msgs, problems


def fatal_frame(report):
    """The message of the fatal frame that ends a report, or None when there is none."""
    at = report.rfind(FRAME)
    if at < 0 or not report.endswith("\n"):
        return None
    msg = report[at + len(FRAME):-1]
    if not report[:at].endswith(msg + "\nI die."):
        return None
    return msg


def main():
    src, golden = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    msgs, problems = source_messages(src)
    for m in UNREACHABLE:
        if m not in msgs:
            problems.append(f"listed as unreachable but no longer in the sources: {m!r}")
    pats = {m: pattern(m) for m in msgs}
    covered = {}
    for case in sorted(p for p in golden.iterdir() if (p / "expected" / "status").is_file()):
        status = (case / "expected" / "status").read_text().strip()
        if status != "1":
            continue
        report = (case / "expected" / "report.txt").read_text(errors="surrogateescape")
        msg = fatal_frame(report)
        if msg is None:
            problems.append(f"{case.name}: exit status 1 without a fatal frame at the end")
            continue
        hits = [m for m, p in pats.items() if p.fullmatch(msg)]
        if not hits:
            problems.append(f"{case.name}: fatal message {msg!r} matches no message of the sources")
        for m in hits:
            covered.setdefault(m, case.name)
    def place(kv):
        file, line = kv[1].rsplit(":", 1)
        return file, int(line)

    for m, where in sorted(msgs.items(), key=place):
        if m not in covered and m not in UNREACHABLE:
            problems.append(f"{where}: no golden run ends with {m!r}")
    for m in UNREACHABLE:
        if m in covered:
            problems.append(f"listed as unreachable but golden run {covered[m]} shows it: {m!r}")
    for p in problems:
        print(p)
    print(f"{len(msgs)} fatal messages, {len(covered)} shown by golden runs, "
          f"{len(UNREACHABLE)} unreachable by a script")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
