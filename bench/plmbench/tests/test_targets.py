"""The target checks: on a real run of the suite, each verdict against an oracle computed
here straight from the JSON; at each target's boundary; n/a where the figures are missing or
were taken at another size than the target's."""

import copy
import unittest

from support import load, raw_ms

from plmbench import gbench, targets


def suite_figures(report):
    results, _ = gbench.parse_report(report)
    rows = gbench.graph_rows(results, [])
    times, _ = gbench.graph_times(results, rows)
    return times, rows


def by_shape(verdicts):
    """{shape: ok} of per-shape verdicts, the shape being the text before the first colon."""
    return {v.text.split(":")[0].rsplit(", ", 1)[1]: v.ok for v in verdicts}


class SuiteTargetsOnARealRun(unittest.TestCase):
    """suite-every-size.json is a real run in which some shapes meet each target and others do
    not, so that a check that always says the same fails here."""

    def setUp(self):
        self.report = load("suite-every-size.json")
        self.times, self.rows = suite_figures(self.report)
        self.shapes = ["chain", "wide", "shared", "random", "tree8"]

    def ms(self, family, shape, n):
        return raw_ms(self.report, "%s/%s/%d" % (family, shape, n), "min")

    def sizes(self, shape):
        return sorted({int(e["name"].rsplit("/", 1)[1]) for e in self.report["benchmarks"]
                       if e["name"].startswith("BM_KahnCSR/%s/" % shape)})

    def test_boost(self):
        expected = {shape: max(self.ms("BM_ComputeOrdering", shape, n) /
                               self.ms("BM_BoostTopologicalSort", shape, n)
                               for n in self.sizes(shape)) <= targets.MAX_OURS_OVER_BOOST
                    for shape in self.shapes}
        self.assertEqual(set(expected.values()), {True, False})
        self.assertEqual(by_shape(targets.boost_targets(self.times, self.rows)), expected)

    def test_kahn(self):
        expected = {shape: self.ms("BM_ComputeOrdering", shape, 1000000) /
                    self.ms("BM_KahnCSR", shape, 1000000) <= targets.MAX_OURS_OVER_KAHN
                    for shape in self.shapes}
        self.assertEqual(set(expected.values()), {True, False})
        self.assertEqual(by_shape(targets.kahn_targets(self.times, self.rows)), expected)

    def test_growth(self):
        def growth(family, shape):
            return self.ms(family, shape, 1000000) / self.ms(family, shape, 100000)

        expected = {shape: growth("BM_ComputeOrdering", shape) / growth("BM_KahnCSR", shape)
                    <= targets.MAX_GROWTH_OVER_KAHN for shape in self.shapes}
        verdicts = by_shape(targets.growth_targets(self.times, self.rows))
        self.assertEqual(verdicts, expected)
        # The run meets this one everywhere; made slower at 10^6, ours must fail it.
        self.assertEqual(set(expected.values()), {True})
        times = dict(self.times)
        times[("ours", "chain", 1000000)] *= 3
        self.assertFalse(by_shape(targets.growth_targets(times, self.rows))["chain"])

    def test_the_worst_size_is_named(self):
        wide = [v for v in targets.boost_targets(self.times, self.rows) if ", wide:" in v.text][0]
        worst = max(self.sizes("wide"), key=lambda n: self.ms("BM_ComputeOrdering", "wide", n) /
                    self.ms("BM_BoostTopologicalSort", "wide", n))
        self.assertIn("worst %.2f at 10^3" % (self.ms("BM_ComputeOrdering", "wide", worst) /
                                              self.ms("BM_BoostTopologicalSort", "wide", worst)),
                      wide.text)

    def test_missing_sizes(self):
        report = copy.deepcopy(self.report)
        report["benchmarks"] = [e for e in report["benchmarks"]
                                if not e["name"].endswith("/1000000")]
        times, rows = suite_figures(report)
        boost = by_shape(targets.boost_targets(times, rows))
        # Met so far is not met: a missing decade leaves it open; above the limit stays not met.
        self.assertIsNone(boost["chain"])
        self.assertFalse(boost["wide"])
        self.assertIn("missing 10^6", targets.boost_targets(times, rows)[0].text)
        for verdict in targets.kahn_targets(times, rows) + targets.growth_targets(times, rows):
            self.assertIsNone(verdict.ok, verdict.text)


