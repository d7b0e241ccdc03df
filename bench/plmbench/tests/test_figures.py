"""What bench/compare reads of the programs it runs: /usr/bin/time -v's report, whether a
plm-order offers --threads, and how its own figures combine into the curves of the plot."""

import os
import shutil
import stat
import tempfile
import unittest

from support import fixture_path, load

from plmbench import figures, measure


class TimeV(unittest.TestCase):
    def test_a_real_report(self):
        # fixtures/time-v.txt: /usr/bin/time -v sleep 1.25.
        with open(fixture_path("time-v.txt")) as f:
            peak_kb, seconds = measure.parse_time_v(f.read())
        self.assertGreater(peak_kb, 0)
        self.assertAlmostEqual(seconds, 1.25, delta=0.2)

    def test_wall_clock_forms(self):
        for text, seconds in (("0:22.61", 22.61), ("1:02.50", 62.5), ("1:00:03", 3603.0)):
            with self.subTest(text=text):
                report = ("\tElapsed (wall clock) time (h:mm:ss or m:ss): %s\n"
                          "\tMaximum resident set size (kbytes): 4321\n" % text)
                self.assertEqual(measure.parse_time_v(report), (4321, seconds))
        self.assertEqual(measure.parse_time_v("nothing"), (None, None))


class ThreadsOption(unittest.TestCase):
    def program(self, help_text):
        handle, path = tempfile.mkstemp(prefix="fake-plm-order-")
        with os.fdopen(handle, "w") as f:
            f.write("#!/bin/sh\ncat <<'END'\n%s\nEND\n" % help_text)
        os.chmod(path, stat.S_IRWXU)
        self.addCleanup(os.unlink, path)
        return path

    def test_detected_from_the_help(self):
        cases = [
            ("  --quiet       no notes\n  --threads N   read with N threads", True),
            ("  --threads=N   read with N threads", True),
            ("  --quiet       no notes\n  --help", False),
            ("  --threadsafe  a word that starts like it", False),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(figures.accepts_threads(self.program(text)), expected)


class Reader(unittest.TestCase):
    """The reader's runs against a stand-in plm-order that exits 2 when the file's last line
    is the bad statement, as plm-order does after reading the rest: which runs are made, and
    their rows."""

    def stand_in(self, threads):
        handle, path = tempfile.mkstemp(prefix="fake-plm-order-")
        with os.fdopen(handle, "w") as f:
            f.write("#!/bin/sh\n[ \"$1\" = --help ] && { echo '%s'; exit 0; }\n"
                    "for last; do :; done\n"
                    "tail -n 1 \"$last\" | grep -q '^bad-statement' && exit 2\nexit 0\n"
                    % ("  --threads N  read with N threads" if threads else "  --quiet"))
        os.chmod(path, stat.S_IRWXU)
        self.addCleanup(os.unlink, path)
        return path

    def measure(self, threads):
        directory = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, directory)
        structure = os.path.join(directory, "random.plm")
        with open(structure, "w") as f:
            f.write("rel r1 ParameterAggregation a b\norder a b\n")
        self.addCleanup(os.unlink, structure)
        plan = figures.Plan(2000000, 0, 0, [], 1)
        reader = figures._measure_reader(self.stand_in(threads), structure, 1.0, plan)
        self.assertEqual(os.listdir(directory), ["random.plm"])  # the read-only copy is gone
        self.assertEqual(reader["bytes"], os.path.getsize(structure) +
                         len("\nbad-statement-at-the-end\n"))
        return reader

    def test_with_threads_one_and_every_core(self):
        reader = self.measure(threads=True)
        self.assertTrue(reader["threads_option"])
        self.assertEqual([row["threads"] for row in reader["rows"]], ["1", "default"])
        text = figures.reader_text(reader)
        self.assertIn("| --threads 1 |", text)
        self.assertIn("| default (%d CPUs available) |" % reader["rows"][1]["cpus"], text)
        self.assertNotIn("skipped", text)

    def test_without_threads_the_default_run_and_a_skipped_row(self):
        reader = self.measure(threads=False)
        self.assertEqual([row["threads"] for row in reader["rows"]], ["single"])
        self.assertIn("skipped: plm-order has no --threads", figures.reader_text(reader))


def saved_runs():
    """{command: stderr} of fixtures/times-notes.txt, real runs of plm-order --times."""
    runs, command = {}, None
    with open(fixture_path("times-notes.txt")) as f:
        for line in f:
            if line.startswith("## "):
                command = line[3:].strip()
                runs[command] = ""
            elif command:
                runs[command] += line
    return runs


