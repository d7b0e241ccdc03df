#!/usr/bin/env python3
"""Command-line tests of plm-order's outputs on real-sized data: listed entities in no
aggregation relation, the picture of what blocks the order (--dot-problems), names in the
trace, output files opened before any work, and the progress line.

Run by CTest, one test class per CTest test:  plm_order_outputs_test.py CLASS
The environment is that of plm_order_test.py.
"""

import json
import os
import pty
import random
import resource
import re
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plm_order_test import (  # noqa: E402
    AGGREGATION_TYPES, BICYCLE_ORDER, PLM_ORDER, TempDirCase, example, lines, run)

PA = '"Proposed Activities"'
UNRELATED_NOTE = "plm-order: note: {} in no aggregation relation: placed first"
REPEATED_NOTE = "plm-order: note: {} listed more than once: each is ordered once"
ALL_UNRELATED_NOTE = ("plm-order: note: no listed entity is in an aggregation relation: the "
                      "order is the list")
ID = re.compile(r"(?<![0-9A-Fa-f])[0-9A-Fa-f]{32}(?![0-9A-Fa-f])")


def structure(relations, order, types=""):
    """A structure file: `relations` as (aggregating, aggregated) pairs of the first
    aggregation type, each with an ID of its own, then one order line."""
    text = types + "".join(f'rel "r {i}" {PA} "{a}" "{b}"\n' for i, (a, b) in enumerate(relations))
    return text + "order " + " ".join(f'"{name}"' for name in order) + "\n"


def respects(order, edges):
    """True when every edge between two entities of the order runs forward."""
    place = {name: k for k, name in enumerate(order)}
    return all(place[a] < place[b] for a, b in edges if a in place and b in place)


def dot_nodes(text):
    """Node ID -> (label, attributes) of the entity nodes (n<index>) of a DOT text."""
    return {node: (label, rest) for node, label, rest in
            re.findall(r'^\s*(n\d+) \[label="((?:[^"\\]|\\.)*)"(.*)\];$', text, re.M)}


def by_name(nodes):
    return {label.split("\\n")[0]: node for node, (label, _) in nodes.items()}


def fill(attributes):
    found = re.search(r'fillcolor="([^"]*)"', attributes)
    return found.group(1) if found else None


def hub_group(entities, relations, groups, seed):
    """A structure shaped like a real dependency graph whose cycles hold most of it back: one
    group of two entities that 84 % of the entities wait behind, and groups - 1 small groups
    that block a few dozen to a few hundred each; every entity listed, shuffled."""
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789_-"
    names = set()
    while len(names) < entities:
        names.add("".join(rng.choice(alphabet) for _ in range(rng.randint(5, 40))))
    names = sorted(names)
    rng.shuffle(names)
    edges = [(0, 1), (1, 0)]
    first = 2 + 5 * groups  # past the groups
    split = first + (entities - first) * 84 // 100  # [first, split) waits behind the hub
    edges += [(0, b) for b in range(first, first + 50)]
    edges += [(rng.randrange(first, b), b) for b in range(first + 50, split)]
    part = (entities - split) // (groups - 1)
    for g in range(groups - 1):
        base, size, low = 2 + 5 * g, rng.randint(2, 4), split + g * part
        edges += [(base + k, base + (k + 1) % size) for k in range(size)] + [(base, low)]
        edges += [(rng.randrange(low, b), b) for b in range(low + 1, low + part)]
    while len(edges) < relations:  # more arrows forward inside the hub's part
        a = rng.randrange(first, split - 1)
        edges.append((a, rng.randrange(a + 1, split)))
    order = list(range(entities))
    rng.shuffle(order)
    text = "".join(f"rel R.{i} {PA} {names[a]} {names[b]}\n" for i, (a, b) in enumerate(edges))
    text += "".join("order " + " ".join(names[v] for v in order[k:k + 100]) + "\n"
                    for k in range(0, entities, 100))
    return text


