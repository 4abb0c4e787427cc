#!/usr/bin/python3
"""The command line and batches, end to end with the real program on the ferrocene example
with a short anneal: options and their errors, a script file against standard input, replaying
a run from its seed, a batch that gives the same runs whatever the number of jobs or processes,
failures, interrupts, and the structure groups against tools/compare.py.

Usage: batch_test.py PROGRAM SOURCE_DIR [unittest arguments]
"""

import csv
import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROG = SRC = None
SHORT = "anneal 0.1 0.7 100 0.001"


def masked(text):
    """A report without what may differ between two runs of one seed: the date and seconds."""
    text = re.sub(r"^Started .*$", "Started <date>", text, count=1, flags=re.M)
    return re.sub(r", \d+ seconds$", ", <n> seconds", text, flags=re.M)


def slurp(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def run(args, cwd, stdin=None, timeout=120):
    return subprocess.run([PROG] + args, cwd=cwd, input=stdin, capture_output=True, text=True,
                          timeout=timeout)


def until(found, what, timeout=120):
    """What `found()` returns once it is true, asked every 20 ms. The bound is generous: on a
    loaded machine a process may take many seconds to start and reach its first run."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = found()
        if got:
            return got
        time.sleep(0.02)
    raise AssertionError(f"{what} after {timeout} s")


def in_anneal(report):
    """Whether the report file `report` shows its run inside its anneal: a temperature done
    (the report is flushed after each) and the search not yet over."""
    try:
        text = slurp(report)
    except OSError:
        return False
    return "Temperature=" in text and "This run Best" not in text


class Workdir(unittest.TestCase):
    """A scratch copy of the ferrocene example; `script(...)` writes script.in with changes."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dez-batch-")
        shutil.copy(os.path.join(SRC, "examples/ferrocene/ferrocene.hkl"), self.dir)
        self.base = slurp(os.path.join(SRC, "examples/ferrocene/script.in"))
        self.script()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def script(self, anneal=SHORT, replace=(), name="script.in"):
        text = re.sub(r"^anneal .*$", anneal, self.base, flags=re.M)
        for old, new in replace:
            self.assertIn(old, text)
            text = text.replace(old, new)
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)
        return text

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def read(self, *parts):
        return slurp(self.path(*parts))

    def rows(self, out):
        with open(self.path(out, "summary.csv")) as f:
            return {int(r["run"]): r for r in csv.DictReader(f)}


