#!/usr/bin/env python3
"""Command-line tests of what plm-order tells about an order: cycle groups, --break-cycles,
repeated relation IDs, and the shapes on which the analysis must stay linear.

Run by CTest, one test class per CTest test:  plm_order_analysis_test.py CLASS
The environment is that of plm_order_test.py, whose helpers this script uses.
"""

import json
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plm_order_test import FAILED, TempDirCase, aggregation_edges, example, lines, run  # noqa: E402

PA = '"Proposed Activities"'


def structure(pairs, order):
    """A structure file: one aggregation relation per (aggregating, aggregated) pair."""
    text = "".join(f"rel R{i} {PA} {a} {b}\n" for i, (a, b) in enumerate(pairs))
    return text + "order " + " ".join(order) + "\n"


def no_null(value):
    if value is None:
        return False
    if isinstance(value, list):
        return all(no_null(v) for v in value)
    if isinstance(value, dict):
        return all(no_null(v) for v in value.values())
    return True


def groups_behind(result):
    """Per unplaced entity: the numbers of the groups it waits behind, its own left out, from
    its group_set, each set's groups and the sets it takes in."""
    sets = result["group_sets"]
    full = []
    for entry in sets:  # a set takes in only sets before it
        self_groups = set(entry["groups"])
        for other in entry["with"]:
            self_groups |= full[other]
        full.append(self_groups)
    return {u["entity"]: sorted(full[u["group_set"]] - {u.get("group")})
            for u in result["unplaced"] if "group_set" in u}


class Json(TempDirCase):
    def json_of(self, args, check_sets=True):
        code, out, err = run(["--json"] + args)
        result = json.loads(out)
        self.assertTrue(no_null(result), "the JSON holds a null")
        if check_sets:  # the counts agree with the sets
            behind = groups_behind(result)
            for entry in result["unplaced"]:
                if "group_set" in entry:
                    self.assertEqual(entry.get("groups_behind", 0), len(behind[entry["entity"]]))
        return code, result, err