class Times(unittest.TestCase):
    """The note of plm-order --times, as saved from real runs: its figures, the run of median
    total, and the runs bench/compare makes to get them."""

    def test_saved_notes(self):
        runs = saved_runs()
        # (command, read threads, computations, peak MB, order s, total s): read off the lines.
        cases = [
            ("--threads 3 random-400000.pairs --pairs", 3, 1, 171, 0.56, 1.02),
            ("--break-cycles examples/seat-post-cycle.plm", 3, 2, 4, 0.0, 0.0),
            ("-q --threads 1 examples/library-cycle.plm", 1, 1, 4, 0.0, 0.0),
            ("--threads 2 bad.plm", 2, 1, 4, 0.0, 0.0),
        ]
        self.assertEqual(len(runs), len(cases))
        for command, threads, computations, peak, order, total in cases:
            with self.subTest(command=command):
                parsed = figures.parse_times(runs["plm-order --times " + command])
                self.assertIsNotNone(parsed)
                self.assertEqual((parsed["read_threads"], parsed["computations"],
                                  parsed["peak_mb"], parsed["order"], parsed["total"]),
                                 (threads, computations, peak, order, total))
                self.assertLessEqual(sum(parsed[stage] for stage in figures.STAGES),
                                     parsed["total"] + 0.035)
        big = figures.parse_times(runs["plm-order --times --threads 3 random-400000.pairs "
                                       "--pairs"])
        self.assertEqual([big[stage] for stage in figures.STAGES],
                         [0.35, 0.01, 0.09, 0.56, 0.0, 0.02])

    def test_a_note_that_lacks_a_figure_is_none(self):
        note = saved_runs()["plm-order --times --break-cycles examples/seat-post-cycle.plm"]
        self.assertIsNotNone(figures.parse_times(note))
        for cut in ("analyse 0.00 s, ", "; peak 4 MB", "; total 0.00 s"):
            with self.subTest(cut=cut):
                self.assertIn(cut, note)
                self.assertIsNone(figures.parse_times(note.replace(cut, "")))
        self.assertIsNone(figures.parse_times("plm-order: note: 1 listed entity is in no "
                                              "aggregation relation: placed first\n"))
        # Of two notes (two runs' stderr together), the last.
        line = saved_runs()["plm-order --times --threads 3 random-400000.pairs --pairs"]
        self.assertEqual(figures.parse_times(note + line)["peak_mb"], 171)

    def test_median_run_is_one_whole_run(self):
        runs = [{"total": t, "read": r} for t, r in ((3.0, 1.0), (1.0, 0.9), (2.0, 0.1))]
        self.assertEqual(figures.median_run(runs), {"total": 2.0, "read": 0.1})
        self.assertEqual(figures.median_run(runs + [{"total": 0.5, "read": 0.2}])["total"], 1.0)
        self.assertEqual(figures.median_run(runs[:1]), runs[0])

    def stand_in(self, totals):
        """A plm-order that, run after run, writes the saved note of the pairs run with the
        next of `totals` as its total, and with --help lists --times."""
        note = saved_runs()["plm-order --times --threads 3 random-400000.pairs --pairs"].strip()
        directory = tempfile.mkdtemp()
        counter = os.path.join(directory, "count")
        with open(counter, "w") as f:
            f.write("0")
        path = os.path.join(directory, "plm-order")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n[ \"$1\" = --help ] && { echo '  --times  the stages'; exit 0; }\n"
                    "[ \"$1\" = --times ] || exit 9\n"
                    "n=$(cat %s); echo $((n + 1)) > %s\n"
                    "case $n in\n%s\nesac\nexit 1\n"
                    % (counter, counter, "\n".join(
                        "%d) echo '%s' >&2;;" % (k, note.replace("total 1.02", "total %.2f" % t))
                        for k, t in enumerate(totals))))
        os.chmod(path, stat.S_IRWXU)
        self.addCleanup(shutil.rmtree, directory)
        return path

    def test_measured_stages_come_from_the_run_of_median_total(self):
        program = self.stand_in([1.50, 0.90, 1.20])
        self.assertTrue(figures.accepts_option(program, "times"))
        self.assertFalse(figures.accepts_option(program, "tim"))
        measured = figures.measure_stages(program, ["file.plm"], 3, allowed=(1,))
        self.assertEqual(measured["totals"], [1.50, 0.90, 1.20])
        self.assertEqual(measured["stages"]["total"], 1.20)
        self.assertEqual(measured["stages"]["read_threads"], 3)
        self.assertEqual(measured["how"], "the run of median total of 3")
        # A run whose note is missing (the stand-in's fourth) leaves the stages unmeasured.
        self.assertIsNone(figures.measure_stages(program, ["file.plm"], 1, allowed=(1,)))


    def test_the_large_run_gives_the_stages_of_its_own_run(self):
        if not shutil.which("/usr/bin/time"):
            self.skipTest("/usr/bin/time is not installed")
        note = saved_runs()["plm-order --times --threads 3 random-400000.pairs --pairs"]
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)

        def script(name, text):
            path = os.path.join(directory, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + text)
            os.chmod(path, stat.S_IRWXU)
            return path

        programs = {
            # Writes the structure file and the pairs, and says how many entities, as
            # morplmre-bench-structure does.
            "structure": script("structure",
                                ': > "$3"; : > "$4"; echo "relations $2 entities 7"\n'),
            # Writes the saved note when asked for it, and always one line of order.
            "plm_order": script("plm-order", '[ "$1" = --times ] && printf "%%s" "%s" >&2\n'
                                             'echo e1\n' % note.replace('"', '\\"')),
        }
        tsort = script("tsort", "echo e1\n")
        plan = figures.Plan(0, 0, 1000, [], 1)
        large = figures._measure_large(programs, tsort, plan, directory, times=True)
        self.assertEqual(large["stages"]["stages"], figures.parse_times(note))
        self.assertEqual(large["stages"]["how"], "the run of the row above")
        self.assertEqual(large["entities"], 7)
        self.assertNotIn("stages", figures._measure_large(programs, tsort, plan, directory))

        # Pinned, and once more on every core: the stand-in's note gives as many read threads
        # as the CPUs it may run on, as plm-order's default does.
        programs["plm_order"] = script(
            "plm-order-nproc", '[ "$1" = --times ] && printf "%%s" "%s" >&2\necho e1\n'
            % note.replace('"', '\\"').replace("(3 threads)", "($(nproc) threads)"))
        cpus = len(os.sched_getaffinity(0))
        pinned = figures.Plan(0, 0, 1000, [], 1, pin=min(os.sched_getaffinity(0)))
        large = figures._measure_large(programs, tsort, pinned, directory, True, all_cores=True)
        self.assertEqual(large["stages"]["stages"]["read_threads"], 1)
        self.assertEqual(large["every_core"]["cpus"], cpus)
        self.assertEqual(large["every_core"]["stages"]["stages"]["read_threads"], cpus)
        # So at 2x10^6, beside the pinned runs.
        every = figures._measure_every_core(programs["plm_order"], "file.plm", pinned, (0,), True)
        self.assertEqual((every["cpus"], every["stages"]["stages"]["read_threads"]), (cpus, cpus))

    def test_every_core_only_beside_pinned_runs_of_a_plm_order_with_threads(self):
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        for help_text, pin, expected in (("--threads N", 3, True), ("--threads N", None, False),
                                         ("--quiet", 3, False)):
            with self.subTest(help_text=help_text, pin=pin):
                path = os.path.join(directory, "plm-order")
                with open(path, "w") as f:
                    f.write("#!/bin/sh\necho '  %s  text'\n" % help_text)
                os.chmod(path, stat.S_IRWXU)
                self.assertEqual(figures.every_core(path, figures.Plan(0, 0, 0, [], 1, pin)),
                                 expected)