class Options(Workdir):
    def test_usage_errors_exit_2_with_a_message(self):
        cases = [
            (["--bogus", "script.in"], "unknown option '--bogus'"),
            (["-x"], "unknown option '-x'"),
            (["--seed"], "option '--seed' needs a value"),
            (["--seed", "abc", "script.in"], "--seed needs a whole number"),
            (["--seed", "-1", "script.in"], "--seed needs a whole number"),
            (["--seed=4294967296", "script.in"], "--seed needs a whole number"),
            (["--runs", "0", "script.in"], "--runs needs a whole number from 1"),
            (["--runs", "3"], "a batch (--runs) needs a script file"),
            (["--jobs", "2", "script.in"], "--jobs belongs to a batch"),
            (["--out", "x", "script.in"], "--out belongs to a batch"),
            (["--help=yes"], "option '--help' takes no value"),
            (["script.in", "other.in"], "more than one script given"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                p = run(args, self.dir)
                self.assertEqual(p.returncode, 2)
                self.assertIn(message, p.stderr)
                self.assertIn("Try 'dezidero --help'", p.stderr)
                self.assertEqual(p.stdout, "")

    def test_help_and_version(self):
        p = run(["--help"], self.dir)
        self.assertEqual(p.returncode, 0)
        for word in ("--runs K", "--jobs N", "--seed", "--out DIR", "--quiet", "./NAME"):
            self.assertIn(word, p.stdout)
        p = run(["--version"], self.dir)
        self.assertEqual(p.returncode, 0)
        self.assertRegex(p.stdout, r"^dezidero \d+\.\d+\.\d+\n$")

    def test_missing_script_file(self):
        p = run(["nothere.in"], self.dir)
        self.assertEqual(p.returncode, 1)
        self.assertIn("cannot read script 'nothere.in'", p.stderr)


class SingleRun(Workdir):
    def test_script_file_and_standard_input_give_one_report_and_files(self):
        script = self.read("script.in")
        a = run(["--seed", "77"], self.dir, stdin=script)
        cif_stdin = self.read("ferrocene.cif")
        b = run(["--seed", "77", "script.in"], self.dir)
        self.assertEqual(a.returncode, 0)
        self.assertEqual(b.returncode, 0)
        self.assertIn("This run Best", a.stdout)
        self.assertEqual(masked(a.stdout), masked(b.stdout))
        self.assertEqual(cif_stdin, self.read("ferrocene.cif"))
        # A fixed seed is not said again.
        self.assertEqual(b.stderr, "")

    def test_clock_seeded_run_says_its_seed_and_is_replayed(self):
        a = run(["script.in"], self.dir)
        m = re.fullmatch(r"dezidero: seed (\d+)\n", a.stderr)
        self.assertTrue(m, a.stderr)
        cif = self.read("ferrocene.cif")
        b = run(["--seed", m.group(1), "script.in"], self.dir)
        self.assertEqual(masked(a.stdout), masked(b.stdout))
        self.assertEqual(cif, self.read("ferrocene.cif"))

    def test_fatal_message_also_on_standard_error(self):
        self.script(replace=[("lebailf ferrocene.hkl", "lebailf missing.hkl")])
        p = run(["--seed", "1", "script.in"], self.dir)
        self.assertIn("I die.Program terminates with error message\n", p.stdout)
        err = p.stderr.splitlines()
        self.assertEqual(len(err), 1)
        self.assertTrue(err[0].startswith("dezidero: "), err)
        self.assertIn(err[0][len("dezidero: "):], p.stdout)


def untimed(summary):
    """A summary without the figures of time: the seconds of each run and the wall time."""
    summary = re.sub(r"\d+\.\d(?=  (done|failed|stopped|not run))", "<s>", summary)
    return re.sub(r"(?m)^Wall time.*$", "Wall time <t>", summary)


class BatchBase(Workdir):
    def batch(self, out, *extra, stdin=None):
        p = run(["--runs", "6", "--seed", "500", "--out", out, "--quiet", *extra, "script.in"],
                self.dir)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p

    def runs_of(self, out):
        """Per run: the masked report and every result file."""
        found = {}
        for k in range(1, 7):
            folder = self.path(out, f"run-{k:04d}")
            files = {name: slurp(os.path.join(folder, name), "rb")
                     for name in sorted(os.listdir(folder))
                     if name != "report.txt" and not name.endswith(".svg")}
            found[k] = (masked(slurp(os.path.join(folder, "report.txt"))), files)
        return found


class Mpi(BatchBase):
    def test_same_runs_under_mpirun(self):
        mpirun = shutil.which("mpirun")
        if mpirun is None:
            self.skipTest("no mpirun")
        self.batch("plain", "--jobs", "2")
        p = subprocess.run([mpirun, "-n", "3", "--allow-run-as-root", "--oversubscribe", PROG,
                            "--runs", "6", "--jobs", "2", "--seed", "500", "--out", "mpi",
                            "--quiet", "script.in"],
                           cwd=self.dir, capture_output=True, text=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.runs_of("plain"), self.runs_of("mpi"))
        self.assertEqual(untimed(self.read("plain", "summary.txt")).replace("plain", "X"),
                         untimed(self.read("mpi", "summary.txt")).replace("mpi", "X"))
        self.assertEqual(p.stdout, self.read("mpi", "summary.txt"))

    def mpirun_batch(self, out, runs, *extra_mpirun):
        mpirun = shutil.which("mpirun")
        if mpirun is None:
            self.skipTest("no mpirun")
        p = subprocess.Popen([mpirun, "-n", "3", "--allow-run-as-root", "--oversubscribe",
                              *extra_mpirun, PROG, "--runs", str(runs), "--jobs", "1", "--seed",
                              "500", "--out", out, "--quiet", "script.in"],
                             cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
        self.addCleanup(self.end_job, p)
        return p

    def rank_pid(self, launcher, rank):
        """The process id of one rank of the job that `launcher` (mpirun) started."""
        def find():
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    parent = int(slurp(f"/proc/{pid}/stat").rsplit(")", 1)[1].split()[1])
                    env = slurp(f"/proc/{pid}/environ", "rb").split(b"\0")
                except (OSError, IndexError, ValueError):
                    continue
                if parent == launcher.pid and f"OMPI_COMM_WORLD_RANK={rank}".encode() in env:
                    return int(pid)
            return None
        return until(find, f"no process of rank {rank}")

    def rank_in_anneal(self, launcher, rank, out):
        """The process id of a rank once one of its runs is in its anneal. A signal that lands
        earlier may find the process still starting MPI, where a stopped process holds up
        every other one for good and a killed one takes the job down before any run."""
        pid = self.rank_pid(launcher, rank)
        folder = self.path(out) + "/"

        def running():
            fds = f"/proc/{pid}/fd"
            try:
                names = [os.readlink(f"{fds}/{fd}") for fd in os.listdir(fds)]
            except OSError:
                return False
            return any(n.startswith(folder) and n.endswith("/report.txt") and in_anneal(n)
                       for n in names)
        until(running, f"no run of rank {rank} in its anneal")
        return pid

    def end_job(self, launcher):
        """Cleanup: a job that a failed test left running ended, its ranks (one perhaps stopped)
        first, so that none is left behind by mpirun."""
        if launcher.poll() is not None:
            return
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if int(slurp(f"/proc/{pid}/stat").rsplit(")", 1)[1].split()[1]) == launcher.pid:
                    os.kill(int(pid), signal.SIGKILL)
            except (OSError, IndexError, ValueError):
                pass
        launcher.kill()
        launcher.communicate()

    def test_a_stopped_or_killed_process_leaves_the_summary_of_the_rest(self):
        # Each run takes a few seconds, and every signal waits for a run of the second process
        # to be in its anneal, so that it lands while that run is in progress.
        self.script("anneal 0.1 0.95 4000 0.0002")
        # SIGTERM to the second process: its runs stop, the batch goes on without it.
        p = self.mpirun_batch("term", 6)
        os.kill(self.rank_in_anneal(p, 1, "term"), signal.SIGTERM)
        stdout, stderr = p.communicate(timeout=300)
        self.assertEqual(p.returncode, 1, stderr)
        rows = self.rows("term")
        self.assertEqual(len(rows), 6)
        status = sorted(r["status"] for r in rows.values())
        self.assertIn("stopped", status)
        self.assertGreaterEqual(status.count("done"), 4, rows)
        self.assertEqual(stdout, self.read("term", "summary.txt"))
        # SIGKILL to it: mpirun then ends the others (a second after a SIGTERM; here given 30
        # seconds for a loaded machine), and the first writes what it knows. The third, stopped
        # by mpirun too, may not answer within the first's short wait after its own stop and be
        # taken as lost as well.
        p = self.mpirun_batch("kill", 6, "--mca", "odls_base_sigkill_timeout", "30")
        os.kill(self.rank_in_anneal(p, 1, "kill"), signal.SIGKILL)
        p.communicate(timeout=300)
        rows = self.rows("kill")
        self.assertEqual(len(rows), 6)
        lost = {r["message"] for r in rows.values() if r["status"] == "lost"}
        self.assertIn("process 1 stopped answering", lost, rows)
        self.assertLessEqual(lost, {"process 1 stopped answering", "process 2 stopped answering"})
        self.assertIn(" lost: process 1 stopped answering", self.read("kill", "summary.txt"))
        self.assertTrue(os.path.exists(self.path("kill", "index.html")))
        # SIGSTOP to it: silent for 15 s, it is taken as lost; the others finish the batch,
        # and the first ends the job, the stopped process with it.
        p = self.mpirun_batch("frozen", 6)
        os.kill(self.rank_in_anneal(p, 1, "frozen"), signal.SIGSTOP)
        stdout, stderr = p.communicate(timeout=300)
        self.assertEqual(p.returncode, 1, stderr)
        rows = self.rows("frozen")
        self.assertEqual(len(rows), 6)
        self.assertEqual({r["status"] for r in rows.values()}, {"done", "lost"}, rows)
        self.assertEqual(stdout, self.read("frozen", "summary.txt"))


class Batch(BatchBase):
    def test_same_runs_with_one_or_four_jobs_and_replayed_by_seed(self):
        p = self.batch("one", "--jobs", "1")
        self.batch("four", "--jobs", "4")
        one, four = self.runs_of("one"), self.runs_of("four")
        self.assertEqual(one, four)
        self.assertEqual(set(one[1][1]), {"ferrocene.cif", "ferrocene.pcr"})
        # Every run's pictures in its folder, the batch page and pictures in the batch folder.
        for k in range(1, 7):
            self.assertTrue(os.path.exists(self.path("one", f"run-{k:04d}", "anneal.svg")))
            self.assertTrue(os.path.exists(self.path("one", f"run-{k:04d}", "pattern.svg")))
        for name in ("index.html", "batch-s.svg", "batch-traces.svg"):
            self.assertTrue(os.path.exists(self.path("one", name)), name)
        self.assertIn("END\n", one[1][0])
        # Rows identical but for the timing.
        a, b = self.rows("one"), self.rows("four")
        for k in a:
            for col in ("seed", "S", "evaluations", "status", "group", "rms_to_best"):
                self.assertEqual(a[k][col], b[k][col])
        # The summary on standard output is the file.
        self.assertEqual(p.stdout, self.read("one", "summary.txt"))
        # The best run: the lowest S, reachable as best.
        best = min(a, key=lambda k: (float(a[k]["S"]), k))
        self.assertEqual(os.readlink(self.path("one", "best")), f"run-{best:04d}")
        self.assertIn(f"Best run: {best} ", p.stdout)
        # Any run of the batch replayed alone from its seed.
        for k in (1, 4):
            rep = tempfile.mkdtemp(dir=self.dir)
            shutil.copy(self.path("script.in"), rep)
            shutil.copy(self.path("ferrocene.hkl"), rep)
            r = run(["--seed", a[k]["seed"], "script.in"], rep)
            self.assertEqual(masked(r.stdout), one[k][0])
            for name, data in one[k][1].items():
                self.assertEqual(slurp(os.path.join(rep, name), "rb"), data)

    def test_refused_before_anything_runs(self):
        os.mkdir(self.path("full"))
        with open(self.path("full", "old.txt"), "w") as f:
            f.write("earlier batch\n")
        p = run(["--runs", "2", "--out", "full", "script.in"], self.dir)
        self.assertEqual(p.returncode, 1)
        self.assertIn("folder 'full' is not empty", p.stderr)
        self.assertEqual(os.listdir(self.path("full")), ["old.txt"])
        self.script(replace=[("cif ferrocene.cif", "cif /tmp/x.cif"),
                             ("fullprofpcr ferrocene.pcr", "fullprofpcr sub/../../f.pcr")])
        p = run(["--runs", "2", "--out", "new", "script.in"], self.dir)
        self.assertEqual(p.returncode, 1)
        self.assertIn('cif "/tmp/x.cif"', p.stderr)
        self.assertIn('fullprofpcr "sub/../../f.pcr"', p.stderr)
        self.assertFalse(os.path.exists(self.path("new")))
        # A name inside the run folder is fine, and the default folder comes from the script.
        self.script(replace=[("cif ferrocene.cif", "cif ..x.cif")], name="solve.in")
        p = run(["--runs", "1", "--quiet", "solve.in"], self.dir)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertTrue(os.path.exists(self.path("solve-runs", "run-0001", "..x.cif")))

    def test_failing_runs_recorded_while_the_others_finish(self):
        # A bounded parameter entered outside its range survives as the best vector in some
        # runs (an error after random numbers were drawn) and is redrawn in others.
        self.script("anneal 0.1 0.5 6 0.09",
                    replace=[("params 3\n0 360\n0 360\n0 360\n",
                              "params 4\n0 360\n0 360\n0 360\n0 10\n"),
                             ("algorithm 1 3\nrandom\n", "algorithm 2 1\nenter_p 10 20 30 20\n")])
        p = run(["--runs", "10", "--seed", "1", "--out", "b", "--quiet", "script.in"], self.dir)
        self.assertEqual(p.returncode, 1)
        rows = self.rows("b")
        self.assertEqual(len(rows), 10)
        failed = [k for k, r in rows.items() if r["status"] == "failed"]
        done = [k for k, r in rows.items() if r["status"] == "done"]
        self.assertTrue(failed and done, rows)
        for k in failed:
            self.assertEqual(rows[k]["message"], "How did parameter get out of limits?")
            self.assertEqual(rows[k]["S"], "")
            self.assertIn("I die.", self.read("b", f"run-{k:04d}", "report.txt"))
        for k in done:
            self.assertTrue(os.path.exists(self.path("b", f"run-{k:04d}", "ferrocene.cif")))
        self.assertIn(f"Runs ended normally: {len(done)} of 10", p.stdout)
        # Each failure is also said on standard error as it happens.
        said = re.findall(r"^dezidero: run (\d+) \(seed \d+\) failed: How did", p.stderr, re.M)
        self.assertEqual(sorted(map(int, said)), sorted(failed))

    def test_failure_before_the_first_random_number_stops_the_batch(self):
        self.script(replace=[("lebailf ferrocene.hkl", "lebailf missing.hkl")])
        p = run(["--runs", "50", "--jobs", "2", "--out", "b", "--quiet", "script.in"], self.dir)
        self.assertEqual(p.returncode, 1)
        self.assertIn("dezidero: the batch stopped: run ", p.stderr)
        self.assertIn("Can't open FULLPROF Le Bail file", p.stderr)
        self.assertEqual(p.stdout, "")
        # Only the runs that had started by then have a folder.
        self.assertLess(len([n for n in os.listdir(self.path("b")) if n.startswith("run-")]), 10)

    def test_interrupt_stops_the_batch_with_a_summary(self):
        self.script("anneal 0.1 0.95 4000 0.0002")
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            out = f"b{status}"
            p = subprocess.Popen([PROG, "--runs", "40", "--jobs", "2", "--out", out, "--quiet",
                                  "script.in"], cwd=self.dir, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
            self.addCleanup(p.kill)
            # The signal lands once the first run is in its anneal: earlier, on a loaded
            # machine, it may find the batch before its first run or before it catches signals.
            first = self.path(out, "run-0001", "report.txt")
            until(lambda: in_anneal(first), "run 1 never reached its anneal")
            p.send_signal(sig)
            stdout, stderr = p.communicate(timeout=300)
            self.assertEqual(p.returncode, status, stderr)
            rows = self.rows(out)
            self.assertEqual(len(rows), 40)
            status_of = {k: r["status"] for k, r in rows.items()}
            # The run watched was stopped inside its anneal.
            self.assertEqual(status_of[1], "stopped")
            self.assertNotIn("This run Best", slurp(first))
            self.assertIn("not run", status_of.values())
            self.assertEqual(stdout, self.read(out, "summary.txt"))
            for k, st in status_of.items():
                folder = self.path(out, f"run-{k:04d}")
                if st == "stopped":
                    self.assertTrue(rows[k]["message"].startswith("stopped by "))
                    # Stopped in the search: no result file was begun. A run stopped after
                    # its search, between two commands, keeps the result files it finished
                    # (in the script's order), and no stopped run draws its pictures.
                    files = sorted(os.listdir(folder))
                    if "This run Best" not in slurp(os.path.join(folder, "report.txt")):
                        self.assertEqual(files, ["report.txt"])
                    self.assertIn(files, (["report.txt"], ["ferrocene.cif", "report.txt"],
                                          ["ferrocene.cif", "ferrocene.pcr", "report.txt"]))
                elif st == "not run":
                    self.assertFalse(os.path.exists(folder))
                else:
                    self.assertEqual(st, "done")
                    self.assertIn("END\n", slurp(os.path.join(folder, "report.txt")))


class Faults(BatchBase):
    """Hostile surroundings and faults: links and folders planted while a batch runs, two
    batches into one folder, a script changed or on a pipe, a standard output that cannot be
    written, result names that clash, a stop during the summary, and a huge run count."""
    SLOW = "anneal 0.1 0.95 2500 0.0002"

    def start(self, out, runs, *extra, stdout=subprocess.PIPE, **kw):
        return subprocess.Popen([PROG, "--runs", str(runs), "--seed", "500", "--out", out,
                                 *extra, "script.in"], cwd=self.dir, stdout=stdout,
                                stderr=subprocess.PIPE, text=True, **kw)

    def wait_for(self, *parts):
        for _ in range(600):
            if os.path.lexists(self.path(*parts)):
                return
            time.sleep(0.02)
        self.fail(f"{parts} never appeared")

    def test_planted_folders_and_links_fail_their_run_alone(self):
        self.script(self.SLOW)
        os.mkdir(self.path("elsewhere"))
        p = self.start("b", 4, "--jobs", "1", "--quiet")
        self.wait_for("b", "run-0001")
        # A link and a file where later runs' folders go, and a link inside run 2's folder
        # where its CIF goes.
        os.symlink(self.path("elsewhere"), self.path("b", "run-0003"))
        with open(self.path("b", "run-0004"), "w") as f:
            f.write("not a folder\n")
        self.wait_for("b", "run-0002")
        os.symlink(self.path("elsewhere", "stolen.cif"), self.path("b", "run-0002",
                                                                    "ferrocene.cif"))
        # Its picture's name taken by a link too, and a temporary file as a killed writer
        # leaves one: the picture replaces the link, and the page lists no temporary file.
        os.symlink(self.path("elsewhere", "stolen.svg"), self.path("b", "run-0002",
                                                                    "pattern.svg"))
        with open(self.path("b", "run-0002", ".ferrocene.pcr.tmp-99999"), "w") as f:
            f.write("cut")
        stdout, stderr = p.communicate(timeout=300)
        self.assertEqual(p.returncode, 1, stderr)
        self.assertEqual(os.listdir(self.path("elsewhere")), [])
        rows = self.rows("b")
        self.assertEqual([rows[k]["status"] for k in (1, 2, 3, 4)],
                         ["done", "failed", "failed", "failed"])
        self.assertIn('cif: will not write "ferrocene.cif": a symbolic link', rows[2]["message"])
        for k in (3, 4):
            self.assertIn("cannot create folder", rows[k]["message"])
            self.assertIn("File exists", rows[k]["message"])
        self.assertEqual(stdout, self.read("b", "summary.txt"))
        self.assertTrue(os.path.exists(self.path("b", "best", "ferrocene.cif")))
        self.assertFalse(os.path.islink(self.path("b", "run-0002", "pattern.svg")))
        self.assertIn("<svg", self.read("b", "run-0002", "pattern.svg"))
        page = self.read("b", "index.html")
        self.assertIn("run-0002/pattern.svg", page)
        self.assertNotIn(".tmp-", page)

    def test_a_result_write_failure_is_the_runs_alone(self):
        # A result file that cannot be created before the first random number: a fault of
        # where the runs write, which does not stop the batch as a script error does.
        self.script(replace=[("algorithm 1 3\n", "cif nothere/x.cif\nalgorithm 1 3\n")])
        p = self.start("b", 3, "--quiet")
        stdout, stderr = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 1)
        self.assertNotIn("the batch stopped", stderr)
        rows = self.rows("b")
        self.assertEqual(len(rows), 3)
        for row in rows.values():
            self.assertEqual(row["status"], "failed")
            self.assertEqual(row["message"],
                             'cif: cannot create file "nothere/x.cif": No such file or directory')
        self.assertEqual(stdout, self.read("b", "summary.txt"))

    def test_a_second_batch_into_one_folder_is_refused(self):
        os.mkdir(self.path("held"))
        held = os.open(self.path("held"), os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX)
            p = run(["--runs", "1", "--out", "held", "script.in"], self.dir)
        finally:
            os.close(held)
        self.assertEqual(p.returncode, 1)
        self.assertIn("folder 'held' is in use by another batch", p.stderr)
        self.assertEqual(os.listdir(self.path("held")), [])
        # Started together: one of the two runs and the other is refused, whole.
        for trial in range(4):
            out = f"pair{trial}"
            a, b = self.start(out, 2, "--quiet"), self.start(out, 2, "--quiet")
            results = [x.communicate(timeout=120) + (x.returncode,) for x in (a, b)]
            codes = sorted(r[2] for r in results)
            self.assertEqual(codes, [0, 1], results)
            winner = next(r for r in results if r[2] == 0)
            self.assertEqual(winner[0], self.read(out, "summary.txt"))
            self.assertEqual(len(self.rows(out)), 2)

    def test_the_script_is_read_once(self):
        self.script(self.SLOW)
        p = self.start("b", 3, "--jobs", "1", "--quiet")
        self.wait_for("b", "run-0001")
        self.script(self.SLOW, replace=[("cif ferrocene.cif", "cif changed.cif")])
        p.communicate(timeout=300)
        self.assertEqual(p.returncode, 0)
        for k in (1, 2, 3):
            self.assertIn("ferrocene.cif", os.listdir(self.path("b", f"run-{k:04d}")))
        self.assertFalse(any("changed" in n for _, _, names in os.walk(self.path("b"))
                             for n in names))
        # A script on a pipe runs every run.
        text = self.script()
        r, w = os.pipe()
        os.write(w, text.encode())
        os.close(w)
        p = subprocess.run([PROG, "--runs", "3", "--seed", "500", "--out", "piped", "--quiet",
                            f"/dev/fd/{r}"], cwd=self.dir, pass_fds=(r,), capture_output=True,
                           text=True, timeout=120)
        os.close(r)
        self.assertEqual(p.returncode, 0, p.stderr)
        rows = self.rows("piped")
        self.assertEqual(len(rows), 3)
        for row in rows.values():
            self.assertEqual(row["status"], "done")
            self.assertGreater(int(row["evaluations"]), 0)
        # What cannot be read is refused before anything runs.
        p = run(["--runs", "2", "--out", "x", "."], self.dir)
        self.assertEqual(p.returncode, 1)
        self.assertIn("cannot read script '.': Is a directory", p.stderr)
        self.assertFalse(os.path.exists(self.path("x")))

    def test_summary_files_written_when_standard_output_fails(self):
        def closed_stdout():
            os.close(1)

        r, w = os.pipe()
        os.close(r)
        for out, kw in (("broken", {"stdout": w}),
                        ("closed", {"stdout": None, "preexec_fn": closed_stdout})):
            with self.subTest(out):
                p = self.start(out, 3, "--quiet", **kw)
                _, stderr = p.communicate(timeout=120)
                self.assertEqual(p.returncode, 1, stderr)
                self.assertIn("could not write the summary on standard output", stderr)
                self.assertEqual(len(self.rows(out)), 3)
                for name in ("summary.txt", "index.html", "batch-s.svg", "best"):
                    self.assertTrue(os.path.exists(self.path(out, name)), name)
        os.close(w)

    def test_result_names_the_batch_writes_are_refused(self):
        self.script(replace=[("cif ferrocene.cif", "cif report.txt\ncif ./pattern.svg"),
                             ("fullprofpcr ferrocene.pcr", "fullprofpcr grid-12.svg\n"
                              "gsas anneal.svg\nmoldraw grid-x.svg\nschakal report.txt.cif\n"
                              "cif structure.svg")])
        p = run(["--runs", "2", "--out", "b", "script.in"], self.dir)
        self.assertEqual(p.returncode, 1)
        self.assertIn("result files must not take the names of the report and pictures",
                      p.stderr)
        refused = re.findall(r'^  line \d+: (\w+ "[^"]*")$', p.stderr, re.M)
        self.assertEqual(refused, ['cif "report.txt"', 'cif "./pattern.svg"',
                                   'fullprofpcr "grid-12.svg"', 'gsas "anneal.svg"',
                                   'cif "structure.svg"'])
        self.assertFalse(os.path.exists(self.path("b")))

    def test_a_stop_during_the_comparison_writes_what_is_known(self):
        # Many runs of a few evaluations each end in many structures, slow to compare.
        self.script("anneal 0.1 0.5 2 0.09")
        p = self.start("b", 600, stdout=subprocess.PIPE)
        for line in p.stderr:
            if line.startswith("comparing structures: 0/"):
                break
        p.send_signal(signal.SIGTERM)
        stdout, _ = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 143)
        self.assertEqual(stdout, self.read("b", "summary.txt"))
        self.assertRegex(stdout, r"The comparison was stopped after \d+ of the \d+ runs")
        self.assertEqual(len(self.rows("b")), 600)

    def test_a_huge_batch_allocates_as_its_runs_end(self):
        if b"__asan_init" in slurp(PROG, "rb"):
            self.skipTest("an address-space limit and the sanitizer's shadow memory exclude "
                          "each other")
        self.script(replace=[("lebailf ferrocene.hkl", "lebailf missing.hkl")])

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))

        p = self.start("b", 1000000, "--jobs", "2", "--quiet", preexec_fn=limited)
        _, stderr = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 1, stderr)
        self.assertIn("the batch stopped: run ", stderr)
        self.assertIn("Can't open FULLPROF Le Bail file", stderr)