class QuadraticShapes(Json):
    """Shapes that once cost quadratic time in the analysis, at 10^5; checked for results."""
    N = 100000

    def test_hub_on_a_cycle(self):
        # x <-> y, x aggregating N others, which are the entities to order.
        n = self.N
        path = self.write(structure([("x", "y"), ("y", "x")] + [("x", f"e{i}") for i in range(n)],
                                    [f"e{i}" for i in range(n)]))
        code, result, _ = self.json_of([path])
        self.assertEqual((code, result["order"], result["listed"]), (1, [], n))
        self.assertEqual(result["cycle_groups"], [
            {"group": 1, "rank": 1, "blocked": n, "would_place": n, "members": ["x", "y"],
             "cycle": ["x", "y", "x"]}])
        self.assertEqual(len(result["unplaced"]), n)
        behind = groups_behind(result)
        for entry in result["unplaced"]:
            self.assertEqual((entry["reason"], entry["waits_for"], entry["cause"],
                              behind[entry["entity"]], entry["nearest_group"]),
                             ("behind-cycle", "x", 0, [1], 1))
        self.assertEqual(result["causes"], [{"entity": "x", "reason": "on-cycle", "group": 1}])
        code, _, err = run(["--explain", path])
        self.assertEqual(code, 1)
        err = lines(err)
        self.assertEqual(len(err), 4 + 20 + 2)
        self.assertEqual(err[2], f"group 1: 2 entities: x, y; cycle: x -> y -> x; {n} entities "
                                 f"wait behind it; breaking it alone would place {n}")
        self.assertEqual(err[4 + 19], "e19: not placed: it waits behind cycle group 1: e19 <- x")
        self.assertEqual(err[4 + 20], f"group 1: {n - 20} more entities to order not placed on or "
                                      "behind it (--explain=all lists every one)")
        _, _, err = run(["--explain=all", path])
        self.assertEqual(len(lines(err)), n + 5)

    def test_fan_behind_a_cycle(self):
        # a <-> b, b aggregating N others, all listed.
        n = self.N
        path = self.write(structure([("a", "b"), ("b", "a")] + [("b", f"e{i}") for i in range(n)],
                                    ["a", "b"] + [f"e{i}" for i in range(n)]))
        code, result, _ = self.json_of([path])
        self.assertEqual((code, result["order"], result["placed"]), (1, [], 0))
        self.assertEqual(result["cycle_groups"][0]["blocked"], n)
        self.assertEqual([u["group"] for u in result["unplaced"][:2]], [1, 1])
        behind = groups_behind(result)
        self.assertEqual({(u["reason"], u["waits_for"], tuple(behind[u["entity"]]))
                          for u in result["unplaced"][2:]}, {("behind-cycle", "b", (1,))})
        code, _, err = run(["--explain", path])
        self.assertEqual(lines(err)[6], "e0: not placed: it waits behind cycle group 1: e0 <- b")

    def test_entity_offered_before_its_parents(self):
        # f listed first, then its N/2 parents, then its N/2 children, then an entity in no
        # relation that stops the first pass (given to the library as written).
        half = self.N // 2
        parents = [f"p{i}" for i in range(half)]
        children = [f"c{i}" for i in range(half)]
        path = self.write(structure([(p, "f") for p in parents] + [("f", c) for c in children],
                                    ["f"] + parents + children + ["lone"]))
        code, result, _ = self.json_of(["--strict", path])
        self.assertEqual((code, result["order"], result["cycle_groups"]), (1, parents, []))
        unplaced = result["unplaced"]
        self.assertEqual([u["entity"] for u in unplaced], ["f"] + children + ["lone"])
        last = parents[-1]
        self.assertEqual(unplaced[0]["message"],
                         f"the first pass offered it before its prerequisite {last} was placed, "
                         "then stopped at lone, so nothing offered it again")
        for entry in unplaced[1:-1]:
            self.assertEqual((entry["reason"], entry["waits_for"],
                              result["causes"][entry["cause"]]["entity"]),
                             ("waits-for-offered-too-early", "f", "f"))
            self.assertIn(f"before its prerequisite {last} was placed", entry["message"])
        self.assertEqual((unplaced[-1]["reason"], unplaced[-1]["not_offered"]),
                         ("no-aggregation-relation", []))

    def test_long_chain_behind_a_long_cycle(self):
        # A ring of N/2 and a chain of N/2 hanging from it: the JSON gives every chain link by
        # link and the ring once, in full.
        half = self.N // 2
        ring = [(f"r{i}", f"r{(i + 1) % half}") for i in range(half)]
        chain = [("r0" if i == 0 else f"d{i - 1}", f"d{i}") for i in range(half)]
        path = self.write(structure(ring + chain, [f"d{i}" for i in reversed(range(half))]))
        code, result, _ = self.json_of([path])
        self.assertEqual(code, 1)
        (group,) = result["cycle_groups"]
        self.assertEqual((len(group["members"]), group["blocked"]), (half, half))
        cycle = group["cycle"]
        self.assertEqual((len(cycle), cycle[0], cycle[-1]), (half + 1, cycle[-1], cycle[0]))
        self.assertTrue(set(zip(cycle, cycle[1:])) <= set(ring))
        waits_for = {u["entity"]: u.get("waits_for") for u in result["unplaced"]}
        waits_for.update({w["entity"]: w.get("waits_for") for w in result["unlisted_waiting"]})
        walk, entity = [], f"d{half - 1}"
        while entity is not None:
            walk.append(entity)
            entity = waits_for.get(entity)
        self.assertEqual(walk, [f"d{i}" for i in reversed(range(half))] + ["r0"])
        self.assertEqual({result["causes"][u["cause"]]["entity"] for u in result["unplaced"]},
                         {"r0"})

    def test_many_groups(self):
        # N/2 entities that aggregate themselves, each aggregating one more.
        g = self.N // 2
        path = self.write(structure([p for i in range(g) for p in [(f"s{i}", f"s{i}"),
                                                                   (f"s{i}", f"k{i}")]],
                                    [f"k{i}" for i in range(g)] + [f"s{i}" for i in range(g)]))
        code, result, _ = self.json_of([path])
        self.assertEqual((code, len(result["cycle_groups"])), (1, g))
        number = {group["members"][0]: group["group"] for group in result["cycle_groups"]}
        self.assertEqual({group["blocked"] for group in result["cycle_groups"]}, {1})
        behind = groups_behind(result)
        for entry in result["unplaced"][:g]:
            parent = "s" + entry["entity"][1:]
            self.assertEqual((behind[entry["entity"]], entry["nearest_group"]),
                             ([number[parent]], number[parent]))

    def test_chained_groups(self):
        # N/4 groups of two, each behind the one before, each aggregating one more entity:
        # the last entities wait behind every group.
        g = self.N // 4
        pairs = []
        for i in range(g):
            pairs += [(f"g{i}a", f"g{i}b"), (f"g{i}b", f"g{i}a"), (f"g{i}b", f"k{i}")]
            if i:
                pairs.append((f"g{i - 1}a", f"g{i}a"))
        path = self.write(structure(pairs, [f"k{i}" for i in range(g)]))
        # The sets are as large as the square of N: check them on the first entities only.
        code, result, _ = self.json_of([path], check_sets=False)
        sets = result["group_sets"]
        for entry in result["unplaced"][:50]:
            chain, set_id = [], entry["group_set"]
            while True:
                chain += sets[set_id]["groups"]
                if not sets[set_id]["with"]:
                    break
                (set_id,) = sets[set_id]["with"]
            self.assertEqual(len(chain), entry["groups_behind"])
        self.assertEqual((code, len(result["cycle_groups"])), (1, g))
        blocked = sorted(group["blocked"] for group in result["cycle_groups"])
        self.assertEqual(blocked, list(range(1, g + 1)))
        counts = [u.get("groups_behind", 0) for u in result["unplaced"]]
        self.assertEqual(counts, list(range(1, g + 1)))
        # The first group blocks every entity, so it is ranked first.
        self.assertEqual(result["cycle_groups"][0]["blocked"], g)
        _, _, err = run(["--explain=all", path])
        number = {group["members"][0]: group["group"] for group in result["cycle_groups"]}
        self.assertIn(f"k{g - 1}: not placed: it waits behind {g} cycle groups, the nearest "
                      f"group {number[f'g{g - 1}a']}: k{g - 1} <- g{g - 1}b", lines(err))