class Boundaries(unittest.TestCase):
    """Each ratio target met at its limit and not met just above it."""

    def figures(self, ours_1e3, ours_1e5=100.0, ours_1e6=1000.0):
        times = {}
        rows = []
        for n, ours, boost, kahn in ((1000, ours_1e3, 1.0, 0.5), (10000, 5.0, 10.0, 5.0),
                                     (100000, ours_1e5, 200.0, 100.0),
                                     (1000000, ours_1e6, 2000.0, 1000.0)):
            rows.append(("s", n))
            times.update({("ours", "s", n): ours, ("migration", "s", n): ours,
                          ("boost", "s", n): boost, ("kahn", "s", n): kahn})
        return times, rows

    def test_boost(self):
        for ours, ok in ((0.9, True), (0.9001, False), (0.5, True)):
            with self.subTest(ours=ours):
                times, rows = self.figures(ours)
                self.assertEqual(targets.boost_targets(times, rows)[0].ok, ok)

    def test_kahn(self):
        for ours, ok in ((1500.0, True), (1500.2, False)):
            with self.subTest(ours=ours):
                times, rows = self.figures(0.5, ours_1e6=ours)
                self.assertEqual(targets.kahn_targets(times, rows)[0].ok, ok)

    def test_growth(self):
        # Kahn grows 10 times from 10^5 to 10^6: ours may grow 13 times.
        for ours_1e6, ok in ((1300.0, True), (1300.2, False)):
            with self.subTest(ours=ours_1e6):
                times, rows = self.figures(0.5, ours_1e5=100.0, ours_1e6=ours_1e6)
                self.assertEqual(targets.growth_targets(times, rows)[0].ok, ok)


def comparison(relations=2000000, plm_s=1.0, tsort_s=3.5, plm_kb=200, tsort_kb=100,
               hub_relations=260000, hub_plm_s=1.0, hub_tsort_s=3.0, explain_s=1.5, json_s=1.5):
    return {"tsort": {
        "random": {"relations": relations, "entities": relations // 2, "plm_s": plm_s,
                   "tsort_s": tsort_s, "plm_kb": plm_kb, "tsort_kb": tsort_kb, "how": "test"},
        "hubcycles": {"relations": hub_relations, "entities": 60000, "plm_s": hub_plm_s,
                      "tsort_s": hub_tsort_s, "plm_kb": 1, "tsort_kb": 1, "explain_s": explain_s,
                      "json_s": json_s, "how": "test"}}}


