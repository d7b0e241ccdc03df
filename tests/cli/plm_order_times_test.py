#!/usr/bin/env python3
"""Command-line tests of plm-order --times: the one note at the end of a run with each stage's
wall time, the whole and the peak memory, on every way a run can end, and that it changes
nothing else a user sees.

Run by CTest, one test class per CTest test:  plm_order_times_test.py CLASS
The environment is that of plm_order_test.py.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plm_order_test import PLM_ORDER, TempDirCase, example, lines, run  # noqa: E402

STAGES = ["read", "prepare", "fill", "order", "analyse", "write"]
PREFIX = "plm-order: note: times: "
# The whole note: each stage with two decimals (read with its threads, order with its count of
# computations when there were more than one), the total, the peak.
NOTE = re.compile(
    r"plm-order: note: times: "
    r"read (?P<read>\d+\.\d\d) s \((?P<threads>\d+) threads?\), "
    r"prepare (?P<prepare>\d+\.\d\d) s, "
    r"fill (?P<fill>\d+\.\d\d) s, "
    r"order (?P<order>\d+\.\d\d) s(?: \((?P<computations>\d+) computations\))?, "
    r"analyse (?P<analyse>\d+\.\d\d) s, "
    r"write (?P<write>\d+\.\d\d) s; "
    r"total (?P<total>\d+\.\d\d) s; "
    r"peak (?P<peak>\d+) MB")
# Each stage's figure is rounded to 0.005 s, and so is the total.
ROUNDING = 0.005 * (len(STAGES) + 1)

PAIRS = "Bicycle Frame Bicycle Wheel\nFrame Fork Wheel Rim\nRim Spoke\n"
BAD_LINE = "type Part entity\nrel r1 Missing a b\n"


def times_notes(stderr):
    return [line for line in lines(stderr) if line.startswith(PREFIX)]


def without_note(stderr):
    return [line for line in lines(stderr) if not line.startswith(PREFIX)]


class Note(TempDirCase):
    """The note on every way a run ends: once, last, the stages in order, figures that parse
    and add up to the total."""

    def cases(self):
        # (what, arguments, exit status, computations or None for one, read threads or None)
        pairs = self.write(PAIRS, "parts.pairs")
        return [
            ("ordered", [example("bicycle.plm")], 0, None, None),
            ("quiet", ["-q", example("bicycle.plm")], 0, None, None),
            ("migration", ["--migration", example("bicycle-migration.plm")], 0, None, None),
            ("failed", [example("seat-post-cycle.plm")], 1, None, None),
            ("explained", ["--explain", "--json", example("seat-post-cycle.plm")], 1, None, None),
            ("broken", ["--break-cycles", example("seat-post-cycle.plm")], 1, 2, None),
            ("kept cycle", ["--break-cycles", "--keep", "a3", "--keep", "a4",
                            example("seat-post-cycle.plm")], 1, None, None),
            ("pairs", ["--pairs", "--threads", "3", pairs], 0, None, 3),
            ("one thread", ["--threads", "1", example("library-cycle.plm")], 1, None, 1),
            ("bad line", ["--threads", "2", self.write(BAD_LINE)], 2, None, 2),
            ("missing file", [os.path.join(self.dir, "absent.plm")], 2, None, None),
        ]

    def test_once_last_and_whole(self):
        for what, args, status, computations, threads in self.cases():
            with self.subTest(what):
                code, _, err = run(["--times", *args])
                self.assertEqual(code, status, err)
                notes = times_notes(err)
                self.assertEqual(len(notes), 1, err)
                # After every other message of the run, the summary of a failure included.
                self.assertEqual(lines(err)[-1], notes[0])
                self.assertEqual(re.findall(r"(\w+) \d+\.\d\d s", notes[0]),
                                 STAGES + ["total"], notes[0])
                match = NOTE.fullmatch(notes[0])
                self.assertIsNotNone(match, notes[0])
                figures = {stage: float(match.group(stage)) for stage in STAGES}
                total = float(match.group("total"))
                self.assertLessEqual(sum(figures.values()), total + ROUNDING, notes[0])
                self.assertGreater(int(match.group("peak")), 0)
                self.assertEqual(match.group("computations"),
                                 None if computations is None else str(computations))
                if threads is not None:
                    self.assertEqual(int(match.group("threads")), threads)

    def test_none_without_the_option_nor_without_a_run(self):
        cases = [
            ["--break-cycles", example("seat-post-cycle.plm")],
            ["--times", "--help"],
            ["--times", "--version"],
            ["--times", "--no-such-option", example("bicycle.plm")],
        ]
        for args in cases:
            with self.subTest(args=args):
                _, _, err = run(args)
                self.assertEqual(times_notes(err), [], err)

    def test_standard_input_and_abbreviation(self):
        with open(example("bicycle.plm"), "rb") as f:
            text = f.read()
        code, out, err = run(["--tim", "-"], stdin=text)
        self.assertEqual(code, 0, err)
        self.assertTrue(out)
        self.assertEqual(len(times_notes(err)), 1, err)


class NothingElse(TempDirCase):
    """With and without --times: the same exit status, stdout, output files and other
    messages, byte for byte."""

    def outputs(self, args):
        """(status, stdout, stderr without the note, {file: bytes}) of one run; FILE:x in
        `args` names an output file x of the temporary folder, read after the run and
        removed."""
        paths = {}
        words = []
        for arg in args:
            if arg.startswith("FILE:"):
                paths[arg[5:]] = os.path.join(self.dir, arg[5:])
                words.append(paths[arg[5:]])
            else:
                words.append(arg)
        code, out, err = run(words)
        files = {}
        for name, path in paths.items():
            with open(path, "rb") as f:
                files[name] = f.read()
            os.unlink(path)
        return code, out, without_note(err), files

    def test_byte_identical(self):
        cases = [
            [example("bicycle.plm")],
            ["--levels", "--dot", "FILE:graph.dot", example("bicycle.plm")],
            ["--json", "--explain=all", example("seat-post-cycle.plm")],
            ["--break-cycles", "--explain", "--dot-problems", "FILE:problems.dot",
             example("seat-post-cycle.plm")],
            ["--break-cycles", "--json", "--trace-file", "FILE:trace.txt",
             example("library-cycle.plm")],
            ["--pairs", self.write(PAIRS, "parts.pairs")],
            ["--strict", "--dot", "-", example("seat-post-cycle.plm")],
            [self.write(BAD_LINE)],
        ]
        for args in cases:
            with self.subTest(args=args):
                plain = self.outputs(args)
                timed = self.outputs(["--times", *args])
                self.assertEqual(timed, plain)

    def test_the_report_page_differs_only_in_the_command_it_shows(self):
        # The page records the command line as given; the rest of it is the same.
        args = ["--break-cycles", "--report", "FILE:page.html", example("seat-post-cycle.plm")]
        code, out, err, files = self.outputs(args)
        timed = self.outputs(["--times", *args])
        page = files["page.html"].decode("utf-8")
        shown = '"arguments": ["--break-cycles"'
        self.assertIn(shown, page)
        page = page.replace(shown, '"arguments": ["--times", "--break-cycles"')
        self.assertEqual(timed, (code, out, err, {"page.html": page.encode()}))


if __name__ == "__main__":
    unittest.main()