class CycleGroups(Json):
    # Group {a, b, c}, then group {d, e} behind it, and {s} on its own. x waits behind both
    # of the first two, nearest {d, e}; y behind x; z behind {s}; m between c and x.
    PAIRS = [("a", "b"), ("b", "c"), ("c", "a"), ("d", "e"), ("e", "d"), ("s", "s"), ("c", "d"),
             ("c", "m"), ("m", "x"), ("e", "x"), ("x", "y"), ("s", "z")]
    ORDER = ["a", "b", "c", "d", "e", "s", "m", "x", "y", "z"]

    def test_groups_largest_first_and_every_group_an_entity_waits_behind(self):
        path = self.write(structure(self.PAIRS, self.ORDER))
        code, _, err = run(["--explain", path])
        self.assertEqual(code, 1)
        self.assertEqual(lines(err), [
            "summary: 0 of 10 entities to order placed; 10 not placed, 10 of them on or behind a "
            "cycle",
            "cycle groups: 3, those that block the most first",
            # Breaking {a, b, c} alone places a, b, c and m; x and y wait behind {d, e} too.
            "group 1: 3 entities: a, b, c; cycle: a -> b -> c -> a; 5 entities wait behind it; "
            "breaking it alone would place 4",
            "  set aside to break it: line 3: R2: c aggregates a",
            "group 2: 2 entities: d, e; cycle: d -> e -> d; 2 entities wait behind it; breaking it "
            "alone would place 0",
            "  set aside to break it: line 5: R4: e aggregates d",
            "group 3: 1 entity: s; cycle: s -> s; 1 entity waits behind it; breaking it alone "
            "would place 2",
            "  set aside to break it: line 6: R5: s aggregates s",
            "a: not placed: it lies on a cycle: a -> b -> c -> a (group 1)",
            "b: not placed: it lies on a cycle: b -> c -> a -> b (group 1)",
            "c: not placed: it lies on a cycle: c -> a -> b -> c (group 1)",
            "d: not placed: it lies on a cycle: d -> e -> d (group 2); it also waits behind 1 "
            "other cycle group, the nearest group 1",
            "e: not placed: it lies on a cycle: e -> d -> e (group 2); it also waits behind 1 "
            "other cycle group, the nearest group 1",
            "s: not placed: it lies on a cycle: s -> s (group 3)",
            "m: not placed: it waits behind cycle group 1: m <- c",
            "x: not placed: it waits behind 2 cycle groups, the nearest group 2: x <- e",
            "y: not placed: it waits behind 2 cycle groups, the nearest group 2: y <- x <- e",
            "z: not placed: it waits behind cycle group 3: z <- s",
            "plm-order: ordering failed (result 0x80004005): 0 of 10 entities to order placed "
            "(--break-cycles orders past cycles, naming the relations it sets aside)",
        ])
        _, result, _ = self.json_of([path])
        self.assertEqual([(g["group"], g["rank"], g["members"], g["blocked"], g["would_place"])
                          for g in result["cycle_groups"]],
                         [(1, 1, ["a", "b", "c"], 5, 4), (2, 2, ["d", "e"], 2, 0),
                          (3, 3, ["s"], 1, 2)])
        behind = groups_behind(result)
        fields = {u["entity"]: (u.get("group"), behind[u["entity"]], u.get("nearest_group"))
                  for u in result["unplaced"]}
        self.assertEqual(fields, {
            "a": (1, [], None), "b": (1, [], None), "c": (1, [], None),
            "d": (2, [1], 1), "e": (2, [1], 1), "s": (3, [], None),
            "m": (None, [1], 1), "x": (None, [1, 2], 2), "y": (None, [1, 2], 2),
            "z": (None, [3], 3)})

    def test_would_place_counts_what_nothing_else_holds_back(self):
        # (pairs, listed, would_place per group number): x waits behind {a, b} and behind the
        # unlisted root r, y behind {a, b} only, z behind both groups.
        cases = [
            ([("a", "b"), ("b", "a"), ("a", "x"), ("r", "x"), ("a", "y")], ["a", "b", "x", "y"],
             {1: 3}),
            ([("a", "b"), ("b", "a"), ("c", "c"), ("a", "z"), ("c", "z"), ("a", "y")],
             ["a", "b", "c", "y", "z"], {1: 3, 2: 1}),
        ]
        for pairs, listed, expected in cases:
            with self.subTest(pairs=pairs):
                _, result, _ = self.json_of([self.write(structure(pairs, listed))])
                self.assertEqual({g["group"]: g["would_place"] for g in result["cycle_groups"]},
                                 expected)

    def test_large_group_in_full_in_json_shortened_in_text(self):
        n = 30
        ring = [(f"r{i:02}", f"r{(i + 1) % n:02}") for i in range(n)]
        chord = ("r20", "r05")  # a second cycle inside the group
        path = self.write(structure(ring + [chord], [f"r{i:02}" for i in range(n)]))
        _, result, _ = self.json_of([path])
        (group,) = result["cycle_groups"]
        self.assertEqual(group["members"], [f"r{i:02}" for i in range(n)])
        cycle = group["cycle"]
        self.assertEqual(cycle[0], cycle[-1])
        self.assertTrue(set(zip(cycle, cycle[1:])) <= set(ring + [chord]))
        self.assertEqual(len(set(cycle)), len(cycle) - 1)  # a simple cycle
        _, _, err = run(["--explain", path])
        header = lines(err)[2]
        self.assertTrue(header.startswith("group 1: 30 entities: r00, r01, "), header)
        self.assertIn(", r19 and 10 more; cycle: r00 -> ", header)
        self.assertIn(" -> ... -> ", header)
        self.assertIn(f"({len(cycle) - 1} entities); 0 entities wait behind it", header)

    def test_random_structures_against_reachability(self):
        # Groups, the groups behind each entity, their counts and `blocked`, checked against a
        # search from every group, on sparse random structures with many groups whose paths
        # join.
        rnd = random.Random(11)
        for trial in range(6):
            with self.subTest(trial=trial):
                n = 150
                forward = [sorted(rnd.sample(range(n), 2)) for _ in range(250)]
                back = []  # small cycles, some of them joined
                for a in rnd.sample(range(n - 3), 25):
                    b = a + rnd.randint(1, 3)
                    back += [(a, b), (b, a)]
                loops = [(a, a) for a in rnd.sample(range(n), 5)]
                pairs = [(f"e{a}", f"e{b}") for a, b in forward + back + loops]
                related = sorted({x for pair in pairs for x in pair}, key=lambda e: int(e[1:]))
                order = list(related)
                rnd.shuffle(order)
                path = self.write(structure(pairs, order))
                _, result, _ = self.json_of([path])
                unplaced = set(order) - set(result["order"])
                post = {}
                for a, b in pairs:
                    post.setdefault(a, set()).add(b)

                def reach(start):
                    seen, stack = {start}, [start]
                    while stack:
                        for w in post.get(stack.pop(), ()):
                            if w not in seen:
                                seen.add(w)
                                stack.append(w)
                    return seen

                reached = {v: reach(v) for v in unplaced}
                members = {g["group"]: set(g["members"]) for g in result["cycle_groups"]}
                self.assertGreater(len(members), 10)
                # A group: the entities that reach one another, with a cycle among them.
                for number, group in members.items():
                    first = next(iter(group))
                    self.assertEqual(group, {v for v in unplaced
                                             if v in reached[first] and first in reached[v]})
                    self.assertTrue(len(group) > 1 or first in post.get(first, ()))
                grouped = set().union(*members.values()) if members else set()
                for v in unplaced:
                    on_cycle = any(v in post.get(w, ()) for w in reached[v] if v in reached[w])
                    self.assertEqual(on_cycle, v in grouped, v)
                expected = {v: sorted(number for number, group in members.items()
                                      if v not in group and v in reached[next(iter(group))])
                            for v in unplaced}
                self.assertEqual(groups_behind(result),
                                 {v: e for v, e in expected.items() if e or v in grouped})
                listed = {g["group"]: g for g in result["cycle_groups"]}
                for number, group in members.items():
                    self.assertEqual(listed[number]["blocked"],
                                     sum(1 for v in unplaced if number in expected[v]))
                    # Breaking it alone places what nothing else holds back (every entity is
                    # listed, so only cycles hold any back).
                    own = {v: {n for n, g in members.items() if v in g} for v in unplaced}
                    self.assertEqual(listed[number]["would_place"],
                                     sum(1 for v in unplaced
                                         if set(expected[v]) | own[v] == {number}))
                # Listed by what they block, then by size, then by number; ranks in that order.
                keys = [(-g["blocked"], -len(g["members"]), g["group"])
                        for g in result["cycle_groups"]]
                self.assertEqual(keys, sorted(keys))
                self.assertEqual([g["rank"] for g in result["cycle_groups"]],
                                 list(range(1, len(keys) + 1)))

                def distances(group):  # from the nearest member of the group
                    distance, frontier = {v: 0 for v in group}, list(group)
                    while frontier:
                        following = []
                        for u in frontier:
                            for w in post.get(u, ()):
                                if w not in distance:
                                    distance[w] = distance[u] + 1
                                    following.append(w)
                        frontier = following
                    return distance

                far = {number: distances(group) for number, group in members.items()}
                for entry in result["unplaced"]:
                    v = entry["entity"]
                    if "nearest_group" not in entry:
                        continue

                    def to(number):  # to v, or to the nearest member of v's group
                        own = members.get(entry.get("group"), {v})
                        return min(far[number].get(w, n) for w in own)

                    self.assertEqual(to(entry["nearest_group"]),
                                     min(to(number) for number in expected[v]), v)

    def test_no_group_no_header(self):
        path = self.write(structure([("w", "h")], ["h"]))
        _, _, err = run(["--explain", path])
        self.assertFalse(any(line.startswith("cycle groups") for line in lines(err)))
        _, result, _ = self.json_of([path])
        self.assertEqual(result["cycle_groups"], [])
        self.assertEqual(result["unlisted_waiting"], [{"entity": "w", "cause": 0}])
        self.assertEqual(result["causes"], [{"entity": "w", "reason": "waits-for-unlisted"}])


