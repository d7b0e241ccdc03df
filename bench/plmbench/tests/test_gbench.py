"""Reading Google Benchmark's JSON report: which figure a run name gets, from repetitions or
aggregates, errors, and the rows of the suite's families."""

import copy
import statistics
import unittest

from support import load, raw_ms

from plmbench import gbench


class ParseReport(unittest.TestCase):
    def setUp(self):
        self.report = load("suite-repetitions.json")
        self.names = sorted({e["run_name"] for e in self.report["benchmarks"]})

    def test_each_statistic_takes_its_figure(self):
        for statistic in ("median", "min"):
            results, repetitions = gbench.parse_report(self.report, statistic)
            self.assertEqual(repetitions, 3)
            self.assertEqual(sorted(results), self.names)
            for name in self.names:
                with self.subTest(statistic=statistic, name=name):
                    value, error = results[name]
                    self.assertIsNone(error)
                    self.assertAlmostEqual(value, raw_ms(self.report, name, statistic), places=9)

    def test_the_min_is_below_the_median_somewhere(self):
        # The fixture's repetitions differ: the two statistics must not read the same entry.
        medians, _ = gbench.parse_report(self.report, "median")
        minima, _ = gbench.parse_report(self.report, "min")
        self.assertTrue(any(minima[n][0] < medians[n][0] for n in self.names))
        self.assertTrue(all(minima[n][0] <= medians[n][0] for n in self.names))

    def test_without_aggregates_the_median_of_the_repetitions(self):
        report = copy.deepcopy(self.report)
        report["benchmarks"] = [e for e in report["benchmarks"] if e["run_type"] == "iteration"]
        results, _ = gbench.parse_report(report, "median")
        for name in self.names:
            times = [e["real_time"] for e in report["benchmarks"] if e["run_name"] == name]
            self.assertEqual(len(times), 3)
            self.assertAlmostEqual(results[name][0], statistics.median(times), places=9)

    def test_aggregates_only_give_their_median_for_either_statistic(self):
        report = copy.deepcopy(self.report)
        report["benchmarks"] = [e for e in report["benchmarks"] if e["run_type"] == "aggregate"]
        for statistic in ("median", "min"):
            results, _ = gbench.parse_report(report, statistic)
            for name in self.names:
                self.assertAlmostEqual(results[name][0], raw_ms(self.report, name, "median"),
                                       places=9)

    def test_time_units(self):
        for unit, value, ms in (("ns", 2500.0, 0.0025), ("us", 2500.0, 2.5), ("ms", 2.5, 2.5),
                                ("s", 2.5, 2500.0)):
            report = {"benchmarks": [{"name": "BM_KahnCSR/chain/1000", "run_type": "iteration",
                                      "repetitions": 1, "real_time": value, "time_unit": unit}]}
            with self.subTest(unit=unit):
                results, _ = gbench.parse_report(report)
                self.assertAlmostEqual(results["BM_KahnCSR/chain/1000"][0], ms)


class Errors(unittest.TestCase):
    def test_a_run_with_an_error_has_its_message_and_no_figure(self):
        results, _ = gbench.parse_report(load("suite-error.json"))
        self.assertEqual(results["BM_PlmOrderFile/random/1000"],
                         (None, "cannot write the structure file"))
        self.assertIsNone(results["BM_KahnCSR/chain/1000"][1])
        self.assertEqual(gbench.errors_of(results),
                         ["BM_PlmOrderFile/random/1000: cannot write the structure file"])

    def test_a_report_without_errors_has_none(self):
        results, _ = gbench.parse_report(load("suite-every-size.json"))
        self.assertEqual(gbench.errors_of(results), [])


class Rows(unittest.TestCase):
    def setUp(self):
        self.results, _ = gbench.parse_report(load("suite-every-size.json"))

    def test_graph_rows_follow_the_shape_order_then_the_sizes(self):
        rows = gbench.graph_rows(self.results, ["random", "chain"])
        shapes = [shape for shape, _ in rows]
        # The shapes named first in that order, the others after them by name.
        self.assertEqual(sorted(set(shapes), key=shapes.index),
                         ["random", "chain", "shared", "tree8", "wide"])
        self.assertEqual([n for s, n in rows if s == "random"],
                         [1000, 3000, 10000, 30000, 100000, 1000000])
        self.assertEqual([n for s, n in rows if s == "chain"], [1000, 10000, 100000, 1000000])

    def test_graph_times_of_every_family(self):
        rows = gbench.graph_rows(self.results, [])
        times, errors = gbench.graph_times(self.results, rows)
        self.assertEqual(errors, [])
        self.assertEqual(len(times), 4 * len(rows))
        self.assertEqual(times[("boost", "wide", 3000)],
                         self.results["BM_BoostTopologicalSort/wide/3000"][0])
        self.assertEqual(times[("migration", "tree8", 1000000)],
                         self.results["BM_ComputeMigrationOrdering/tree8/1000000"][0])

    def test_file_runs_old_and_new_names(self):
        results = dict(self.results)
        # A report from before the file shapes named the random runs BM_PlmOrderFile/N.
        results["BM_PlmOrderFile/3000"] = (12.0, None)
        runs = gbench.file_runs(results, ["hubcycles", "random"])
        keys = [key for key, _ in runs]
        self.assertEqual(keys[:4], [("hubcycles", 1000), ("hubcycles", 10000),
                                    ("hubcycles", 100000), ("hubcycles", 260000)])
        self.assertIn(("random", 3000), keys)
        self.assertEqual(dict(runs)[("random", 3000)], (12.0, None))
        self.assertEqual(len(runs), 21)


if __name__ == "__main__":
    unittest.main()