class PlmOrderTargets(unittest.TestCase):
    """The figures bench/compare measures itself, as it saves them, at each boundary."""

    def oks(self, verdicts):
        return [v.ok for v in verdicts]

    def test_tsort(self):
        cases = [
            ({}, [True, True, True, True]),
            ({"plm_s": 1.001}, [False, True, True, True]),
            ({"plm_kb": 201}, [True, False, True, True]),
            ({"hub_plm_s": 1.001}, [True, True, False, True]),
            ({"json_s": 1.501}, [True, True, True, False]),
            ({"explain_s": 1.501}, [True, True, True, False]),
            ({"relations": 200000}, [None, None, True, True]),
            ({"hub_relations": 100000}, [True, True, None, None]),
        ]
        for change, expected in cases:
            with self.subTest(change=change):
                self.assertEqual(self.oks(targets.tsort_targets(comparison(**change))), expected)
        self.assertEqual(self.oks(targets.tsort_targets(None)), [None] * 4)
        self.assertEqual(self.oks(targets.tsort_targets({"skipped": "no tsort"})), [None] * 4)

    def test_tsort_on_every_core_is_judged_the_pinned_run_beside(self):
        def with_every_core(plm_s, plm_kb, pinned_s=5.0, pinned_kb=150):
            figures = comparison(plm_s=pinned_s, plm_kb=pinned_kb)
            figures["tsort"]["random"]["every_core"] = {"plm_s": plm_s, "plm_kb": plm_kb,
                                                        "cpus": 15, "how": "test"}
            return figures

        cases = [((1.0, 200), [True, True]), ((1.001, 200), [False, True]),
                 ((1.0, 201), [True, False]), ((1.001, 200, 0.5, 10), [False, True])]
        for args, expected in cases:
            with self.subTest(args=args):
                verdicts = targets.tsort_targets(with_every_core(*args))
                self.assertEqual(self.oks(verdicts)[:2], expected)
        speed, peak = targets.tsort_targets(with_every_core(1.0, 200))[:2]
        self.assertIn("faster than tsort (on every core, 15 CPUs): 1.00 s against 3.50 s = 3.5 "
                      "times; pinned to one CPU: 5.00 s = 0.7 times", speed.text)
        self.assertIn("(on every core, 15 CPUs): 0 MiB against 0 MiB = 2.0; pinned to one "
                      "CPU: 0 MiB = 1.5", peak.text)

    def test_reader(self):
        mb = 1e6

        def reader(rows, option=True):
            return {"reader": {"bytes": 400 * mb, "relations": 2000000, "threads_option": option,
                               "rows": rows, "whole_s": 9.0, "how": "test"}}

        cases = [
            ([{"threads": "1", "s": 400 / 150}, {"threads": "default", "s": 1.0}], [True, True]),
            ([{"threads": "1", "s": 400 / 149.9}, {"threads": "default", "s": 1.0}],
             [True, False]),
            ([{"threads": "1", "s": 1.0}, {"threads": "default", "s": 1.001}], [False, True]),
        ]
        for rows, expected in cases:
            with self.subTest(rows=rows):
                self.assertEqual(self.oks(targets.reader_targets(reader(rows))), expected)
        # Without --threads, the one default run is single-threaded: judged on one thread only.
        single = targets.reader_targets(reader([{"threads": "single", "s": 2.0}], option=False))
        self.assertEqual(self.oks(single), [None, True])
        self.assertIn("no --threads", single[0].text)
        self.assertEqual(self.oks(targets.reader_targets({})), [None, None])

    def test_large(self):
        def large(relations=10000000, plm_s=10.0, plm_kb=160 * 10000000 / 1024):
            return {"large": {"relations": relations, "entities": relations // 2, "plm_s": plm_s,
                              "plm_kb": plm_kb, "tsort_s": 60.0, "tsort_kb": 1000}}

        cases = [({}, [True, True]), ({"plm_s": 10.01}, [False, True]),
                 ({"plm_kb": 161 * 10000000 / 1024}, [True, False]),
                 ({"relations": 1000000}, [None, None])]
        for change, expected in cases:
            with self.subTest(change=change):
                self.assertEqual(self.oks(targets.large_targets(large(**change))), expected)
        self.assertEqual(self.oks(targets.large_targets({})), [None, None])
        # On every core when it ran so; the pinned run beside.
        for every_s, expected in ((10.0, [True, True]), (10.01, [False, True])):
            with self.subTest(every_s=every_s):
                figures = large(plm_s=30.0, plm_kb=1)
                figures["large"]["every_core"] = {"plm_s": every_s, "cpus": 15,
                                                  "plm_kb": 160 * 10000000 / 1024}
                verdicts = targets.large_targets(figures)
                self.assertEqual(self.oks(verdicts), expected)
                self.assertIn("(on every core, 15 CPUs): %.1f s (tsort 60.0 s); pinned to one "
                              "CPU: 30.0 s" % every_s, verdicts[0].text)

    def test_memory(self):
        def memory(relations, peak_kb):
            return {"relations": relations, "runs": [{"relations": str(relations),
                                                      "time_peak_kb": peak_kb}]}

        self.assertTrue(targets.memory_target(memory(1000000, 160 * 1000000 / 1024)).ok)
        self.assertFalse(targets.memory_target(memory(1000000, 161 * 1000000 / 1024)).ok)
        self.assertIsNone(targets.memory_target(memory(100000, 1)).ok)
        self.assertIsNone(targets.memory_target(None).ok)


class SavedRun(unittest.TestCase):
    def test_every_target_of_a_quick_run(self):
        """compare-quick.json holds compare's own figures at the quick sizes: the targets at
        10^6, 2x10^6 and 10^7 are n/a, those measured at their size are judged."""
        saved = load("compare-quick.json")["plmbench"]
        plm = saved["plm_order"]
        self.assertEqual(plm["tsort"]["hubcycles"]["relations"], 260000)
        verdicts = targets.tsort_targets(plm)
        hub = plm["tsort"]["hubcycles"]
        self.assertEqual(verdicts[2].ok, hub["tsort_s"] / hub["plm_s"] >= 3.0)
        self.assertEqual([v.ok for v in verdicts[:2]], [None, None])
        self.assertIsNone(targets.memory_target(saved["memory"]).ok)
        self.assertEqual([v.ok for v in targets.large_targets(plm)], [None, None])


if __name__ == "__main__":
    unittest.main()
