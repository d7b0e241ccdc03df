#!/usr/bin/env python3
"""Command-line tests of plm-order: the built binary run on small structure files.

Run by CTest, one test class per CTest test:  plm_order_test.py CLASS
The environment names the binary (PLM_ORDER), the examples folder (PLM_ORDER_EXAMPLES) and
the project version (PLM_ORDER_VERSION).
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

PLM_ORDER = os.environ.get("PLM_ORDER", "plm-order")
EXAMPLES = os.environ.get("PLM_ORDER_EXAMPLES", "examples")
VERSION = os.environ.get("PLM_ORDER_VERSION", "")

AGGREGATION_TYPES = {"Proposed Activities", "Realized Activities", "ParameterAggregation"}
FAILED = -2147467259  # 0x80004005 as the signed result code

BICYCLE_ORDER = [
    "Bicycle", "Frame", "Front Wheel", "Rear Wheel", "Drivetrain", "Fork", "Frame Size", "Rim",
    "Spoke 2mm", "Cassette", "Chain"]
MIGRATION_ORDER = [
    "Bicycle", "Front Wheel", "Rear Wheel", "Drivetrain", "Cassette", "Chain", "Frame", "Fork",
    "Frame Size", "Rim", "Spoke 2mm"]
MIGRATION_FILE_DEFAULT_ORDER = [
    "Bicycle", "Front Wheel", "Rim", "Spoke 2mm", "Rear Wheel", "Drivetrain", "Cassette", "Chain",
    "Frame", "Fork", "Frame Size"]
# The default run warns about each rel line of the file that repeats an ID with other ends.
MIGRATION_FILE_DEFAULT_WARNINGS = [
    f"plm-order: {{path}}:{line}: warning: relation \"{relation}\" repeats line {first} with other "
    f"ends ({here} here, {there} there); the default run uses the first line's ends, --migration "
    "each line's"
    for line, relation, first, here, there in [
        (13, "structure", 12, "Bicycle -> Front Wheel", "Bicycle -> Frame"),
        (14, "structure", 12, "Bicycle -> Rear Wheel", "Bicycle -> Frame"),
        (15, "structure", 12, "Bicycle -> Drivetrain", "Bicycle -> Frame"),
        (18, "uses-rim", 17, "Rear Wheel -> Rim", "Front Wheel -> Rim"),
        (20, "uses-spoke", 19, "Rear Wheel -> Spoke 2mm", "Front Wheel -> Spoke 2mm"),
        (22, "uses-cassette", 21, "Drivetrain -> Cassette", "Rear Wheel -> Cassette")]]
# A summary first: the counts, the groups that block the most, each with the relations whose
# setting aside breaks it; then a line per entity.
SEAT_POST_EXPLAIN = [
    "summary: 2 of 7 entities to order placed; 5 not placed, 3 of them on or behind a cycle",
    "cycle groups: 1, those that block the most first",
    "group 1: 2 entities: Seat Post, Clamp; cycle: Seat Post -> Clamp -> Seat Post; 1 entity "
    "waits behind it; breaking it alone would place 3",
    "  set aside to break it: line 12: a4: Clamp aggregates Seat Post",
    "Seat Post: not placed: it lies on a cycle: Seat Post -> Clamp -> Seat Post (group 1)",
    "Clamp: not placed: it lies on a cycle: Clamp -> Seat Post -> Clamp (group 1)",
    "Bolt: not placed: it waits behind cycle group 1: Bolt <- Clamp",
    "Front Wheel: not placed: it waits for Wheel Set, which nothing offered because it is not "
    "in the list to order: Front Wheel <- Wheel Set",
    "Hub: not placed: it waits for Wheel Set, which nothing offered because it is not in the "
    "list to order: Hub <- Front Wheel <- Wheel Set",
]
SEAT_POST_SUMMARY = "plm-order: ordering failed (result 0x80004005): 2 of 7 entities to order placed"
# The failure line points to both ways on, less the one already taken.
BREAK_HINT = "--break-cycles orders past cycles, naming the relations it sets aside"


def example(name):
    return os.path.join(EXAMPLES, name)


def run(args, stdin=None, cwd=None):
    """Runs plm-order without any trace channel switched on by the environment."""
    env = dict(os.environ)
    env.pop("MOR_TRACE", None)
    done = subprocess.run([PLM_ORDER, *args], input=stdin, capture_output=True, env=env,
                          cwd=cwd, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace"), \
        done.stderr.decode("utf-8", "replace")


def lines(text):
    return text.splitlines()


def aggregation_edges(path, migration):
    """The (aggregating, aggregated) pairs the library links for a file: each line's own ends
    with --migration, else the ends of a relation's first line, once per line."""
    first_ends = {}
    edges = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            tokens = shlex.split(line, comments=True)
            if len(tokens) != 5 or tokens[0] != "rel" or tokens[2] not in AGGREGATION_TYPES:
                continue
            ends = (tokens[3], tokens[4])
            first_ends.setdefault(tokens[1], ends)
            edges.append(ends if migration else first_ends[tokens[1]])
    return edges