class Curves(unittest.TestCase):
    def test_every_size_of_both_tools(self):
        plm = {
            "scaling": {"points": [{"relations": 1000, "plm_s": 0.01, "tsort_s": 0.02}],
                        "how": "t"},
            "tsort": {"random": {"relations": 2000000, "plm_s": 3.0, "tsort_s": 9.0}},
            "large": {"relations": 10000000, "plm_s": 20.0, "tsort_s": 60.0},
        }
        self.assertEqual(figures.plm_order_curves(plm), {
            "plm-order": [(1000, 0.01), (2000000, 3.0), (10000000, 20.0)],
            "tsort": [(1000, 0.02), (2000000, 9.0), (10000000, 60.0)]})

    def test_reader_and_memory_of_a_saved_run(self):
        saved = load("compare-quick.json")["plmbench"]
        reader = saved["plm_order"]["reader"]
        self.assertAlmostEqual(figures.reader_mb_per_s(reader, "single"),
                               reader["bytes"] / reader["rows"][0]["s"] / 1e6)
        self.assertIsNone(figures.reader_mb_per_s(reader, "default"))
        run = saved["memory"]["runs"][0]
        self.assertAlmostEqual(figures.memory_bytes_per_relation(saved["memory"]),
                               run["time_peak_kb"] * 1024 / int(run["relations"]))


if __name__ == "__main__":
    unittest.main()
