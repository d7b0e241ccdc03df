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
            {"group": 1, "blocked": n, "members": ["x", "y"], "cycle": ["x", "y", "x"]}])
        self.assertEqual(len(result["unplaced"]), n)
        behind = groups_behind(result)
        for entry in result["unplaced"]:
            self.assertEqual((entry["reason"], entry["waits_for"], entry["cause"],
                              behind[entry["entity"]], entry["nearest_group"]),
                             ("behind-cycle", "x", "x", [1], 1))
        code, _, err = run(["--explain", path])
        self.assertEqual(code, 1)
        err = lines(err)
        self.assertEqual(len(err), n + 3)
        self.assertEqual(err[1], f"group 1: 2 entities: x, y; cycle: x -> y -> x; {n} entities "
                                 "wait behind it")
        self.assertEqual(err[2 + n - 1], f"e{n - 1}: not placed: it waits behind a cycle: "
                                         f"e{n - 1} <- x, and x lies on the cycle x -> y -> x "
                                         "(group 1)")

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
        self.assertEqual(lines(err)[4], "e0: not placed: it waits behind a cycle: e0 <- b, and b "
                                        "lies on the cycle b -> a -> b (group 1)")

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
            self.assertEqual((entry["reason"], entry["waits_for"], entry["cause"]),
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
        self.assertEqual({u["cause"] for u in result["unplaced"]}, {"r0"})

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
        _, _, err = run(["--explain", path])
        self.assertEqual(lines(err)[2 * g], f"k{g - 1}: not placed: it waits behind {g} "
                                                f"cycle groups, the nearest: k{g - 1} <- g{g - 1}b, "
                                                f"and g{g - 1}b lies on the cycle "
                                                f"g{g - 1}b -> g{g - 1}a -> g{g - 1}b (group {g})")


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
            "cycle groups: 3, the largest first",
            "group 1: 3 entities: a, b, c; cycle: a -> b -> c -> a; 5 entities wait behind it",
            "group 2: 2 entities: d, e; cycle: d -> e -> d; 2 entities wait behind it",
            "group 3: 1 entity: s; cycle: s -> s; 1 entity waits behind it",
            "a: not placed: it lies on a cycle: a -> b -> c -> a (group 1)",
            "b: not placed: it lies on a cycle: b -> c -> a -> b (group 1)",
            "c: not placed: it lies on a cycle: c -> a -> b -> c (group 1)",
            "d: not placed: it lies on a cycle: d -> e -> d (group 2); it also waits behind 1 "
            "other cycle group, the nearest group 1",
            "e: not placed: it lies on a cycle: e -> d -> e (group 2); it also waits behind 1 "
            "other cycle group, the nearest group 1",
            "s: not placed: it lies on a cycle: s -> s (group 3)",
            "m: not placed: it waits behind a cycle: m <- c, and c lies on the cycle "
            "c -> a -> b -> c (group 1)",
            "x: not placed: it waits behind 2 cycle groups, the nearest: x <- e, and e lies on "
            "the cycle e -> d -> e (group 2)",
            "y: not placed: it waits behind 2 cycle groups, the nearest: y <- x <- e, and e lies "
            "on the cycle e -> d -> e (group 2)",
            "z: not placed: it waits behind a cycle: z <- s, and s lies on the cycle s -> s "
            "(group 3)",
            "plm-order: ordering failed (result 0x80004005): 0 of 10 entities to order placed",
        ])
        _, result, _ = self.json_of([path])
        self.assertEqual([(g["group"], g["members"], g["blocked"]) for g in result["cycle_groups"]],
                         [(1, ["a", "b", "c"], 5), (2, ["d", "e"], 2), (3, ["s"], 1)])
        behind = groups_behind(result)
        fields = {u["entity"]: (u.get("group"), behind[u["entity"]], u.get("nearest_group"))
                  for u in result["unplaced"]}
        self.assertEqual(fields, {
            "a": (1, [], None), "b": (1, [], None), "c": (1, [], None),
            "d": (2, [1], 1), "e": (2, [1], 1), "s": (3, [], None),
            "m": (None, [1], 1), "x": (None, [1, 2], 2), "y": (None, [1, 2], 2),
            "z": (None, [3], 3)})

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
        header = lines(err)[1]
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
                for number, group in members.items():
                    self.assertEqual(result["cycle_groups"][number - 1]["blocked"],
                                     sum(1 for v in unplaced if number in expected[v]))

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
        self.assertEqual(result["unlisted_waiting"], [{"entity": "w", "cause": "w"}])


class BreakCycles(Json):
    def test_seat_post(self):
        code, out, err = run(["--break-cycles", example("seat-post-cycle.plm")])
        self.assertEqual(code, 1)
        self.assertEqual(lines(out), ["Bicycle", "Frame", "Clamp", "Bolt", "Seat Post"])
        self.assertEqual(lines(err), [
            "plm-order: set aside relation a3 on line 11: Seat Post aggregates Clamp (group 1)",
            "plm-order: ordering failed (result 0x80004005); with 1 relation set aside to break "
            "1 cycle group, ordered again (result 0x80004005): 5 of 7 entities to order placed "
            "(--explain tells why)"])
        code, result, _ = self.json_of(["--break-cycles", example("seat-post-cycle.plm")])
        self.assertEqual((code, result["status"], result["result"]), (1, "cycles-broken", FAILED))
        self.assertEqual(result["set_aside"], [{"relation": "a3", "aggregating": "Seat Post",
                                                "aggregated": "Clamp", "line": 11, "group": 1}])
        self.assertEqual(result["cycle_groups"][0]["members"], ["Seat Post", "Clamp"])
        self.assertEqual([u["entity"] for u in result["unplaced"]], ["Front Wheel", "Hub"])
        self.assertIn("--break-cycles", run(["--help"])[1])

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
        self.assertEqual((code, lines(out)), (1, ["s", "b", "a"]))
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
        path = self.write(structure([("w", "h")], ["h"]))  # fails, but for no cycle
        self.assertEqual(run(["--break-cycles", path]), run([path]))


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