def hub_cycles(entities, relations, groups, seed):
    """A structure shaped like a real dependency graph with data errors: names of 5 to 40
    characters, a few entities aggregating many others, `groups` small cycle groups among the
    first entities, and the rest random arrows forward; every entity listed, shuffled."""
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789_-"
    names = set()
    while len(names) < entities:
        names.add("".join(rng.choice(alphabet) for _ in range(rng.randint(5, 40))))
    names = sorted(names)
    rng.shuffle(names)
    edges = []
    # The hubs 0 to 3 aggregate only entities past the groups, each group aggregates a hub,
    # and the other arrows run forward from past the hubs: the groups' are the only cycles.
    first = 50 + 5 * groups
    for hub in range(4):
        edges += [(hub, b) for b in rng.sample(range(first, entities), entities // 6)]
    for g in range(groups):
        base = 50 + 5 * g
        size = rng.randint(2, 5)
        edges += [(base + k, base + (k + 1) % size) for k in range(size)]
        edges.append((base, g % 4))
    while len(edges) < relations:
        a = rng.randrange(4, entities - 1)
        edges.append((a, rng.randrange(a + 1, entities)))
    order = list(range(entities))
    rng.shuffle(order)
    text = "".join(f"rel R.{i} {PA} {names[a]} {names[b]}\n" for i, (a, b) in enumerate(edges))
    text += "".join("order " + " ".join(names[v] for v in order[k:k + 100]) + "\n"
                    for k in range(0, entities, 100))
    return text


class UnrelatedEntities(TempDirCase):
    def test_unrelated_entities_come_first_and_the_library_orders_the_others(self):
        link = "type Link relation 2\n"
        cases = [
            # (file, options, status, order, notes)
            (structure([("a", "b")], ["lone", "b", "a", "lone", "z"]), [], 0,
             ["lone", "z", "a", "b"],
             [UNRELATED_NOTE.format("2 listed entities are"),
              REPEATED_NOTE.format("1 entity is")]),
            # As written, the library's first pass stops at lone and places nothing.
            (structure([("a", "b")], ["lone", "b", "a", "lone", "z"]), ["--strict"], 1, [],
             None),
            # An entity listed twice no longer makes a run fail that placed everything.
            (structure([("a", "b"), ("b", "c")], ["c", "b", "a", "c"]), [], 0, ["a", "b", "c"],
             [REPEATED_NOTE.format("1 entity is")]),
            (structure([], ["c", "a", "b", "a"]), [], 0, ["c", "a", "b"],
             [ALL_UNRELATED_NOTE, REPEATED_NOTE.format("1 entity is")]),
            # A relation of no aggregation type relates nothing.
            (link + 'rel r Link a b\norder b a\n', [], 0, ["b", "a"], [ALL_UNRELATED_NOTE]),
            (link + f'rel r Link a b\nrel s {PA} b c\norder a c b\n', [], 0, ["a", "b", "c"],
             [UNRELATED_NOTE.format("1 listed entity is")]),
            # An entity that aggregates itself is related, and on a cycle.
            (structure([("a", "a")], ["a", "z"]), [], 1, ["z"],
             [UNRELATED_NOTE.format("1 listed entity is"),
              "plm-order: ordering failed (result 0x80004005): 1 of 2 entities to order placed "
              "(--explain tells why; --break-cycles orders past cycles, naming the relations it "
              "sets aside)"]),
            # The default reading links the ends of a relation's first line for each of its
            # lines, so c and d are unrelated there; the migration relates them.
            (f"rel link {PA} a b\nrel link {PA} c d\norder d c b a\n", [], 0,
             ["d", "c", "a", "b"], [UNRELATED_NOTE.format("2 listed entities are")]),
            (f"rel link {PA} a b\nrel link {PA} c d\norder d c b a\n", ["--migration"], 0,
             ["c", "a", "d", "b"], []),
            (structure([("a", "b")], ["lone", "b", "a", "lone"]), ["--quiet"], 0,
             ["lone", "a", "b"], []),
        ]
        for text, options, status, order, notes in cases:
            with self.subTest(file=text, options=options):
                code, out, err = run(options + [self.write(text)])
                self.assertEqual((code, lines(out)), (status, order))
                if notes is not None:
                    # The warnings about repeated relation IDs are checked with the analysis.
                    self.assertEqual([x for x in lines(err) if ": warning: " not in x], notes)

    def test_every_listed_entity_is_ordered_on_a_large_structure(self):
        # Entities in no relation spread through the list, the first near its start: the
        # library alone places none of them and stops at the first.
        rng = random.Random(7)
        related = [f"e{i}" for i in range(3000)]
        edges = []
        for _ in range(9000):
            a = rng.randrange(2999)
            edges.append((f"e{a}", f"e{rng.randrange(a + 1, 3000)}"))
        unrelated = [f"lone{i}" for i in range(200)]
        listed = related + unrelated
        rng.shuffle(listed)
        listed.insert(27, unrelated[0])  # listed twice
        path = self.write(structure(edges, listed))
        code, out, err = run([path])
        self.assertEqual(code, 0, err)
        order = lines(out)
        first_seen = list(dict.fromkeys(listed))
        ends = {name for edge in edges for name in edge}
        lone_in_list_order = [name for name in first_seen if name not in ends]
        self.assertGreaterEqual(len(lone_in_list_order), 200)
        self.assertEqual(order[:len(lone_in_list_order)], lone_in_list_order)
        self.assertEqual(sorted(order), sorted(first_seen))
        self.assertTrue(respects(order, edges))
        self.assertEqual(lines(err), [
            UNRELATED_NOTE.format(f"{len(lone_in_list_order)} listed entities are"),
            REPEATED_NOTE.format("1 entity is")])
        strict_code, strict_out, _ = run(["--strict", path])
        self.assertEqual(strict_code, 1)
        self.assertLess(len(lines(strict_out)), len(order))

    def test_levels_json_and_explain_count_them(self):
        path = self.write(structure([("a", "b"), ("b", "c"), ("x", "x")],
                                    ["c", "lone", "b", "a", "x", "lone", "y"]))
        code, out, _ = run(["--levels", path])
        self.assertEqual(code, 1)
        self.assertEqual([line.split("\t") for line in lines(out)],
                         [["lone", "0"], ["y", "0"], ["a", "0"], ["b", "1"], ["c", "2"]])
        code, out, err = run(["--json", "--levels", path])
        result = json.loads(out)
        self.assertEqual(result["order"], ["lone", "y", "a", "b", "c"])
        self.assertEqual(result["unrelated"], ["lone", "y"])
        self.assertEqual(result["levels"], [0, 0, 0, 1, 2])
        self.assertEqual((result["listed"], result["placed"]), (6, 5))
        self.assertEqual([u["entity"] for u in result["unplaced"]], ["x"])
        self.assertEqual(result["repeated"], [{"entity": "lone", "times": 2}])
        self.assertEqual(lines(err)[-1], "plm-order: ordering failed (result 0x80004005): 5 of "
                                         "6 entities to order placed; 1 entity is listed more "
                                         "than once (--explain tells why; --break-cycles orders "
                                         "past cycles, naming the relations it sets aside)")
        _, out, _ = run(["--json", "--strict", path])
        self.assertNotIn("unrelated", json.loads(out))
        _, out, _ = run(["--json", self.write("order b a b\n")])
        result = json.loads(out)
        self.assertEqual((result["status"], result["order"], result["unrelated"]),
                         ("nothing-to-order", ["b", "a"], ["b", "a"]))

    def test_dot_places_them(self):
        dot = os.path.join(self.dir, "graph.dot")
        code, _, _ = run(["--dot", dot, self.write(structure([("a", "b")], ["b", "lone", "a"]))])
        self.assertEqual(code, 0)
        with open(dot, encoding="utf-8") as f:
            labels = {label for label, _ in dot_nodes(f.read()).values()}
        self.assertEqual(labels, {"lone\\n#1", "a\\n#2", "b\\n#3"})


class ProblemsPicture(TempDirCase):
    def problems_of(self, path, options=()):
        dot = os.path.join(self.dir, "problems.dot")
        code, out, err = run(list(options) + ["--dot-problems", dot, path])
        with open(dot, encoding="utf-8") as f:
            return code, out, f.read()

    def test_causes_and_who_waits_directly_behind_them(self):
        code, out, text = self.problems_of(example("seat-post-cycle.plm"))
        self.assertEqual((code, lines(out)), (1, ["Bicycle", "Frame"]))
        nodes = dot_nodes(text)
        names = by_name(nodes)
        # Hub waits behind Front Wheel, not directly behind a cause; placed entities are left out.
        self.assertEqual(set(names), {"Seat Post", "Clamp", "Bolt", "Wheel Set", "Front Wheel"})
        group = re.search(r"subgraph cluster_group1 \{(.*?)\n  \}", text, re.S).group(1)
        self.assertIn("2 members, 1 entity to order waits behind it and no nearer group", group)
        self.assertEqual(set(dot_nodes(group)), {names["Seat Post"], names["Clamp"]})
        arrows = re.findall(r"^  (n\d+) -> (n\d+)(.*);$", text, re.M)
        self.assertEqual({(a, b) for a, b, _ in arrows}, {
            (names["Seat Post"], names["Clamp"]), (names["Clamp"], names["Seat Post"]),
            (names["Clamp"], names["Bolt"]), (names["Wheel Set"], names["Front Wheel"])})
        self.assertEqual(nodes[names["Wheel Set"]][0], "Wheel Set\\nnot listed")
        self.assertEqual(nodes[names["Bolt"]][0], "Bolt\\nbehind a cycle")
        # The legend shows the kinds drawn and only those; the title counts what is drawn.
        legend = re.search(r"subgraph cluster_legend \{(.*?)\n  \}", text, re.S).group(1)
        self.assertEqual(re.findall(r"^\s*(key_\w+) \[label", legend, re.M),
                         ["key_cycle", "key_behind", "key_unplaced", "key_unlisted"])
        self.assertIn('label="5 entities to order not placed (4 drawn): 1 cycle group, 1 other '
                      'cause";', text)
        # With --explain, the exact count of what waits behind the group.
        _, _, text = self.problems_of(example("seat-post-cycle.plm"), ["--explain"])
        self.assertIn("cycle group 1: 2 members, 1 entity to order waits behind it\"", text)

    def test_three_waiters_and_one_node_for_the_rest(self):
        # a <-> b blocks 25 entities directly and 25 more behind them; c, not listed, blocks 3.
        edges = [("a", "b"), ("b", "a")] + [("b", f"w{i}") for i in range(25)]
        edges += [(f"w{i}", f"v{i}") for i in range(25)] + [("c", f"u{i}") for i in range(3)]
        listed = ["a", "b"] + [f"w{i}" for i in range(25)] + [f"v{i}" for i in range(25)]
        code, _, text = self.problems_of(self.write(structure(edges, listed + ["u0", "u1", "u2"])))
        self.assertEqual(code, 1)
        names = by_name(dot_nodes(text))
        waiters = sorted(name for name in names if name.startswith("w"))
        self.assertEqual(len(waiters), 3)
        self.assertFalse(any(name.startswith("v") for name in names))
        self.assertIn("2 members, 50 entities to order wait behind it and no nearer group", text)
        self.assertRegex(text, r'group1_more \[label="\+22 more\\nwaiting directly behind"')
        self.assertIn(f"  {names['b']} -> group1_more", text)
        self.assertEqual({name for name in names if name.startswith("u")}, {"u0", "u1", "u2"})
        self.assertNotRegex(text, r"cause\d+_more")

    def test_large_cycle_groups_and_the_first_pass_stop(self):
        ring = [(f"r{i}", f"r{(i + 1) % 100}") for i in range(100)]
        _, _, text = self.problems_of(self.write(structure(ring, [f"r{i}" for i in range(100)])))
        self.assertEqual(len(dot_nodes(text)), 12)
        self.assertIn('group1_members [label="+88 more members"', text)
        self.assertIn("100 members", text)
        # Given as written, the library stops at lone: the entities after it wait behind it.
        listed = ["a", "lone"] + [f"k{i}" for i in range(12)]
        path = self.write(structure([("a", f"k{i}") for i in range(12)], listed))
        _, _, text = self.problems_of(path, ["--strict"])
        nodes = dot_nodes(text)
        names = by_name(nodes)
        self.assertEqual(nodes[names["lone"]][0], "lone\\nin no aggregation relation")
        self.assertIn("octagon", nodes[names["lone"]][1])
        self.assertEqual(len(re.findall(rf"^  {names['lone']} -> n\d+ ", text, re.M)), 10)
        self.assertIn('stop_more [label="+2 more\\nnot offered"', text)
        _, _, text = self.problems_of(path)  # by default lone comes first and a places all
        self.assertEqual(dot_nodes(text), {})
        self.assertIn('label="Nothing blocks the order"', text)

    def test_a_real_sized_structure_gives_a_small_picture(self):
        # Groups that block alike, and one that blocks most of the structure: the picture
        # draws the 12 that block the most (the hub first) and counts the rest in one node,
        # and it stays near a page's proportions.
        for shape, text in [("60 groups, 4 hubs", hub_cycles(60000, 260000, 60, seed=3)),
                            ("one hub group", hub_group(58000, 250000, 55, seed=5))]:
            with self.subTest(shape=shape):
                path = self.write(text)
                for options in [[], ["--explain"]]:
                    code, out, picture = self.problems_of(path, options)
                    self.assertEqual(code, 1)
                    clusters = re.findall(r"subgraph cluster_group(\d+) ", picture)
                    self.assertEqual(len(clusters), 12)
                    self.assertRegex(picture, r'groups_more \[label="\+4\d more cycle groups')
                    # Each group: up to twelve members, three waiters and one more-node.
                    self.assertLess(len(dot_nodes(picture)), 12 * 16)
                    self.assertLess(len(picture), 50000)
                    if shape == "one hub group":
                        self.assertRegex(picture, rf"cluster_group{clusters[0]} \{{\n    label="
                                                  rf'"cycle group {clusters[0]}: 2 members, 48\d\d\d ')
                    if shutil.which("dot") is None:
                        continue
                    rendered = subprocess.run(["dot", "-Tsvg"], input=picture.encode(),
                                              capture_output=True, timeout=120)
                    self.assertEqual(rendered.returncode, 0, rendered.stderr.decode())
                    width, height = (float(x) for x in re.search(
                        rb'<svg width="([\d.]+)pt" height="([\d.]+)pt"', rendered.stdout).groups())
                    self.assertLess(width, 3 * height)
                    self.assertLess(height, 3 * width)

    def test_dash_writes_a_picture_to_standard_output(self):
        path = example("seat-post-cycle.plm")
        cases = [
            (["--dot", "-"], 1, "digraph aggregation {\n", None),
            (["--dot=-"], 1, "digraph aggregation {\n", None),
            (["--dot-problems", "-"], 1, "digraph problems {\n", None),
            (["--dot-problems", "-", "--dot", "graph.dot"], 1, "digraph problems {\n", None),
            (["--dot", "-", "--json"], 2, "",
             "plm-order: --dot and --json both write to standard output\n"),
            (["--dot", "-", "--dot-problems", "-"], 2, "",
             "plm-order: --dot and --dot-problems both write to standard output\n"),
        ]
        for options, status, start, err in cases:
            with self.subTest(options=options):
                code, out, error = run(options + [path], cwd=self.dir)
                self.assertEqual(code, status)
                self.assertTrue(out.startswith(start), out[:80])
                self.assertNotIn("\nBicycle\n", "\n" + out)  # the picture, not the order
                self.assertFalse(os.path.exists(os.path.join(self.dir, "-")))
                if err is not None:
                    self.assertEqual(error, err)
                elif start:
                    self.assertTrue(out.endswith("}\n"))

    @unittest.skipIf(shutil.which("dot") is None, "Graphviz dot is not installed")
    def test_both_pictures_render(self):
        for path in [example("seat-post-cycle.plm"), example("bicycle.plm")]:
            for option in ["--dot", "--dot-problems"]:
                with self.subTest(file=os.path.basename(path), option=option):
                    dot = os.path.join(self.dir, "picture.dot")
                    run([option, dot, path])
                    rendered = subprocess.run(["dot", "-Tsvg", dot], capture_output=True,
                                              timeout=120)
                    self.assertEqual(rendered.returncode, 0, rendered.stderr.decode())


class DotLooks(TempDirCase):
    def test_on_a_cycle_and_behind_one_are_drawn_differently_with_a_legend(self):
        for option in ["--dot", "--dot-problems"]:
            with self.subTest(option=option):
                dot = os.path.join(self.dir, "graph.dot")
                run([option, dot, example("seat-post-cycle.plm")])
                with open(dot, encoding="utf-8") as f:
                    text = f.read()
                nodes = dot_nodes(text)
                names = by_name(nodes)
                cycle = fill(nodes[names["Clamp"]][1])
                behind = fill(nodes[names["Bolt"]][1])
                other = fill(nodes[names["Front Wheel"]][1])
                self.assertEqual(fill(nodes[names["Seat Post"]][1]), cycle)
                self.assertEqual(len({cycle, behind, other}), 3)
                legend = re.search(r"subgraph cluster_legend \{(.*?)\n  \}", text, re.S).group(1)
                keys = dict((label, fill(rest)) for label, rest in
                            re.findall(r'key_\w+ \[label="([^"]*)"(.*)\];', legend))
                self.assertEqual(keys["not placed:\\non a cycle"], cycle)
                self.assertEqual(keys["not placed:\\nwaits behind a cycle"], behind)
                self.assertEqual(keys["not placed:\\nanother cause"], other)


    @unittest.skipIf(shutil.which("dot") is None, "Graphviz dot is not installed")
    def test_control_bytes_in_names_give_well_formed_svg(self):
        # Every C0 byte the reader takes inside quotes, and DEL, in the names of a cycle and of
        # an entity behind it: both pictures render to SVG that an XML parser accepts.
        import xml.etree.ElementTree as ElementTree
        taken = 0
        for byte in list(range(1, 0x20)) + [0x7F]:
            name = b"x" + bytes([byte]) + b"y"
            text = (b'rel r1 ' + PA.encode() + b' "' + name + b'" b\n' +
                    b'rel r2 ' + PA.encode() + b' b "' + name + b'"\n' +
                    b'rel r3 ' + PA.encode() + b' b c\norder "' + name + b'" b c\n')
            path = self.write(text)
            if run([path])[0] == 2:
                continue  # a byte the reader refuses (a line break)
            taken += 1
            for option in ["--dot", "--dot-problems"]:
                with self.subTest(byte=byte, option=option):
                    dot = os.path.join(self.dir, "picture.dot")
                    self.assertEqual(run([option, dot, path])[0], 1)
                    with open(dot, "rb") as f:
                        self.assertIn(b"x\\\\x%02Xy" % byte, f.read())
                    rendered = subprocess.run(["dot", "-Tsvg", dot], capture_output=True,
                                              timeout=120)
                    self.assertEqual(rendered.returncode, 0, rendered.stderr.decode())
                    ElementTree.fromstring(rendered.stdout)  # raises when not well-formed
        self.assertGreaterEqual(taken, 28)


class TraceNames(TempDirCase):
    def trace_of(self, options, path):
        code, out, err = run(options + [path])
        self.assertEqual(code, 0)
        return lines(out), lines(err)

    def test_each_identifier_is_followed_by_its_name(self):
        path = example("bicycle.plm")
        env = dict(os.environ, MOR_TRACE="MORPLMREOrderingTrace")
        raw = subprocess.run([PLM_ORDER, path], capture_output=True, env=env, timeout=300)
        raw_lines = lines(raw.stderr.decode())
        order, named = self.trace_of(["--trace", "--quiet"], path)
        self.assertEqual(order, BICYCLE_ORDER)
        # The lines as the library wrote them, a name after each identifier.
        stripped = [re.sub(r"([0-9A-F]{32}) \([^()]*\)", r"\1", line) for line in named]
        self.assertEqual(stripped, raw_lines)
        ids = [line for line in named if ID.search(line)]
        self.assertGreater(len(ids), 30)
        for line in ids:
            self.assertRegex(line, r"^[0-9A-F]{32} \([^()]+\)$")
        # Each relation's own ID and, for an aggregation, the ends of its line, in file order.
        expected = []
        with open(path, encoding="utf-8") as f:
            for line in f:
                tokens = [t.strip('"') for t in re.findall(r'"[^"]*"|\S+', line.split("#")[0])]
                if tokens and tokens[0] == "rel":
                    expected += [tokens[1]] + (tokens[3:5] if tokens[2] in AGGREGATION_TYPES
                                               else [])
        self.assertEqual([re.match(r".* \((.*)\)$", line).group(1) for line in ids], expected)

    def test_names_are_escaped_in_the_trace(self):
        # A name's escape sequence would act on the terminal that shows the trace.
        path = self.write(structure([("a\x1b[31mred", "b\x01")], ["b\x01", "a\x1b[31mred"]))
        trace = os.path.join(self.dir, "trace.txt")
        _, on_stderr = self.trace_of(["--trace"], path)
        self.trace_of(["--trace-file", trace], path)
        with open(trace, encoding="utf-8") as f:
            in_file = lines(f.read())
        for traced in [on_stderr, in_file]:
            named = {line[34:-1] for line in traced if ID.match(line)}
            self.assertTrue({"a\\x1B[31mred", "b\\x01"} <= named, named)
            self.assertFalse(any("\x1b" in line or "\x01" in line for line in traced))

    def test_trace_file_takes_the_lines_off_stderr(self):
        trace = os.path.join(self.dir, "trace.txt")
        path = self.write(structure([("wheel (front)", "rim"), ("rim", "spoke")],
                                    ["spoke", "rim", "wheel (front)"]))
        order, err = self.trace_of(["--trace-file", trace], path)
        self.assertEqual((order, err), (["wheel (front)", "rim", "spoke"], []))
        with open(trace, encoding="utf-8") as f:
            traced = lines(f.read())
        self.assertEqual(traced[0], "MORPLMREOrdering::ComputeOrdering:In")
        self.assertIn("wheel (front)", {line[34:-1] for line in traced if ID.match(line)})
        _, err = self.trace_of(["--trace"], path)
        self.assertEqual(err, traced)


class OutputFilesFirst(TempDirCase):
    def test_an_output_that_cannot_be_opened_stops_the_run_before_reading(self):
        missing = os.path.join(self.dir, "no-such-folder", "out")
        good = self.write(structure([("a", "b")], ["b", "a"]))
        bad = self.write("rel only-two-tokens\n", "bad.plm")
        for option in ["--dot", "--dot-problems", "--trace-file"]:
            for path in [good, bad]:
                with self.subTest(option=option, file=os.path.basename(path)):
                    code, out, err = run([option, missing, path])
                    self.assertEqual((code, out), (2, ""))
                    self.assertEqual(err, f"plm-order: cannot write {missing}: No such file or "
                                          "directory\n")

    @unittest.skipIf(not os.path.exists("/dev/full"), "no /dev/full")
    def test_an_output_that_cannot_be_written_leaves_nothing_on_stdout(self):
        path = self.write(structure([("a", "b")], ["b", "a"]))
        for option in ["--dot", "--dot-problems", "--trace-file"]:
            with self.subTest(option=option):
                code, out, err = run([option, "/dev/full", path])
                self.assertEqual((code, out, err), (
                    2, "", "plm-order: cannot write /dev/full: No space left on device\n"))

    def test_no_output_overwrites_the_structure_or_another_output(self):
        text = structure([("a", "b")], ["b", "a"])
        path = self.write(text)
        shared = os.path.join(self.dir, "picture.dot")
        cases = [
            (["--dot", path], f"plm-order: --dot names the structure file {path}; refusing to "
                              "overwrite it\n"),
            (["--trace-file", path], f"plm-order: --trace-file names the structure file {path}; "
                                     "refusing to overwrite it\n"),
            (["--dot", shared, "--dot-problems", shared],
             f"plm-order: --dot and --dot-problems name the same file {shared}\n"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                code, out, err = run(options + [path])
                self.assertEqual((code, out, err), (2, "", message))
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(f.read(), text)
        code, out, _ = run(["--dot", os.devnull, "--dot-problems", os.devnull, path])
        self.assertEqual((code, lines(out)), (0, ["a", "b"]))


    def test_an_output_where_stdout_or_stderr_goes_is_refused(self):
        path = self.write(structure([("a", "b")], ["b", "a"]))
        target = os.path.join(self.dir, "o.txt")
        link = os.path.join(self.dir, "link.txt")
        os.symlink(target, link)
        cases = [
            (["--dot", target], "stdout", "--dot and standard output"),
            (["--dot-problems", link], "stdout", "--dot-problems and standard output"),
            (["--trace-file", target], "stderr", "--trace-file and standard error"),
            (["--dot", target], "stderr", "--dot and standard error"),
        ]
        for options, stream, who in cases:
            with self.subTest(options=options, stream=stream):
                with open(target, "w", encoding="utf-8") as f:
                    f.write("old\n")
                with open(target, "ab") as shared:
                    done = subprocess.run(
                        [PLM_ORDER, *options, path], stdin=subprocess.DEVNULL,
                        stdout=shared if stream == "stdout" else subprocess.PIPE,
                        stderr=shared if stream == "stderr" else subprocess.PIPE, timeout=60)
                self.assertEqual(done.returncode, 2)
                with open(target, encoding="utf-8") as f:
                    text = f.read()
                message = f"plm-order: {who} name the same file {options[1]}\n"
                self.assertEqual(text, "old\n" + (message if stream == "stderr" else ""))
                if stream == "stdout":
                    self.assertEqual(done.stderr.decode(), message)

    def test_a_fifo_named_twice_is_refused(self):
        fifo = os.path.join(self.dir, "pipe")
        os.mkfifo(fifo)
        path = self.write(structure([("a", "b")], ["b", "a"]))
        cases = [
            (["--dot", fifo, fifo], f"plm-order: --dot names the structure file {fifo}; refusing "
                                    "to overwrite it\n"),
            (["--dot", fifo, "--trace-file", fifo, path],
             f"plm-order: --dot and --trace-file name the same file {fifo}\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                try:
                    done = subprocess.run([PLM_ORDER, *args], capture_output=True, timeout=20)
                except subprocess.TimeoutExpired:
                    self.fail("the run waits on the FIFO")
                self.assertEqual((done.returncode, done.stdout, done.stderr.decode()),
                                 (2, b"", message))


class WholeOrNothing(TempDirCase):
    """An output file is written to a temporary file beside it and renamed over it once
    written: a run that fails, or is killed, leaves the file as it was."""

    OLD = "old picture\n"

    def setUp(self):
        super().setUp()
        self.good = self.write(structure([("a", "b")], ["b", "a"]))
        self.target = os.path.join(self.dir, "o.dot")

    def reset(self, mode=0o640):
        with open(self.target, "w", encoding="utf-8") as f:
            f.write(self.OLD)
        os.chmod(self.target, mode)

    def contents(self):
        with open(self.target, encoding="utf-8") as f:
            return f.read()

    def others(self):
        return sorted(n for n in os.listdir(self.dir) if n not in ("structure.plm", "o.dot"))

    def test_a_run_that_fails_leaves_the_old_file(self):
        bad = self.write("rel only-two-tokens\n", "bad.plm")
        for option in ["--dot", "--dot-problems", "--trace-file"]:
            with self.subTest(option=option, case="bad file"):
                self.reset()
                self.assertEqual(run([option, self.target, bad])[0], 2)
                self.assertEqual((self.contents(), self.others()), (self.OLD, ["bad.plm"]))
            if os.path.exists("/dev/full"):
                with self.subTest(option=option, case="order not written"):
                    self.reset()
                    with open("/dev/full", "wb") as full:
                        done = subprocess.run([PLM_ORDER, option, self.target, self.good],
                                              stdout=full, stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual(done.returncode, 2)
                    self.assertEqual((self.contents(), self.others()), (self.OLD, ["bad.plm"]))
        os.remove(bad)

    def test_a_run_that_succeeds_or_fails_to_order_replaces_it_whole(self):
        cycle = self.write(structure([("a", "b"), ("b", "a")], ["a", "b"]), "cycle.plm")
        for path, status in [(self.good, 0), (cycle, 1)]:
            with self.subTest(status=status):
                self.reset(0o640)
                self.assertEqual(run(["--dot", self.target, path])[0], status)
                self.assertTrue(self.contents().startswith("digraph aggregation {"))
                self.assertEqual(os.stat(self.target).st_mode & 0o777, 0o640)
                self.assertEqual(self.others(), ["cycle.plm"])
        # Through a link, the file it names is replaced and the link stays.
        real = os.path.join(self.dir, "real.dot")
        os.remove(self.target)
        os.symlink("real.dot", self.target)
        with open(real, "w", encoding="utf-8") as f:
            f.write(self.OLD)
        self.assertEqual(run(["--dot", self.target, self.good])[0], 0)
        self.assertTrue(os.path.islink(self.target))
        with open(real, encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("digraph aggregation {"))

    @unittest.skipIf(os.geteuid() != 0 or shutil.which("setpriv") is None,
                     "needs root and setpriv to run as another user")
    def test_a_file_in_a_folder_that_takes_no_new_file_is_written_in_place(self):
        # Another user may write the file but create nothing beside it.
        shared = os.path.join(self.dir, "shared")
        os.mkdir(shared)
        target = os.path.join(shared, "o.dot")
        with open(target, "w", encoding="utf-8") as f:
            f.write(self.OLD)
        os.chmod(target, 0o666)
        os.chmod(shared, 0o755)
        os.chmod(self.dir, 0o755)
        os.chmod(self.good, 0o644)
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PLM_ORDER]
        if subprocess.run(nobody + ["--version"], capture_output=True, timeout=60).returncode:
            self.skipTest("plm-order cannot be run as another user here")
        done = subprocess.run(nobody + ["--dot", target, self.good], capture_output=True,
                              timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"a\nb\n", b""))
        with open(target, encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("digraph aggregation {"))
        self.assertEqual(os.listdir(shared), ["o.dot"])

    def test_a_run_killed_before_the_end_leaves_the_old_file(self):
        self.reset()
        process = subprocess.Popen([PLM_ORDER, "--dot", self.target, "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdin.write(b'rel r "Proposed Activities" a b\n')
        process.stdin.flush()
        time.sleep(0.5)
        # While the run reads, the old file is whole.
        self.assertEqual(self.contents(), self.OLD)
        process.kill()
        process.communicate(timeout=60)
        self.assertEqual(self.contents(), self.OLD)

    def stopped_run(self, sig, ignored=()):
        """Starts a run writing three outputs through temporary files, reading a structure that
        trickles in, waits until the temporary files exist and sends it `sig`."""
        report = os.path.join(self.dir, "r.html")
        trace = os.path.join(self.dir, "t.log")

        def ignore():
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)

        process = subprocess.Popen(
            [PLM_ORDER, "--dot", self.target, "--report", report, "--trace-file", trace, "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=ignore)
        process.stdin.write(b'rel r "Proposed Activities" a b\n')
        process.stdin.flush()
        deadline = time.monotonic() + 30
        while len(self.others()) < 3 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(len(self.others()), 3, "the temporary files of the three outputs")
        process.send_signal(sig)
        return process

    def test_a_run_stopped_by_a_signal_removes_its_temporary_files(self):
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]:
            with self.subTest(signal=sig.name):
                self.reset()
                process = self.stopped_run(sig)
                process.communicate(timeout=60)
                self.assertEqual(process.returncode, -sig)
                self.assertEqual((self.contents(), self.others()), (self.OLD, []))

    def test_a_signal_ignored_when_the_run_began_stays_ignored(self):
        # As under nohup: the hangup changes nothing, and the run ends well when its input does.
        self.reset()
        process = self.stopped_run(signal.SIGHUP, ignored=[signal.SIGHUP])
        time.sleep(0.2)
        process.stdin.write(b"order b a\n")
        out, _ = process.communicate(timeout=60)
        self.assertEqual((process.returncode, out), (0, b"a\nb\n"))
        self.assertTrue(self.contents().startswith("digraph aggregation {"))
        self.assertEqual(self.others(), ["r.html", "t.log"])


class AddressSpaceLimit(TempDirCase):
    """A run under an address-space limit (`ulimit -v`, as batch schedulers set) gives what an
    unlimited run gives, even where memory is only reserved ahead rather than used."""

    LIMIT = 1 << 30

    @classmethod
    def limited(cls):
        resource.setrlimit(resource.RLIMIT_AS, (cls.LIMIT, cls.LIMIT))

    def setUp(self):
        super().setUp()
        # A sanitizer's shadow memory does not fit in that address space.
        if subprocess.run([PLM_ORDER, "--version"], capture_output=True,
                          preexec_fn=self.limited, timeout=60).returncode != 0:
            self.skipTest("plm-order does not run in 1 GB of address space here")

    def expect_the_same_under_the_limit(self, path, options, free=None):
        """Runs plm-order on `path` with and without the limit; gives the free run."""
        if free is None:
            free = subprocess.run([PLM_ORDER] + options + [path], capture_output=True, timeout=120)
            self.assertEqual(free.returncode, 0, free.stderr)
        bound = subprocess.run([PLM_ORDER] + options + [path], capture_output=True,
                               preexec_fn=self.limited, timeout=120)
        self.assertEqual((bound.returncode, bound.stdout, bound.stderr),
                         (free.returncode, free.stdout, free.stderr))
        return free

    def structure(self):
        # Parts shared by many parents and parents of many parts: node lists of every length,
        # from one element to a few hundred.
        rng = random.Random(5)
        rels, names = [], ["p%d" % i for i in range(1500)]
        for i, name in enumerate(names[1:], 1):
            for parent in rng.sample(range(i), min(i, rng.choice([1, 2, 3, 8]))):
                rels.append((names[parent], name))
        for child in names[1000:1300]:
            rels.append((names[0], child))
        text = "".join('rel r%d "Realized Activities" %s %s\n' % (k, a, b)
                       for k, (a, b) in enumerate(rels))
        shuffled = names[:]
        rng.shuffle(shuffled)
        return text + "".join("order %s\n" % name for name in shuffled)

    def test_a_run_under_an_address_space_limit_gives_the_same_order(self):
        path = self.write(self.structure())
        for options in ([], ["--threads", "4"]):
            free = self.expect_the_same_under_the_limit(path, options)
            self.assertEqual(len(lines(free.stdout.decode())), 1500)

    def test_a_file_read_in_parallel_under_the_limit_gives_the_same_order(self):
        # Tens of megabytes, so that every thread reads blocks of its own and the name table is
        # cut into shards: the room they could reserve ahead exceeds the limit many times over.
        count = 600000
        rng = random.Random(7)
        listed = list(range(count + 1))
        rng.shuffle(listed)
        path = self.write("".join('rel r%d "Proposed Activities" e%d e%d\n' % (i, i, i + 1)
                                  for i in range(count)) +
                          "".join("order e%d\n" % i for i in listed))
        free = self.expect_the_same_under_the_limit(path, [])
        self.assertEqual(lines(free.stdout.decode()), ["e%d" % i for i in range(count + 1)])
        for threads in ("1", "4", "15"):
            with self.subTest(threads=threads):
                self.expect_the_same_under_the_limit(path, ["--threads", threads], free)


class Progress(TempDirCase):
    """The progress line is drawn on a terminal only; a structure trickling in through a pipe
    makes the run last long enough to see it."""

    HEAD = structure([("a", "b")], ["b", "a", "lone"])

    def run_slowly(self, options, stderr_is_terminal):
        if stderr_is_terminal:
            master, slave = pty.openpty()
        else:
            master, slave = os.pipe()
        env = dict(os.environ)
        env.pop("MOR_TRACE", None)
        process = subprocess.Popen([PLM_ORDER, *options, "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=slave, env=env)
        os.close(slave)
        process.stdin.write(self.HEAD[:10].encode())
        process.stdin.flush()
        seen = b""
        deadline = time.monotonic() + 2.5
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                seen += os.read(master, 4096)
        process.stdin.write(self.HEAD[10:].encode())
        process.stdin.close()
        out = process.stdout.read()
        process.wait(timeout=60)
        while True:
            try:
                ready, _, _ = select.select([master], [], [], 0.5)
                chunk = os.read(master, 4096) if ready else b""
            except OSError:  # the terminal's other side is closed
                chunk = b""
            if not chunk:
                break
            seen += chunk
        os.close(master)
        return process.returncode, out.decode(), seen.decode()

    def test_a_line_on_a_terminal_cleared_at_the_end(self):
        code, out, seen = self.run_slowly([], True)
        self.assertEqual((code, lines(out)), (0, ["lone", "a", "b"]))
        self.assertRegex(seen, r"\rplm-order: reading <stdin> \(\d+ s\) *\r")
        # Every stage's line starts with a carriage return and is drawn over the last one.
        drawn = re.findall(r"\r(plm-order: [a-z]+ [^\r]*?) *(?=\r)", seen)
        width = max(len(text) for text in drawn)
        # Cleared: blanks over the widest line, then the notes from the line's start.
        clear = "\r" + " " * width + "\r"
        self.assertIn(clear, seen)
        after = seen[seen.rindex(clear) + len(clear):]
        self.assertEqual(after.replace("\r\n", "\n"),
                         UNRELATED_NOTE.format("1 listed entity is") + "\n")

    def test_a_run_goes_on_without_the_line_when_its_thread_cannot_start(self):
        def no_room_for_a_thread():
            # A thread's stack is as large as the stack limit; the address space has no room
            # for one of 1 GB.
            resource.setrlimit(resource.RLIMIT_STACK, (1 << 30, resource.RLIM_INFINITY))
            resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))
        # A sanitizer's shadow memory does not fit in that address space.
        if subprocess.run([PLM_ORDER, "--version"], capture_output=True,
                          preexec_fn=no_room_for_a_thread, timeout=60).returncode != 0:
            self.skipTest("plm-order does not run in 512 MB of address space here")
        master, slave = pty.openpty()
        path = self.write(self.HEAD)
        done = subprocess.run([PLM_ORDER, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=slave, preexec_fn=no_room_for_a_thread, timeout=60)
        os.close(slave)
        seen = b""
        while True:
            ready, _, _ = select.select([master], [], [], 0.5)
            try:
                chunk = os.read(master, 4096) if ready else b""
            except OSError:
                chunk = b""
            if not chunk:
                break
            seen += chunk
        os.close(master)
        self.assertEqual((done.returncode, lines(done.stdout.decode())), (0, ["lone", "a", "b"]))
        self.assertEqual(seen.decode().replace("\r\n", "\n"),
                         UNRELATED_NOTE.format("1 listed entity is") + "\n")

    def test_the_file_name_is_escaped_on_the_line(self):
        fifo = os.path.join(self.dir, "evil\x1b[31m.plm")
        os.mkfifo(fifo)
        master, slave = pty.openpty()
        process = subprocess.Popen([PLM_ORDER, fifo], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        with open(fifo, "wb") as writer:
            writer.write(self.HEAD[:10].encode())
            writer.flush()
            seen = b""
            deadline = time.monotonic() + 2.5
            while time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    seen += os.read(master, 4096)
            writer.write(self.HEAD[10:].encode())
        process.communicate(timeout=60)
        os.close(master)
        self.assertIn("plm-order: reading " + fifo.replace("\x1b", "\\x1B"), seen.decode())
        self.assertNotIn(b"\x1b", seen)

    def test_nothing_when_stderr_is_no_terminal_or_with_quiet(self):
        for options, terminal, expected in [
                ([], False, UNRELATED_NOTE.format("1 listed entity is") + "\n"),
                (["--quiet"], True, "")]:
            with self.subTest(options=options, terminal=terminal):
                code, out, seen = self.run_slowly(options, terminal)
                self.assertEqual((code, lines(out)), (0, ["lone", "a", "b"]))
                self.assertEqual(seen.replace("\r\n", "\n"), expected)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        # One class per CTest test; an unknown name is an error, not an empty run.
        if not isinstance(globals().get(sys.argv[1]), type):
            sys.exit(f"no test class {sys.argv[1]}")
    unittest.main(verbosity=2)
