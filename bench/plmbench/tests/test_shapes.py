"""bench/shapes.txt: the list the suite, compare and smoke read, and its parser."""

import unittest

from support import load

from plmbench import gbench, shapes


class TheList(unittest.TestCase):
    def test_the_suite_runs_what_the_list_says(self):
        """suite-every-size.json is a run of the whole suite: its runs are exactly the list's
        shapes at the list's sizes (regenerate the fixture when the list changes)."""
        listed = set()
        for shape in shapes.read_shapes():
            for n in shape.sizes:
                if shape.family == "graph":
                    listed |= {"%s/%s/%d" % (family, shape.name, n)
                               for _, family in gbench.FAMILIES}
                else:
                    listed.add("BM_PlmOrderFile/%s/%d" % (shape.name, n))
        ran = {e["run_name"] for e in load("suite-every-size.json")["benchmarks"]}
        self.assertEqual(ran, listed)

    def test_helpers(self):
        listed = shapes.read_shapes()
        self.assertEqual(shapes.names(listed, "graph")[0], "chain")
        self.assertEqual(shapes.sizes_of(listed, "file", "hubcycles")[-1], 260000)
        self.assertEqual(shapes.sizes_of(listed, "file", "nonesuch"), [])
        self.assertEqual(shapes.all_sizes(listed),
                         [1000, 3000, 10000, 30000, 100000, 260000, 1000000])
        self.assertEqual({s.name for s in listed if s.must_order}, {"random", "flood"})


class Parser(unittest.TestCase):
    def test_a_good_text(self):
        text = "# comment\n\ngraph a - 1 2 3\nfile  b  ordered 10\nfile c either 5 7\n"
        self.assertEqual(shapes.parse_shapes(text), [
            shapes.Shape("graph", "a", False, [1, 2, 3]),
            shapes.Shape("file", "b", True, [10]),
            shapes.Shape("file", "c", False, [5, 7])])

    def test_bad_lines_are_refused_with_their_line(self):
        cases = [
            ("graph a -", "expected FAMILY"),
            ("tree a - 1", "unknown family"),
            ("graph A - 1", "bad shape name"),
            ("file a maybe 1", "EXIT"),
            ("graph a - 1 x", "positive numbers"),
            ("graph a - 0", "positive numbers"),
            ("graph a - 10 10", "not ascending"),
            ("graph a - 10 5", "not ascending"),
            ("graph a - 1\ngraph a - 2", "listed twice"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(shapes.ShapesError, message):
                    shapes.parse_shapes("# first\n" + text, "list")
        with self.assertRaisesRegex(shapes.ShapesError, "^list:2: "):
            shapes.parse_shapes("# first\ngraph a -", "list")
        # The same name in both families is two shapes.
        self.assertEqual(len(shapes.parse_shapes("graph a - 1\nfile a ordered 1")), 2)


if __name__ == "__main__":
    unittest.main()
