"""What bench/compare reads of the programs it runs: /usr/bin/time -v's report, whether a
plm-order offers --threads, and how its own figures combine into the curves of the plot."""

import os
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