class TempDirCase(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def write(self, text, name="structure.plm"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)
        return path


class Examples(unittest.TestCase):
    def test_orders_and_statuses(self):
        cases = [
            ("bicycle.plm", [], BICYCLE_ORDER, 0, []),
            ("bicycle-migration.plm", ["--migration"], MIGRATION_ORDER, 0, []),
            ("bicycle-migration.plm", [], MIGRATION_FILE_DEFAULT_ORDER, 0,
             [w.format(path=example("bicycle-migration.plm"))
              for w in MIGRATION_FILE_DEFAULT_WARNINGS]),
            ("seat-post-cycle.plm", [], ["Bicycle", "Frame"], 1,
             [SEAT_POST_SUMMARY + f" (--explain tells why; {BREAK_HINT})"]),
            ("seat-post-cycle.plm", ["--explain"], ["Bicycle", "Frame"], 1,
             SEAT_POST_EXPLAIN + [SEAT_POST_SUMMARY + f" ({BREAK_HINT})"]),
        ]
        for name, options, order, status, stderr in cases:
            with self.subTest(example=name, options=options):
                code, out, err = run(options + [example(name)])
                self.assertEqual(code, status)
                self.assertEqual(lines(out), order)
                self.assertEqual(lines(err), stderr)

    def test_clean_orders_respect_every_aggregation(self):
        for name, options in [("bicycle.plm", []), ("bicycle-migration.plm", ["--migration"])]:
            with self.subTest(example=name):
                code, out, _ = run(options + [example(name)])
                self.assertEqual(code, 0)
                position = {entity: k for k, entity in enumerate(lines(out))}
                edges = aggregation_edges(example(name), migration=bool(options))
                self.assertTrue(edges)
                for aggregating, aggregated in edges:
                    self.assertLess(position[aggregating], position[aggregated],
                                    f"{aggregating} must come before {aggregated}")


class Migration(TempDirCase):
    def test_migration_against_default_on_the_same_file(self):
        # A relation ID on two lines: the default links the ends of its first line twice, so
        # c and d have no node and, given to the library as written, the first pass stops at
        # d; the migration links each line's own ends.
        shared_id = self.write(
            'rel link "Proposed Activities" a b\n'
            'rel link "Proposed Activities" c d\n'
            "order d c b a\n", "shared-id.plm")
        cases = [
            (shared_id, ["--strict"], 1, []),
            (shared_id, ["--migration"], 0, ["c", "a", "d", "b"]),
            (example("bicycle-migration.plm"), [], 0, MIGRATION_FILE_DEFAULT_ORDER),
            (example("bicycle-migration.plm"), ["--migration"], 0, MIGRATION_ORDER),
        ]
        for path, options, status, order in cases:
            with self.subTest(file=os.path.basename(path), options=options):
                code, out, _ = run(options + [path])
                self.assertEqual(code, status)
                self.assertEqual(lines(out), order)

    def test_default_misses_links_that_only_later_lines_carry(self):
        _, out, _ = run([example("bicycle-migration.plm")])
        order = lines(out)
        self.assertLess(order.index("Rim"), order.index("Rear Wheel"))
        self.assertIn(("Rear Wheel", "Rim"),
                      aggregation_edges(example("bicycle-migration.plm"), migration=True))
        self.assertNotIn(("Rear Wheel", "Rim"),
                         aggregation_edges(example("bicycle-migration.plm"), migration=False))


class BadLines(TempDirCase):
    PREAMBLE = '# a good start\n\nrel ok "Proposed Activities" x y\n'  # the bad line is line 4

    def test_each_kind_of_bad_line_names_its_line(self):
        cases = [
            # (lines after the preamble, number of the bad line, what its message says)
            ("relation r T a b", 4, 'unknown statement "relation": expected type, rel or order'),
            ('rel r "Proposed Activities" a', 4, "rel needs 4 names"),
            ('rel r "Proposed Activities" a b c', 4, "rel needs 4 names"),
            ("order", 4, "order needs at least one entity"),
            ("type T", 4, "type needs a name and a kind"),
            ("type T relation", 4, "a relation type needs a nature"),
            ("type T relation 4 5", 4, "too many tokens"),
            ("type T entity 3", 4, "too many tokens"),
            ("type T thing", 4, 'unknown kind "thing" of type "T"'),
            ("type T relation four", 4, 'the nature "four" of type "T" is not an integer'),
            ("type T relation 4.0", 4, 'the nature "4.0" of type "T" is not an integer'),
            ("type T relation 99999999999", 4,
             'the nature "99999999999" of type "T" is out of range'),
            ("rel r Nope a b", 4, 'unknown type "Nope"'),
            ("rel r Later a b\ntype Later relation 4", 4, 'unknown type "Later"'),
            ('order "a b', 4, "unterminated quote"),
            ('order "a b\\"', 4, "unterminated quote"),
            ('order "a\\nb"', 4, "unknown escape \\n in quotes"),
            ('order "a"b', 4, "a closing quote must end its token"),
            ('order a"b"', 4, "a double quote inside a token"),
            ('order ""', 4, "empty name"),
            ("order a\0b", 4, "NUL byte"),
            ('type "Proposed Activities" relation 3', 4,
             '"Proposed Activities" is an aggregation type, a relation type of nature 4; it '
             "cannot be declared as relation 3"),
            ("type ParameterAggregation entity", 4, "cannot be declared as entity"),
            ('type "Realized Activities" relation 4 extra', 4, "too many tokens"),
            ("type T relation 2\ntype T entity", 5,
             'type "T" was declared on line 4 as relation 2; it cannot be declared again as '
             "entity"),
            ("order ok", 4, '"ok" is used as an entity here but as a relation on line 3'),
            ('rel x "Proposed Activities" a b', 4,
             '"x" is used as a relation here but as an entity on line 3'),
            ('rel r "Proposed Activities" r b', 4,
             '"r" is used as an entity here but as a relation on line 4'),
            ('rel ok "Realized Activities" x y', 4,
             'relation "ok" has type "Realized Activities" here but type "Proposed Activities" '
             "on line 3"),
        ]
        for bad, number, message in cases:
            with self.subTest(line=bad):
                path = self.write(self.PREAMBLE + bad + "\norder x y\n")
                code, out, err = run([path])
                self.assertEqual((code, out), (2, ""))
                self.assertEqual(len(lines(err)), 1, err)
                self.assertTrue(err.startswith(f"plm-order: {path}:{number}: "), err)
                self.assertIn(message, err)

    def test_the_first_bad_line_is_reported(self):
        path = self.write("order a\nbogus\nrel r Nope a b\n")
        self.assertEqual(run([path])[2], f'plm-order: {path}:2: unknown statement "bogus": expected type, '
                                         "rel or order\n")

    def test_bad_line_past_the_first_read_block(self):
        good = "".join(f'rel r{i} "Proposed Activities" e{i} e{i + 1}\n' for i in range(40000))
        path = self.write(good + 'order "e0\n')
        code, out, err = run([path])
        self.assertEqual((code, out), (2, ""))
        self.assertEqual(err, f"plm-order: {path}:40001: unterminated quote\n")

    def test_redeclarations_that_change_nothing_are_accepted(self):
        path = self.write('type "Proposed Activities" relation 4\n'
                          "type Part entity\ntype Part entity\n"
                          'rel r "Proposed Activities" a b\norder b a\n')
        self.assertEqual(run([path])[:2], (0, "a\nb\n"))


class Syntax(TempDirCase):
    def test_quotes_escapes_comments_and_line_ends(self):
        text = ('# a comment line\n'
                '\t \n'
                'rel "r 1" "Proposed Activities" "Top \\"A\\"" "back\\\\slash"  # trailing\r\n'
                'rel r2\t"Realized Activities"  "back\\\\slash"   "hash # inside"\r\n'
                'order "hash # inside" "back\\\\slash"#comment right after a token\n'
                'order "Top \\"A\\""')
        path = self.write(text)
        code, out, err = run([path])
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(lines(out), ['Top "A"', "back\\slash", "hash # inside"])

    def test_standard_input(self):
        text = 'rel r "Proposed Activities" a b\norder b a\n'
        self.assertEqual(run(["-"], stdin=text.encode())[:2], (0, "a\nb\n"))
        code, _, err = run(["-"], stdin=b"nonsense\n")
        self.assertEqual((code, err), (2, 'plm-order: <stdin>:1: unknown statement "nonsense": expected '
                                          "type, rel or order\n"))

    def test_long_lines_across_read_blocks(self):
        # A chain longer than the read block, and one order line of more than a block.
        n = 100000
        rels = "".join(f'rel r{i} "Realized Activities" entity-{i} entity-{i + 1}\n'
                       for i in range(n))
        order = "order " + " ".join(f"entity-{i}" for i in reversed(range(n + 1)))
        self.assertGreater(len(order), 1 << 20)
        code, out, err = run([self.write(rels + order)])
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(lines(out), [f"entity-{i}" for i in range(n + 1)])


class OptionsAndFiles(TempDirCase):
    def test_steering_without_break_cycles_is_noted(self):
        path = example("seat-post-cycle.plm")
        ids = self.write("a3\n", "ids.txt")
        _, _, plain = run([path])
        for option, value in [("--keep", "a3"), ("--keep-file", ids), ("--cut-first", "a4"),
                              ("--cut-file", ids)]:
            with self.subTest(option=option):
                note = f"plm-order: note: {option} has no effect without --break-cycles"
                self.assertEqual(run([option, value, path])[::2], (1, note + "\n" + plain))
                self.assertEqual(run(["--quiet", option, value, path])[::2], (1, plain))
                self.assertNotIn(note, run(["--break-cycles", option, value, path])[2])

    def test_bad_options_and_unreadable_files(self):
        good = self.write('rel r "Proposed Activities" a b\norder a b\n')
        missing = os.path.join(self.dir, "missing.plm")
        cases = [
            ([missing], f"plm-order: cannot open {missing}: No such file or directory"),
            ([self.dir], f"plm-order: cannot read {self.dir}: Is a directory"),
            (["--bogus", good], "plm-order: unknown option --bogus (see --help)"),
            ([], "plm-order: no structure file given (see --help)"),
            ([good, good], "plm-order: more than one structure file given (see --help)"),
            ([good, "--dot"], "plm-order: --dot needs a file name"),
            (["--dot=", good], "plm-order: --dot needs a file name"),
            (["--dot", "a.dot", "--dot", "b.dot", good], "plm-order: --dot given twice"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual((code, out), (2, ""))
                self.assertEqual(err, message + "\n")

    def test_help_and_version(self):
        code, out, _ = run(["--help"])
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith("Usage: plm-order [OPTIONS] FILE"))
        for option in ["--migration", "--explain", "--json", "--dot FILE", "--levels", "--trace"]:
            self.assertIn(option, out)
        self.assertTrue(VERSION)
        self.assertEqual(run(["--version"])[:2], (0, f"plm-order {VERSION}\n"))

    def test_long_options_take_unambiguous_prefixes(self):
        good = self.write('rel r "Proposed Activities" a b\norder b a\n')
        dot = os.path.join(self.dir, "o.dot")
        cases = [
            (["--lev", good], ["--levels", good]),
            (["--expl", example("seat-post-cycle.plm")], ["--explain", example("seat-post-cycle.plm")]),
            (["--mig", "--j", good], ["--migration", "--json", good]),
            (["--dot-p", dot, good], ["--dot-problems", dot, good]),
            (["--dot-p=" + dot, good], ["--dot-problems=" + dot, good]),
            (["--trace-f", dot, good], ["--trace-file", dot, good]),
            (["--vers"], ["--version"]),
        ]
        for short, full in cases:
            with self.subTest(args=short):
                self.assertEqual(run(short), run(full))
        # An exact name wins over the longer names it begins.
        self.assertEqual(run(["--dot", dot, good])[:2], (0, "a\nb\n"))
        self.assertTrue(os.path.isfile(dot))

    def test_unknown_and_ambiguous_options_are_told_with_a_suggestion(self):
        good = self.write('rel r "Proposed Activities" a b\norder a b\n')
        cases = [
            (["--explian", good], "unknown option --explian; did you mean --explain?"),
            (["--jsno", good], "unknown option --jsno; did you mean --json?"),
            (["--dotfile=x", good], "unknown option --dotfile=x; did you mean --dot?"),
            (["--levelz", good], "unknown option --levelz; did you mean --levels?"),
            (["--colour", good], "unknown option --colour (see --help)"),
            (["--=x", good], "unknown option --=x (see --help)"),
            (["--d", "x", good], "option --d is ambiguous: --dot, --dot-problems (see --help)"),
            (["--tr", good], "option --tr is ambiguous: --trace, --trace-file (see --help)"),
            (["--json=yes", good], "--json takes no argument (see --help)"),
            (["--he=1"], "--help takes no argument (see --help)"),
            (["-qz", good], "unknown option -z (see --help)"),
            (["--dot-problems", "a.dot", "--dot-p", "b.dot", good], "--dot-problems given twice"),
            (["--trace-file"], "--trace-file needs a file name"),
            (["--bad\x1b[31m", good], "unknown option --bad\\x1B[31m (see --help)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args), (2, "", "plm-order: " + message + "\n"))

    def test_help_gives_every_option_on_a_line_of_its_own(self):
        code, out, _ = run(["--help"])
        self.assertEqual(code, 0)
        section = out.split("Options")[1].split("\n\n")[0].splitlines()[1:]
        line = re.compile(r"^  (?:-([a-z]), )?--([a-z][a-z-]*)(?: ([A-Z]+)|\[=[a-z]+\])?  +(\S.*)$")
        names = []
        for text in section:
            match = line.match(text)
            self.assertIsNotNone(match, text)
            self.assertEqual(text.index(match.group(4)), 24, text)
            names.append(match.group(2))
            # The parser knows each option the help lists, with its argument and short name.
            value = {"FILE": "x.dot", "ID": "a", "N": "3"}.get(match.group(3))
            args = [f"--{match.group(2)}"] + ([value] if value else [])
            self.assertEqual(run(args + ["--bogus-option"])[2],
                             "plm-order: unknown option --bogus-option (see --help)\n", text)
            if match.group(1):
                self.assertEqual(run([f"-{match.group(1)}", "--help"])[0], 0, text)
        self.assertEqual(sorted(names), sorted([
            "pairs", "strict", "migration", "explain", "json", "break-cycles", "keep", "keep-file",
            "cut-first", "cut-file", "dot", "dot-problems", "problem-groups", "report", "levels",
            "trace", "trace-file", "quiet", "threads", "times", "help", "version"]))

    def test_a_file_name_is_only_a_path(self):
        # Names a shell would act on are opened as they are.
        path = self.write('rel r "Proposed Activities" a b\norder b a\n', "a b;$(touch x)'.plm")
        dot = os.path.join(self.dir, "out $(touch y);.dot")
        self.assertEqual(run(["--dot", dot, path], cwd=self.dir)[:2], (0, "a\nb\n"))
        self.assertTrue(os.path.isfile(dot))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([os.path.basename(path),
                                                               os.path.basename(dot)]))

    def test_options_may_follow_the_file_and_dash_dash_ends_them(self):
        self.write('rel r "Proposed Activities" a b\norder b a\n', "--levels")
        self.assertEqual(run(["--", "--levels"], cwd=self.dir)[:2], (0, "a\nb\n"))
        self.assertEqual(run(["./--levels", "--levels"], cwd=self.dir)[:2], (0, "a\t0\nb\t1\n"))
        # As GNU tools do, and whatever POSIXLY_CORRECT says.
        env = dict(os.environ, POSIXLY_CORRECT="1")
        done = subprocess.run([PLM_ORDER, "./--levels", "--levels"], capture_output=True,
                              cwd=self.dir, env=env, timeout=60)
        self.assertEqual((done.returncode, done.stdout), (0, b"a\t0\nb\t1\n"))


class LibraryJudged(TempDirCase):
    NOTE = "plm-order: no aggregation relation: no ordering required"
    ONLY = ('only "Proposed Activities", "Realized Activities" and "ParameterAggregation" do')
    UNORDERED = ('plm-order: {path}:{line}: warning: relation type "{type}" has nature 4, that '
                 "of aggregation, but its {relations} nothing: " + ONLY)

    def test_files_the_library_judges_run(self):
        pa = '"Proposed Activities"'
        cases = [
            # (file, status, order, stderr)
            ("type Part entity\nrel r Part a b\norder a b\n", 0, [], [self.NOTE]),
            ("type Link relation 2\nrel r Link a b\norder a b\n", 0, [], [self.NOTE]),
            # Nature 4 under another name than the aggregation types: warned about.
            ("type Other relation 4\nrel r Other a b\norder a b\n", 0, [],
             [self.UNORDERED.format(path="{path}", type="Other", line=1, relations="1 relation "
                                    "orders"), self.NOTE]),
            ("order a\n", 0, [], [self.NOTE]),
            (f"type Link relation 2\nrel d Link a z\nrel r {pa} a b\norder b a\n", 0,
             ["a", "b"], []),
            (f"rel r {pa} a a\norder a\n", 1, [],
             ["summary: 0 of 1 entity to order placed; 1 not placed, 1 of them on or behind a "
              "cycle",
              "cycle groups: 1, those that block the most first",
              "group 1: 1 entity: a; cycle: a -> a; 0 entities wait behind it; breaking it alone "
              "would place 1",
              "  set aside to break it: line 1: r: a aggregates a",
              "a: not placed: it lies on a cycle: a -> a (group 1)",
              "plm-order: ordering failed (result 0x80004005): 0 of 1 entity to order placed "
              f"({BREAK_HINT})"]),
            (f"rel r {pa} a b\norder a lone b\n", 1, ["a"],
             ["summary: 1 of 3 entities to order placed; 2 not placed, 0 of them on or behind a "
              "cycle",
              "lone: not placed: it is in no aggregation relation, so the first pass stopped at "
              "it and the later entity b was not offered",
              "b: not placed: it was not offered: the first pass stopped at lone, which is in no "
              "aggregation relation",
              "plm-order: ordering failed (result 0x80004005): 1 of 3 entities to order placed"]),
            (f"rel r {pa} a b\nrel s {pa} a c\norder b a\n", 1, ["a", "b", "c"],
             ["c: placed although it is not in the list to order: the sweep offered it once a, "
              "which aggregates it, was placed",
              "plm-order: ordering failed (result 0x80004005): 2 of 2 entities to order placed; "
              "the order also holds 1 entity that is not in the list to order"]),
        ]
        for text, status, order, stderr in cases:
            with self.subTest(file=text):
                path = self.write(text)
                code, out, err = run(["--strict", "--explain", path])
                self.assertEqual(code, status)
                self.assertEqual(lines(out), order)
                self.assertEqual(lines(err), [line.replace("{path}", path) for line in stderr])

    def test_aggregation_nature_under_another_name_orders_nothing_and_says_so(self):
        # (file, options, the lines of stderr after the warnings)
        pa = '"Proposed Activities"'
        contains = "type Contains relation 4\n"
        only = ('its relations are of type "Contains", which orders nothing: ' + self.ONLY)
        cases = [
            (contains + "rel r1 Contains A B\norder B A\n", ["--explain"], 1,
             ["plm-order: note: no listed entity is in an aggregation relation: the order is "
              "the list", f"B: placed first, in no aggregation relation: {only}",
              f"A: placed first, in no aggregation relation: {only}"]),
            (contains + f"rel r1 Contains A B\nrel r2 Contains B C\nrel r3 {pa} C D\n"
             "order D C A\n", ["--explain"], 2,
             ["plm-order: note: 1 listed entity is in no aggregation relation: placed first",
              f"A: placed first, in no aggregation relation: {only}"]),
            (contains + f"rel r1 Contains A B\nrel r3 {pa} C D\norder C A D\n",
             ["--strict", "--explain"], 1,
             ["summary: 1 of 3 entities to order placed; 2 not placed, 0 of them on or behind a "
              "cycle",
              "A: not placed: it is in no aggregation relation, so the first pass stopped at it "
              f"and the later entity D was not offered; {only}",
              "D: not placed: it was not offered: the first pass stopped at A, which is in no "
              "aggregation relation",
              "plm-order: ordering failed (result 0x80004005): 1 of 3 entities to order placed"]),
            # Declared but used by no line, or of another nature: no warning.
            (contains + f"rel r3 {pa} C D\norder C D\n", [], 0, []),
            ("type Link relation 2\nrel r Link a b\norder b a\n", [], 0,
             ["plm-order: note: no listed entity is in an aggregation relation: the order is "
              "the list"]),
        ]
        for text, options, relations, after in cases:
            with self.subTest(file=text, options=options):
                path = self.write(text)
                code, out, err = run(options + [path])
                warning = [self.UNORDERED.format(path=path, type="Contains", line=1,
                                                 relations=f"{relations} relation"
                                                 f"{'s order' if relations > 1 else ' orders'}")]
                self.assertEqual(lines(err), (warning if "Contains A" in text else []) + after)
        # The file's name is escaped there as in every message.
        path = self.write("type Contains relation 4\nrel r1 Contains A B\norder B A\n",
                          "warn\x1b[31m.plm")
        self.assertEqual(lines(run([path])[2])[0],
                         self.UNORDERED.format(path=path.replace("\x1b", "\\x1B"),
                                               type="Contains", line=1,
                                               relations="1 relation orders"))
        self.assertIn("NATURE", run(["--help"])[1])
        self.assertIn("relation type; only NATURE 4, aggregation, orders", run(["--help"])[1])

    def test_each_line_keeps_its_type_among_hundreds_of_types(self):
        # Types are numbered from the three aggregation types on, in declaration order: L256 is
        # the 257th type, and a line of it is no aggregation, whatever the number of types;
        # the line of L5 is one (nature 4 under a name of its own orders nothing either).
        declared = "".join(f"type L{t} relation {4 if t == 5 else 2}\n" for t in range(3, 300))
        path = self.write(declared + 'rel r1 "Proposed Activities" A B\nrel r2 L256 B A\n'
                          "rel r3 L299 B A\nrel r4 L5 B C\norder B A C\n")
        code, out, err = run(["--quiet", path])
        self.assertEqual((code, lines(out)), (0, ["C", "A", "B"]))
        self.assertIn('type "L5"', err)

    def test_success_that_placed_what_was_not_asked_for_is_warned_about(self):
        # The sweep places c, so the order holds as many entries as the list, a twice.
        path = self.write('rel r "Proposed Activities" a c\norder a a\n')
        warning = ("plm-order: warning: the library reported success (result 0x00000000): 1 of "
                   "1 entity to order placed; the order also holds 1 entity that is not in the "
                   "list to order; 1 entity is listed more than once")
        cases = [
            ([], [warning + " (--explain tells why)"]),
            (["--explain"], [
                "c: placed although it is not in the list to order: the sweep offered it once a, "
                "which aggregates it, was placed",
                "a: listed 2 times to order; it is placed at most once", warning]),
        ]
        for options, stderr in cases:
            with self.subTest(options=options):
                code, out, err = run(["--strict"] + options + [path])
                self.assertEqual((code, lines(out)), (0, ["a", "c"]))
                self.assertEqual(lines(err), stderr)


class Explain(TempDirCase):
    def test_reasons_of_a_first_pass_that_stopped(self):
        path = self.write("\n".join(f'rel r{i} "Proposed Activities" {a} {b}' for i, (a, b) in
                                    enumerate(["pq", "qs", "uv", "vw", "hg", "gk"])) +
                          "\norder q k g h u w x p s\n")
        code, out, err = run(["--strict", "--explain", path])
        self.assertEqual((code, lines(out)), (1, ["h", "u"]))
        self.assertEqual(lines(err), [
            "summary: 2 of 9 entities to order placed; 7 not placed, 0 of them on or behind a "
            "cycle",
            "q: not placed: it waits for p, which was not offered because the first pass "
            "stopped at x: q <- p",
            "k: not placed: it waits for g, which the first pass offered before its prerequisite "
            "h was placed, then stopped at x: k <- g",
            "g: not placed: the first pass offered it before its prerequisite h was placed, then "
            "stopped at x, so nothing offered it again",
            "w: not placed: it waits for v, which only the sweep would have offered, and the "
            "sweep did not run because the first pass stopped at x: w <- v",
            "x: not placed: it is in no aggregation relation, so the first pass stopped at it and "
            "the 2 later entities p, s were not offered",
            "p: not placed: it was not offered: the first pass stopped at x, which is in no "
            "aggregation relation",
            "s: not placed: it was not offered: the first pass stopped at x, which is in no "
            "aggregation relation",
            "plm-order: ordering failed (result 0x80004005): 2 of 9 entities to order placed",
        ])

    def test_long_chains_and_cycles_are_named_by_their_ends(self):
        n = 200
        text = "".join(f'rel r{i} "Proposed Activities" ring{i} ring{(i + 1) % n}\n'
                       for i in range(n))
        text += "".join(f'rel c{i} "Realized Activities" {"root" if i == 0 else f"link{i - 1}"} '
                        f"link{i}\n" for i in range(n))
        text += 'rel t "Realized Activities" ring7 tail\n'
        text += "order " + " ".join([f"ring{i}" for i in range(n)] +
                                    [f"link{i}" for i in range(n)] + ["tail"]) + "\n"
        path = self.write(text)
        edges = set(aggregation_edges(path, migration=False))
        code, _, err = run(["--explain=all", path])
        self.assertEqual(code, 1)
        explained = {}
        self.assertEqual(lines(err)[1], "cycle groups: 1, those that block the most first")
        for line in lines(err)[4:-1]:
            entity, _, reason = line.partition(": not placed: ")
            explained[entity] = reason
            self.assertLess(len(line), 200)
        self.assertEqual(len(explained), 2 * n + 1)

        def walk(text, separator):
            return [name.strip() for name in text.split(separator)]

        for entity in ["ring0", "ring7", f"ring{n - 1}"]:
            text = explained[entity].split("it lies on a cycle: ")[1]
            self.assertTrue(text.endswith(" (group 1)"), text)
            cycle = walk(text[:-len(" (group 1)")], "->")
            self.assertEqual((cycle[0], cycle[-1]), (entity, entity))
            self.assertIn("...", cycle)
            for a, b in zip(cycle, cycle[1:]):
                if "..." not in (a, b):
                    self.assertIn((a, b), edges)
        chain = walk(explained[f"link{n - 1}"].split(": ")[-1], "<-")
        self.assertEqual((chain[0], chain[-1]), (f"link{n - 1}", "root"))
        for aggregated, aggregating in zip(chain, chain[1:]):
            if "..." not in (aggregated, aggregating):
                self.assertIn((aggregating, aggregated), edges)
        self.assertEqual(explained["tail"], "it waits behind cycle group 1: tail <- ring7")
        # Without =all, at most 20 lines for each cause (the group, root), and one line each
        # for the rest.
        _, _, err = run(["--explain", path])
        self.assertEqual(sum(": not placed: " in line for line in lines(err)), 2 * 20)
        self.assertIn(f"group 1: {n + 1 - 20} more entities to order not placed on or behind it "
                      "(--explain=all lists every one)", lines(err))
        self.assertIn(f"root: {n - 20} more entities to order wait for it (--explain=all lists "
                      "every one)", lines(err))


class Json(TempDirCase):
    def json_of(self, args):
        code, out, err = run(["--json"] + args)
        return code, json.loads(out), err

    def test_failed_ordering_parsed_back(self):
        code, result, _ = self.json_of(["--levels", example("seat-post-cycle.plm")])
        _, _, explain = run(["--explain", example("seat-post-cycle.plm")])
        self.assertEqual(code, 1)
        self.assertEqual((result["result"], result["status"]), (FAILED, "failed"))
        self.assertEqual(result["order"], ["Bicycle", "Frame"])
        self.assertEqual(result["levels"], [0, 1])
        self.assertEqual((result["listed"], result["placed"]), (7, 2))
        self.assertEqual([(u["entity"], u["reason"]) for u in result["unplaced"]], [
            ("Seat Post", "on-cycle"), ("Clamp", "on-cycle"), ("Bolt", "behind-cycle"),
            ("Front Wheel", "waits-for-unlisted"), ("Hub", "waits-for-unlisted")])
        # Chains are given link by link (waits_for), cycles once per group, each cause once in
        # `causes`, which entries name by index.
        causes = result["causes"]
        self.assertEqual(causes, [{"entity": "Clamp", "reason": "on-cycle", "group": 1},
                                  {"entity": "Wheel Set", "reason": "waits-for-unlisted"}])
        self.assertEqual((result["unplaced"][2]["waits_for"], result["unplaced"][2]["cause"]),
                         ("Clamp", 0))
        self.assertEqual(result["unplaced"][2]["nearest_group"], 1)
        self.assertEqual(result["group_sets"][result["unplaced"][2]["group_set"]],
                         {"set": 0, "groups": [1], "with": []})
        self.assertEqual(result["unplaced"][0]["group"], 1)
        self.assertEqual(result["cycle_groups"], [
            {"group": 1, "rank": 1, "blocked": 1, "would_place": 3,
             "members": ["Seat Post", "Clamp"], "cycle": ["Seat Post", "Clamp", "Seat Post"]}])
        self.assertEqual((result["unplaced"][4]["waits_for"], result["unplaced"][4]["cause"]),
                         ("Front Wheel", 1))
        self.assertEqual(result["unlisted_waiting"], [{"entity": "Wheel Set", "cause": 1}])
        self.assertEqual([f'{u["entity"]}: not placed: {u["message"]}'
                          for u in result["unplaced"]], lines(explain)[4:-1])

    def test_outcomes_parsed_back(self):
        no_aggregation = self.write("type Link relation 2\nrel r Link a b\norder a b\n",
                                    "no-aggregation.plm")
        stopped = self.write('rel r "Proposed Activities" a b\norder a lone b\n', "stopped.plm")
        cases = [
            (example("bicycle.plm"), 0, "ok", BICYCLE_ORDER),
            (no_aggregation, 1, "nothing-to-order", []),
            (stopped, FAILED, "failed", ["a"]),
        ]
        for path, code, status, order in cases:
            with self.subTest(file=os.path.basename(path)):
                _, result, _ = self.json_of(["--strict", path])
                self.assertEqual((result["result"], result["status"], result["order"]),
                                 (code, status, order))
                if code == 1:
                    self.assertNotIn("unplaced", result)
                elif code == 0:
                    self.assertEqual(result["unplaced"], [])
        _, result, _ = self.json_of(["--strict", stopped])
        self.assertEqual(result["unplaced"][0]["not_offered"], ["b"])

    def test_names_that_need_escaping(self):
        path = self.write(b'rel r "Proposed Activities" "say \\"hi\\"" "tab\there"\n'
                          b'rel s "Proposed Activities" "tab\there" caf\xc3\xa9\\\\\n'
                          b'order "say \\"hi\\"" "tab\there" caf\xc3\xa9\\\\ bad\xff\n')
        _, result, _ = self.json_of(["--strict", path])
        self.assertEqual(result["order"], ['say "hi"', "tab\there", "caf\u00e9\\\\"])
        self.assertEqual(result["unplaced"][0]["entity"], "bad\ufffd")


class Dot(TempDirCase):
    def dot_of(self, path, options=()):
        dot = os.path.join(self.dir, "graph.dot")
        code, out, _ = run(list(options) + ["--dot", dot, path])
        with open(dot, encoding="utf-8") as f:
            return code, out, f.read(), dot

    def test_graph_nodes_and_arrows(self):
        code, out, text, _ = self.dot_of(example("seat-post-cycle.plm"))
        self.assertEqual((code, lines(out)), (1, ["Bicycle", "Frame"]))
        labels = dict(re.findall(r'(n\d+) \[label="([^"]*)"', text))
        by_name = {label.split("\\n")[0]: node for node, label in labels.items()}
        self.assertEqual(labels[by_name["Bicycle"]], "Bicycle\\n#1")
        self.assertEqual(labels[by_name["Frame"]], "Frame\\n#2")
        self.assertEqual(labels[by_name["Wheel Set"]], "Wheel Set\\nnot listed")
        for name in ["Seat Post", "Clamp", "Bolt", "Front Wheel", "Hub"]:
            self.assertEqual(labels[by_name[name]], name + "\\nnot placed")
            self.assertRegex(text, by_name[name] + r' \[label="[^"]*", style="rounded,filled')
        arrows = set(re.findall(r"(n\d+) -> (n\d+)", text))
        expected = {(by_name[a], by_name[b])
                    for a, b in aggregation_edges(example("seat-post-cycle.plm"), False)}
        self.assertEqual(arrows, expected)
        cycle_arrows = set(re.findall(r'(n\d+) -> (n\d+) \[color="#b00020"', text))
        self.assertEqual(cycle_arrows, {(by_name["Seat Post"], by_name["Clamp"]),
                                        (by_name["Clamp"], by_name["Seat Post"])})

    @unittest.skipIf(shutil.which("dot") is None, "Graphviz dot is not installed")
    def test_dot_renders_it(self):
        awkward = self.write('rel r "Proposed Activities" "quote \\" and \\\\" b\norder b\n')
        for path in [example("bicycle.plm"), example("seat-post-cycle.plm"), awkward]:
            with self.subTest(file=os.path.basename(path)):
                _, _, _, dot = self.dot_of(path)
                rendered = subprocess.run(["dot", "-Tsvg", dot], capture_output=True,
                                          timeout=120)
                self.assertEqual(rendered.returncode, 0, rendered.stderr.decode())
                self.assertIn(b"<svg", rendered.stdout)

    def test_unwritable_dot_file_stops_the_run_before_any_output(self):
        path = self.write('rel r "Proposed Activities" a b\norder b a\n')
        dot = os.path.join(self.dir, "no-such-folder", "graph.dot")
        code, out, err = run(["--dot", dot, path])
        self.assertEqual((code, out), (2, ""))
        self.assertEqual(err, f"plm-order: cannot write {dot}: No such file or directory\n")


class Levels(unittest.TestCase):
    def test_generations_of_the_examples(self):
        cases = [
            ("bicycle.plm", [], {"Bicycle": 0, "Frame": 1, "Front Wheel": 1, "Rear Wheel": 1,
                                 "Drivetrain": 1, "Fork": 2, "Frame Size": 2, "Rim": 2,
                                 "Spoke 2mm": 2, "Cassette": 2, "Chain": 2}),
            ("bicycle-migration.plm", ["--migration"], None),
            ("seat-post-cycle.plm", [], {"Bicycle": 0, "Frame": 1}),
        ]
        for name, options, expected in cases:
            with self.subTest(example=name):
                code, out, _ = run(["--levels"] + options + [example(name)])
                pairs = [line.split("\t") for line in lines(out)]
                _, plain, _ = run(options + [example(name)])
                self.assertEqual([p[0] for p in pairs], lines(plain))
                levels = {entity: int(level) for entity, level in pairs}
                if expected is not None:
                    self.assertEqual(levels, expected)
                # One more than the highest prerequisite, 0 without one.
                edges = aggregation_edges(example(name), migration=bool(options))
                for entity, level in levels.items():
                    above = [levels[a] for a, b in edges if b == entity]
                    self.assertEqual(level, max(above) + 1 if above else 0, entity)


class Trace(unittest.TestCase):
    def test_trace_switches_the_library_channel_on(self):
        cases = [
            ([], None),
            (["--trace"], "MORPLMREOrdering::ComputeOrdering:In"),
            (["--trace", "--migration"], "MORPLMREOrdering::ComputeMigrationOrdering:In"),
        ]
        for options, entry in cases:
            with self.subTest(options=options):
                code, out, err = run(options + [example("bicycle.plm")])
                self.assertEqual(code, 0)
                self.assertEqual(len(lines(out)), len(BICYCLE_ORDER))
                if entry is None:
                    self.assertEqual(err, "")
                    continue
                trace = lines(err)
                self.assertEqual(trace[0], entry)
                self.assertEqual(trace.count(" Processing the relation #14"), 1)
                self.assertEqual(trace.count(" This is a relation type defined as Aggregation "),
                                 13)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        # One class per CTest test; an unknown name is an error, not an empty run.
        if not isinstance(globals().get(sys.argv[1]), type):
            sys.exit(f"no test class {sys.argv[1]}")
    unittest.main(verbosity=2)