class Groups(Workdir):
    def test_groups_agree_with_compare_py(self):
        p = run(["--runs", "8", "--seed", "100", "--out", "b", "--quiet", "script.in"], self.dir)
        self.assertEqual(p.returncode, 0, p.stderr)
        rows = self.rows("b")
        best = self.path("b", "best", "ferrocene.cif")
        compare = os.path.join(SRC, "tools/compare.py")
        groups = set()
        for k, r in rows.items():
            c = subprocess.run([sys.executable, compare,
                                self.path("b", f"run-{k:04d}", "ferrocene.cif"), best],
                               capture_output=True, text=True, check=True)
            theirs = float(re.search(r"structure: ([0-9.]+) Angstrom", c.stdout).group(1))
            ours = float(r["rms_to_best"])
            self.assertAlmostEqual(ours, theirs, delta=0.002, msg=f"run {k}")
            self.assertEqual(r["group"] == "1", ours <= 0.3)
            groups.add(r["group"])
        # This seed range finds the structure and one other minimum.
        self.assertGreater(len(groups), 1)
        n = sum(r["group"] == "1" for r in rows.values())
        self.assertIn(f"{n} of 8 runs found the best run's structure within 0.3 A.", p.stdout)



class Contacts(Workdir):
    """Two carbon atoms, placed as two molecules in a cubic P1 cell of 10 A, 3.0 A apart along a
    (their lattice copies 7 A and 10 A off): the summary, the CSV and the page show the contact;
    at 1.5 A, far below the sum of two carbons' radii (3.4 A), the run is flagged."""

    SCRIPT = ("title two carbons\nlebailf ferrocene.hkl 113\nlattice 10 10 10 90 90 90\n"
              "lambda 1.5406\nspacegroup P1\nsymt 1\nx y z\nmolecule 0 1\n"
              "6 C 0.0 0.0 0.0 1.0\nparams 1\n0 1\nstructure 2\ngetmol 0\n"
              "putmol 0 0 0 0 0 0\nputmol 0 0 0 1 0 0\nendstructure\nrandom\n"
              "enter_p {}\nend\n")

    def test_shortest_contact_and_impossible_runs_are_shown(self):
        for at, dist, flagged in (("0.3", "3.0000", "0"), ("0.15", "1.5000", "1")):
            with open(self.path("two.in"), "w") as f:
                f.write(self.SCRIPT.format(at))
            out = "c" + at
            p = run(["--runs", "2", "--seed", "1", "--out", out, "--quiet", "two.in"], self.dir)
            self.assertEqual(p.returncode, 0, p.stderr)
            for r in self.rows(out).values():
                self.assertEqual(r["shortest_contact"], dist)
                self.assertEqual(r["impossible"], flagged)
                self.assertAlmostEqual(float(r["contact_ratio"]), float(dist) / 3.4, places=3)
            mark = "!" if flagged == "1" else " "
            self.assertIn(f"{float(dist):5.2f} A{mark}", p.stdout)
            page = self.read(out, "index.html")
            self.assertIn(f"{float(dist):.2f} &#197;", page)
            if flagged == "1":
                self.assertIn(": 2 runs: 1 2.", p.stdout)
                self.assertIn("impossible", page)
            else:
                self.assertIn("(no run).", p.stdout)
                self.assertNotIn("<b>impossible</b>", page)


if __name__ == "__main__":
    PROG, SRC = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=1)