class BreakCycles(Json):
    def test_seat_post(self):
        # The list puts the seat post before the clamp: the link back from the clamp is cut.
        code, out, err = run(["--break-cycles", example("seat-post-cycle.plm")])
        self.assertEqual(code, 1)
        self.assertEqual(lines(out), ["Bicycle", "Frame", "Seat Post", "Clamp", "Bolt"])
        self.assertEqual(lines(err), [
            "plm-order: set aside relation a4 on line 12: Clamp aggregates Seat Post (group 1)",
            "plm-order: ordering failed (result 0x80004005); with 1 relation set aside to break "
            "1 cycle group, ordered again (result 0x80004005): 5 of 7 entities to order placed "
            "(--explain tells why)"])
        code, result, _ = self.json_of(["--break-cycles", example("seat-post-cycle.plm")])
        self.assertEqual((code, result["status"], result["result"]), (1, "cycles-broken", FAILED))
        self.assertEqual(result["set_aside"], [{"relation": "a4", "aggregating": "Clamp",
                                                "aggregated": "Seat Post", "line": 12, "group": 1}])
        self.assertEqual(result["cycle_groups"][0]["members"], ["Seat Post", "Clamp"])
        self.assertEqual([u["entity"] for u in result["unplaced"]], ["Front Wheel", "Hub"])
        self.assertIn("--break-cycles", run(["--help"])[1])

    def test_steering_on_the_seat_post(self):
        # (options, the rel line set aside): a3 on line 11 (Seat Post -> Clamp) is right, a4
        # on line 12 (Clamp -> Seat Post) wrong, as the file's comment says.
        keep_file = self.write("# right as entered\na3\n", "keep.txt")
        cut_file = self.write("11  # cheap\n", "cut.txt")
        cases = [
            ([], 12),
            (["--keep", "a3"], 12),
            (["--keep=11"], 12),
            (["--keep", "a4"], 11),
            (["--keep", "12"], 11),
            (["--keep-file", keep_file], 12),
            (["--cut-first", "a3"], 11),
            (["--cut-file", cut_file], 11),
            (["--cut-first", "a3", "--keep", "a3"], 12),  # kept wins
        ]
        for options, line in cases:
            with self.subTest(options=options):
                code, result, err = self.json_of(["--break-cycles"] + options +
                                                 [example("seat-post-cycle.plm")])
                self.assertEqual((code, result["status"]), (1, "cycles-broken"), err)
                self.assertEqual([r["line"] for r in result["set_aside"]], [line])

    def test_line_numbers_of_rel_lines_in_several_runs(self):
        # Rel lines on lines 2-3 and 6-7, a blank line, a comment and the order line around them:
        # every line number told or taken is the file's own.
        path = self.write("# two runs of rel lines\n"
                          'rel x1 "Proposed Activities" A B\n'
                          'rel x2 "Proposed Activities" B C\n'
                          "\n"
                          "# the cycle\n"
                          'rel x3 "Proposed Activities" C D\n'
                          'rel x4 "Proposed Activities" D C\n'
                          "order A B C D\n")
        for options, line in [(["--cut-first", "6"], 6), (["--cut-first", "7"], 7),
                              (["--keep", "7"], 6), (["--keep", "6"], 7)]:
            with self.subTest(options=options):
                code, result, err = self.json_of(["--break-cycles"] + options + [path])
                self.assertEqual((code, result["status"]), (1, "cycles-broken"), err)
                self.assertEqual([(r["relation"], r["line"]) for r in result["set_aside"]],
                                 [(f"x{line - 3}", line)])
        for number in ["1", "4", "5", "8", "9"]:
            with self.subTest(number=number):
                code, out, err = run(["--break-cycles", "--keep", number, path])
                self.assertEqual((code, out), (2, ""))
                self.assertIn("(give a relation ID or the line number of a rel line)", err)
        _, _, err = run(["--explain", path])
        self.assertIn("  set aside to break it: line 7: x4: D aggregates C", lines(err))

    def test_library_example(self):
        # The small group of two libraries blocks the most: it is listed first, and --keep
        # makes the breaking set aside the link the file's comment calls wrong.
        path = example("library-cycle.plm")
        _, _, err = run(["--explain", path])
        self.assertEqual(lines(err)[2], "group 2: 2 entities: core, util; cycle: core -> util -> "
                                        "core; 6 entities wait behind it; breaking it alone "
                                        "would place 8")
        for options, cut in [([], "core-before-util"), (["--keep", "core-before-util"],
                                                        "util-before-core")]:
            with self.subTest(options=options):
                code, result, _ = self.json_of(["--break-cycles"] + options + [path])
                self.assertEqual((code, len(result["order"])), (1, 12))
                self.assertEqual({r["relation"] for r in result["set_aside"]},
                                 {cut, "token-before-parser"})

    def test_kept_relations_that_close_a_cycle_are_reported(self):
        options = ["--break-cycles", "--keep", "a3", "--keep", "a4", example("seat-post-cycle.plm")]
        code, out, err = run(options)
        self.assertEqual((code, lines(out)), (1, ["Bicycle", "Frame"]))
        self.assertEqual(lines(err)[-1],
                         "plm-order: cannot break cycles: the relations to keep close a cycle, "
                         "Seat Post -> Clamp -> Seat Post (a3 on line 11, a4 on line 12); keep "
                         "fewer of them")
        code, result, _ = self.json_of(options)
        self.assertEqual((code, result["status"]), (1, "kept-cycle"))
        self.assertEqual(result["kept_cycle"], {
            "cycle": ["Seat Post", "Clamp", "Seat Post"],
            "relations": [{"relation": "a3", "line": 11}, {"relation": "a4", "line": 12}]})
        self.assertNotIn("set_aside", result)
        # The groups the entries and the group sets name are those listed.
        self.assertEqual([(g["group"], g["members"]) for g in result["cycle_groups"]],
                         [(1, ["Seat Post", "Clamp"])])
        named = {e["group"] for e in result["unplaced"] if "group" in e}
        named |= {g for s in result["group_sets"] for g in s["groups"]}
        self.assertEqual(named, {1})
        for bad in [["--keep", "a9"], ["--cut-first", "3"], ["--keep", "11x"]]:
            with self.subTest(option=bad):
                code, out, err = run(["--break-cycles"] + bad + [example("seat-post-cycle.plm")])
                self.assertEqual((code, out), (2, ""))
                self.assertIn("(give a relation ID or the line number of a rel line)", err)

    def test_kept_relations_are_never_set_aside_on_random_structures(self):
        # Kept relations run forwards in a hidden order, so they close no cycle: the breaking
        # must keep them all, set aside cut-first ones where that suffices, and leave an
        # order that every other relation respects.
        rnd = random.Random(23)
        for trial in range(6):
            with self.subTest(trial=trial):
                n = 120
                hidden = list(range(n))
                rnd.shuffle(hidden)
                rank = {v: k for k, v in enumerate(hidden)}
                pairs = [tuple(rnd.sample(range(n), 2)) for _ in range(500)]
                kept = {i for i, (a, b) in enumerate(pairs) if rank[a] < rank[b] and
                        rnd.random() < 0.5}
                path = self.write(structure([(f"e{a}", f"e{b}") for a, b in pairs],
                                            [f"e{i}" for i in range(n)]))
                keep = self.write("".join(f"R{i}\n" for i in sorted(kept)), "keep.txt")
                code, result, err = self.json_of(["--break-cycles", "--keep-file", keep, path])
                self.assertEqual(code, 1, err)
                set_aside = {int(r["relation"][1:]) for r in result["set_aside"]}
                self.assertFalse(set_aside & kept)
                self.assertEqual(sorted(result["order"]), sorted(f"e{i}" for i in range(n)))
                position = {e: k for k, e in enumerate(result["order"])}
                for i, (a, b) in enumerate(pairs):
                    if i not in set_aside:
                        self.assertLess(position[f"e{a}"], position[f"e{b}"])

    def test_few_relations_set_aside(self):
        ring = [(f"r{i}", f"r{(i + 1) % 50}") for i in range(50)]
        both = [(a, b) for a in "pqrs" for b in "pqrs" if a != b]  # every arc both ways
        cases = [
            ([("a", "a"), ("a", "b")], 1),
            (ring, 1),
            (both, 6),
        ]
        for pairs, count in cases:
            with self.subTest(pairs=pairs[:3]):
                names = sorted({x for pair in pairs for x in pair})
                code, result, _ = self.json_of(["--break-cycles",
                                                self.write(structure(pairs, names))])
                self.assertEqual((code, result["status"]), (1, "cycles-broken"))
                self.assertEqual(len(result["set_aside"]), count)
                self.assertEqual(sorted(result["order"]), names)

    def test_entity_whose_only_relation_is_set_aside(self):
        # s aggregates only itself: once that relation is set aside it is in no relation, so
        # by default it goes first; given to the library as written it stops the first pass.
        path = self.write(structure([("a", "b"), ("b", "a"), ("s", "s")], ["s", "a", "b"]))
        code, out, err = run(["--break-cycles", path])
        self.assertEqual((code, lines(out)), (1, ["s", "a", "b"]))
        self.assertIn("plm-order: note: 1 listed entity is in no aggregation relation: placed "
                      "first", lines(err))
        code, result, _ = self.json_of(["--break-cycles", "--strict", path])
        self.assertEqual((code, result["status"], result["order"]), (1, "cycles-broken", []))
        self.assertEqual([(u["entity"], u["reason"]) for u in result["unplaced"]],
                         [("s", "no-aggregation-relation"), ("a", "not-offered"),
                          ("b", "not-offered")])

    def test_random_structures_are_ordered_completely(self):
        rnd = random.Random(7)
        for migration in [False, True]:
            for trial in range(4):
                with self.subTest(migration=migration, trial=trial):
                    n = 300
                    text, relation = [], 0
                    for i in range(n - 1):  # a spine, so that every entity has a relation
                        text.append(f"rel R{relation} {PA} e{i} e{i + 1}")
                        relation += 1
                    for _ in range(900):
                        a, b = rnd.randrange(n), rnd.randrange(n)
                        # Under --migration, some IDs repeat on several lines.
                        rid = rnd.randrange(relation) if migration and rnd.random() < 0.2 \
                            else relation
                        relation += rid == relation
                        text.append(f"rel R{rid} {PA} e{a} e{b}")
                    order = [f"e{i}" for i in range(n)]
                    rnd.shuffle(order)
                    path = self.write("\n".join(text) + "\norder " + " ".join(order) + "\n")
                    options = ["--break-cycles"] + (["--migration"] if migration else [])
                    code, result, err = self.json_of(options + [path])
                    self.assertEqual((code, result["status"]), (1, "cycles-broken"))
                    self.assertEqual(sorted(result["order"]), sorted(order))
                    set_aside = {r["line"] for r in result["set_aside"]}
                    self.assertEqual(len(lines(err)), len(set_aside) + 1)
                    group_of = {m: g["group"] for g in result["cycle_groups"] for m in g["members"]}
                    position = {e: k for k, e in enumerate(result["order"])}
                    edges = aggregation_edges(path, migration)
                    for line, (a, b) in enumerate(edges, start=1):
                        if line in set_aside:
                            self.assertEqual(group_of[a], group_of[b])
                        else:
                            self.assertLess(position[a], position[b])
                    self.assertLess(len(set_aside), len(edges) // 2)

    def test_without_cycles_nothing_changes(self):
        for options in [[], ["--explain"]]:
            with self.subTest(options=options):
                plain = run(options + [example("bicycle.plm")])
                self.assertEqual(run(["--break-cycles"] + options + [example("bicycle.plm")]),
                                 plain)
        # It fails, but for no cycle: the run is the same, and only the plain run, which does not
        # look for cycles, points to --break-cycles as a way on.
        path = self.write(structure([("w", "h")], ["h"]))
        code, out, err = run([path])
        self.assertTrue(err.endswith("; --break-cycles orders past cycles, naming the relations "
                                     "it sets aside)\n"), err)
        self.assertEqual(run(["--break-cycles", path]),
                         (code, out, err.replace("; --break-cycles orders past cycles, naming the "
                                                 "relations it sets aside", "")))
        self.assertEqual(run(["--explain", path])[2].splitlines()[-1],
                         "plm-order: ordering failed (result 0x80004005): 0 of 1 entity to order "
                         "placed")


class BoundedOutput(TempDirCase):
    """What an output costs follows what it prints, and what it prints follows the input."""

    def test_outputs_without_group_sets_on_many_groups_feeding_a_chain(self):
        # Each of G groups (an entity aggregating itself) aggregates one link of a chain of G,
        # the entities to order: link k waits behind k groups. Counting the groups behind each
        # link grows as G squared; only --explain and --json print them, so the other outputs
        # stay linear (at this size the count alone would take minutes).
        g = 250000
        text = "".join(f"rel s{i} {PA} g{i} g{i}\nrel t{i} {PA} g{i} x{i}\n" for i in range(g))
        text += "".join(f"rel c{i} {PA} x{i - 1} x{i}\n" for i in range(1, g))
        path = self.write(text + "order " + " ".join(f"g{i} x{i}" for i in range(g)) + "\n")
        self.assertEqual(run(["--levels", path])[:2], (1, ""))
        code, out, err = run(["--break-cycles", "--quiet", path])
        self.assertEqual((code, len(lines(out))), (1, 2 * g))
        self.assertEqual(len([x for x in lines(err) if "set aside relation s" in x]), g)
        problems = os.path.join(self.dir, "problems.dot")
        self.assertEqual(run(["--dot-problems", problems, path])[0], 1)
        self.assertLess(os.path.getsize(problems), 200000)
        graph = os.path.join(self.dir, "graph.dot")
        self.assertEqual(run(["--dot", graph, path])[0], 1)
        with open(graph, encoding="utf-8") as f:
            self.assertEqual(sum(1 for line in f if line.startswith("  n") and "\\nnot " in line),
                             2 * g)

    def test_explanation_and_json_bounded_by_the_file(self):
        # Long names where they are not a line's subject are shortened, a cycle is written once
        # and named by its group after that, and the JSON names a far cause by its index.
        long = ["L" * 20000 + str(i) for i in range(7)]
        ring = [(long[i], long[(i + 1) % 7]) for i in range(7)]
        behind = [(long[0], "hub")] + [("hub", f"w{i}") for i in range(1000)]
        root = "R" * 20000
        chain = [(root, "m")] + [("m", f"v{i}") for i in range(2000)]
        cases = [
            ("a cycle of long names, 1000 behind it",
             structure(ring + behind, long + ["hub"] + [f"w{i}" for i in range(1000)])),
            ("an unlisted root with a long name, 2000 behind it",
             structure(chain, ["m"] + [f"v{i}" for i in range(2000)])),
        ]
        for what, text in cases:
            path = self.write(text)
            size = os.path.getsize(path)
            entities = text.count("\n")
            for options in [["--explain"], ["--explain=all"], ["--json"],
                            ["--json", "--break-cycles"], ["--explain", "--break-cycles"]]:
                with self.subTest(shape=what, options=options):
                    code, out, err = run(options + [path])
                    self.assertEqual(code, 1, err[-300:])
                    written = len(out.encode()) + len(err.encode())
                    self.assertLess(written, 3 * size + 300 * entities)
                    if "--json" in options:
                        result = json.loads(out)
                        for entry in result["unplaced"] + result["unlisted_waiting"]:
                            cause = result["causes"][entry["cause"]] if "cause" in entry else {}
                            self.assertIn(cause.get("entity", "m")[:1], "LRhm")


class PairWords(Json):
    """A pair list is told in pair words: "X before Y", no result code in any message."""

    def test_messages_explanation_and_json_of_a_pair_run(self):
        NOTE = "plm-order: note: 1 listed entity is in no pair with another name: placed first"
        path = self.write("a b b c c a c d x y\nlone lone\n", "pairs.txt")
        cases = [
            (["--pairs"], [NOTE, "plm-order: ordering failed: 3 of 7 entities to order placed "
                           "(--explain tells why; --break-cycles orders past cycles, naming the "
                           "relations it sets aside)"]),
            (["--pairs", "--break-cycles"],
             [NOTE, "plm-order: set aside the pair on line 1: c before a (group 1)",
              "plm-order: ordering failed; with 1 pair set aside to break 1 cycle group, "
              "ordered again: 7 of 7 entities to order placed"]),
            (["--pairs", "--explain", "--strict"], None),
        ]
        for options, stderr in cases:
            with self.subTest(options=options):
                code, _, err = run(options + [path])
                self.assertEqual(code, 1)
                self.assertNotRegex(err, r"0x[0-9A-F]{8}|result|aggregat")
                if stderr is not None:
                    self.assertEqual(lines(err), stderr)
        _, _, err = run(["--pairs", "--explain", "--strict", path])
        self.assertIn("  set aside to break it: line 1: c before a", lines(err))
        self.assertIn("lone: not placed: it is in no pair with another name, so the first pass "
                      "stopped at it", "\n".join(lines(err)))
        code, result, _ = self.json_of(["--pairs", path])
        self.assertEqual((code, result["result"]), (1, "0x80004005"))
        self.assertFalse(any("aggregat" in u["message"] for u in result["unplaced"]))
        # The picture too.
        code, out, _ = run(["--pairs", "--strict", "--dot-problems", "-", path])
        self.assertEqual(code, 1)
        self.assertIn("lone\\nin no pair with another name", out)
        self.assertNotIn("aggregat", out)
        # A structure file keeps its words and its numeric code.
        code, result, _ = self.json_of([example("seat-post-cycle.plm")])
        self.assertEqual(result["result"], FAILED)


class RepeatedIds(TempDirCase):
    def test_warning_and_explanation(self):
        path = self.write(f"rel link {PA} a b\nrel link {PA} c d\nrel same {PA} a b\n"
                          f"rel same {PA} a b\norder d c b a\n")
        repeat = ("line 2 names it, but repeats the relation ID \"link\" of line 1 with other "
                  "ends; the default run uses the first line's ends, --migration each line's")
        warning = (f'plm-order: {path}:2: warning: relation "link" repeats line 1 with other '
                   "ends (c -> d here, a -> b there); the default run uses the first line's "
                   "ends, --migration each line's")
        # By default d and c, in no relation of the default run, go first.
        code, out, err = run([path])
        self.assertEqual((code, out), (0, "d\nc\na\nb\n"))
        self.assertEqual(lines(err)[0], warning)
        code, out, err = run(["--strict", "--explain", path])
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(lines(err), [
            f'plm-order: {path}:2: warning: relation "link" repeats line 1 with other ends '
            "(c -> d here, a -> b there); the default run uses the first line's ends, "
            "--migration each line's",
            "summary: 0 of 4 entities to order placed; 4 not placed, 0 of them on or behind a "
            "cycle",
            "d: not placed: it is in no aggregation relation of the default run: " + repeat +
            ", so the first pass stopped at it and the 3 later entities c, b, a were not offered",
            "c: not placed: it is in no aggregation relation of the default run: " + repeat,
            "b: not placed: it was not offered: the first pass stopped at d, which is in no "
            "aggregation relation",
            "a: not placed: it was not offered: the first pass stopped at d, which is in no "
            "aggregation relation",
            "plm-order: ordering failed (result 0x80004005): 0 of 4 entities to order placed"])
        self.assertEqual(run(["--migration", path]), (0, "c\na\nd\nb\n", ""))


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        # One class per CTest test; an unknown name is an error, not an empty run.
        if not isinstance(globals().get(sys.argv[1]), type) or sys.argv[1] == "Json":
            sys.exit(f"no test class {sys.argv[1]}")
    unittest.main(verbosity=2)
