"""The report and the picture from saved runs: the tables' figures, the sections a saved
compare run brings back, the plot's panels, and bench/compare's command line on the fixtures."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

from support import BENCH_DIR, fixture_path, load, raw_ms

from plmbench import figures, gbench, plot, report, shapes, tables
from plmbench.fmt import size_label

COMPARE = os.path.join(BENCH_DIR, "compare")


def run_of(name, statistic="median"):
    saved = load(name)
    results, repetitions = gbench.parse_report(saved, statistic)
    own = saved.get("plmbench", {})
    return report.Run(results, repetitions, statistic, shapes.read_shapes(), "Machine: test",
                      pin=own.get("pin"), memory=own.get("memory"),
                      plm_figures=own.get("plm_order"))


def table_rows(text):
    """{(first column, second column): [cells]} of the Markdown tables of `text`."""
    rows = {}
    for line in text.splitlines():
        if line.startswith("| ") and not line.startswith("| shape |"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            rows[(cells[0], cells[1])] = cells
    return rows


class Tables(unittest.TestCase):
    def test_comparison_row(self):
        saved = load("suite-every-size.json")
        run = run_of("suite-every-size.json")
        rows = table_rows(tables.comparison_table(run.times, run.rows))
        self.assertEqual(len(rows), len(run.rows))
        cells = rows[("random", "10^6")]
        ours = raw_ms(saved, "BM_ComputeOrdering/random/1000000", "min")
        boost = raw_ms(saved, "BM_BoostTopologicalSort/random/1000000", "min")
        kahn = raw_ms(saved, "BM_KahnCSR/random/1000000", "min")
        ours_before = raw_ms(saved, "BM_ComputeOrdering/random/100000", "min")
        self.assertEqual(cells[2], "%.0f" % ours)
        self.assertEqual(cells[6], "%.0f" % (ours * 1e6 / 1e6))
        self.assertEqual(cells[9], "%.2f" % (ours / boost))
        self.assertEqual(cells[10], "%.2f" % (ours / kahn))
        self.assertEqual(cells[11], "%.1f" % (ours / ours_before))
        # Growth only on the 10^6 rows.
        self.assertEqual(rows[("random", "3x10^4")][11:], ["", "", "", ""])

    def test_file_table_growth_a_decade_apart(self):
        saved = load("suite-every-size.json")
        run = run_of("suite-every-size.json")
        rows = table_rows(tables.plm_order_file_table(run.file_runs))
        self.assertEqual(len(rows), 20)
        self.assertEqual(rows[("hub", "10^4")][4], "%.1f" % (
            raw_ms(saved, "BM_PlmOrderFile/hub/10000", "min") /
            raw_ms(saved, "BM_PlmOrderFile/hub/1000", "min")))
        # 2.6x10^5 has no size a decade below.
        self.assertEqual(rows[("hubcycles", "260000")][4], "")
        self.assertEqual(rows[("hub", "10^3")][4], "")
        # Nor has a size that is no multiple of ten, though N // 10 ran.
        odd = table_rows(tables.plm_order_file_table([(("s", 100), (1.0, None)),
                                                      (("s", 1005), (9.0, None))]))
        self.assertEqual(odd[("s", "1005")][4], "")


class Markdown(unittest.TestCase):
    def test_a_suite_report_alone(self):
        text = report.markdown(run_of("suite-every-size.json"), plot_link="latest-scaling.svg")
        self.assertTrue(text.startswith("# Benchmark results\n"))
        self.assertIn("![", text)
        self.assertIn("(latest-scaling.svg)", text)
        self.assertIn("Not measured (a suite report read back has no memory figures).", text)
        self.assertEqual(len(re.findall(r"^- .*\((met|NOT met|n/a)\)$", text, re.M)),
                         3 * 5 + 1 + 4 + 2 + 2)

    def test_a_saved_compare_run_brings_its_own_figures_back(self):
        saved = load("compare-quick.json")["plmbench"]
        text = report.markdown(run_of("compare-quick.json"))
        random = saved["plm_order"]["tsort"]["random"]
        rows = table_rows(text)
        self.assertEqual(rows[("random", format(random["relations"], ","))][3:5],
                         ["CPU %d" % saved["pin"], "%.2f" % random["plm_s"]])
        self.assertIn("ComputeOrdering | %s MiB" % round(
            saved["memory"]["runs"][0]["time_peak_kb"] / 1024.0), text.replace("= ", ""))
        reader = saved["plm_order"]["reader"]
        self.assertIn("| %.0f |" % (reader["bytes"] / reader["rows"][0]["s"] / 1e6), text)
        self.assertIn("skipped: plm-order has no --threads", text)
        for p in saved["plm_order"]["scaling"]["points"]:
            self.assertIn("%.3f | %.3f" % (p["plm_s"], p["tsort_s"]), text)

    def test_errors_are_listed(self):
        text = report.markdown(run_of("suite-error.json"))
        self.assertIn("- BM_PlmOrderFile/random/1000: cannot write the structure file", text)


def section(text, title):
    """The text of the section `## title` of a report, up to the next section."""
    after = text.split("\n## %s\n" % title, 1)
    return after[1].split("\n## ", 1)[0] if len(after) == 2 else None


def rows_by_run(text):
    """{(shape, N, where plm-order ran): [cells]} of the one table of `text`."""
    rows = {}
    for line in text.splitlines():
        if line.startswith("| ") and not line.startswith("| shape |"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            rows[tuple(cells[:3])] = cells
    return rows


class Stages(unittest.TestCase):
    """The table of plm-order's stages, from a saved compare run that has them
    (compare-quick-stages.json, pinned, with plm-order on every core beside) and from one saved
    before plm-order had --times (compare-quick.json)."""

    def test_a_row_per_measured_run_with_its_figures(self):
        saved = load("compare-quick-stages.json")["plmbench"]
        plm = saved["plm_order"]
        text = report.markdown(run_of("compare-quick-stages.json"))
        rows = rows_by_run(section(text, "plm-order's stages"))
        random = plm["tsort"]["random"]
        every = random["every_core"]
        measured = [("random", random, random, "CPU %d" % saved["pin"]),
                    ("random", random, every, "every core (%d CPUs)" % every["cpus"]),
                    ("hubcycles", plm["tsort"]["hubcycles"], plm["tsort"]["hubcycles"],
                     "CPU %d" % saved["pin"])]
        self.assertEqual(sorted(rows), sorted((shape, size_label(f["relations"]), on)
                                              for shape, f, _, on in measured))
        for shape, f, run, on in measured:
            with self.subTest(shape=shape, on=on):
                s = run["stages"]["stages"]
                totals = run["stages"]["totals"]
                self.assertEqual(s["total"], sorted(totals)[(len(totals) - 1) // 2])
                threads = s["read_threads"]
                self.assertEqual(rows[(shape, size_label(f["relations"]), on)][3:], [
                    run["stages"]["how"],
                    "%.2f (%d %s)" % (s["read"], threads, "thread" if threads == 1 else "threads"),
                    "%.2f" % s["prepare"], "%.2f" % s["fill"], "%.2f" % s["order"],
                    "%.2f" % s["analyse"], "%.2f" % s["write"], "%.2f" % s["total"],
                    "%.2f" % run["plm_s"], "%d MB" % s["peak_mb"]])
        # Pinned, the reader has one thread; on every core, as many as there are CPUs.
        self.assertEqual(random["stages"]["stages"]["read_threads"], 1)
        self.assertEqual(every["stages"]["stages"]["read_threads"], every["cpus"])
        # The reader's paragraph gives the stages of the same file, not a subtraction.
        tsort_section = section(text, "plm-order against tsort")
        for run in (random, every):
            s = run["stages"]["stages"]
            self.assertIn("read %.2f s (%d thread" % (s["read"], s["read_threads"]),
                          tsort_section)
        self.assertNotIn("after the fastest reading", tsort_section)

    def test_both_runs_beside_tsort(self):
        saved = load("compare-quick-stages.json")["plmbench"]
        random = saved["plm_order"]["tsort"]["random"]
        text = section(report.markdown(run_of("compare-quick-stages.json")),
                       "plm-order against tsort")
        # The rows of random in the table beside tsort: pinned, then on every core.
        table = [line for line in text.splitlines() if line.startswith("| random |")]
        self.assertEqual(len(table), 2)
        pinned, every = ([c.strip() for c in line.strip("|").split("|")] for line in table)
        self.assertEqual(pinned[3:6], ["CPU %d" % saved["pin"], "%.2f" % random["plm_s"],
                                       "%.2f" % random["tsort_s"]])
        self.assertEqual(every[3:6], ["every core (%d CPUs)" % random["every_core"]["cpus"],
                                      "%.2f" % random["every_core"]["plm_s"],
                                      "%.2f" % random["tsort_s"]])

    def test_the_large_run_and_two_computations(self):
        plm = load("compare-quick-stages.json")["plmbench"]["plm_order"]
        random = plm["tsort"]["random"]
        stages = dict(random["stages"]["stages"], computations=2)
        plm["large"] = {"relations": 10000000, "entities": 5000000, "plm_s": 9.5,
                        "plm_kb": 1, "tsort_s": 30.0, "tsort_kb": 1,
                        "stages": {"stages": stages, "totals": [stages["total"]],
                                   "how": "the run of the row above"}}
        text = figures.stages_text(plm)
        self.assertIn("at 10^7, the one run of the table above", text)
        row = rows_by_run(text)[("random", "10^7", "CPU %d" % plm["pin"])]
        self.assertEqual(row[3], "the run of the row above")
        self.assertEqual(row[7], "%.2f (2 computations)" % stages["order"])
        self.assertEqual(row[11], "9.50")

    def test_a_run_saved_before_times_has_no_table(self):
        text = report.markdown(run_of("compare-quick.json"))
        self.assertIsNone(section(text, "plm-order's stages"))
        self.assertIn("(its stages were not measured)", section(text, "plm-order against tsort"))
        self.assertNotIn("after the fastest reading", text)
        # Nor did plm-order run on every core there.
        self.assertNotIn("every core (", text)
        self.assertNotIn("plm-order also unpinned on every core", text)
        self.assertIn("plm-order also unpinned on every core",
                      report.markdown(run_of("compare-quick-stages.json")))

    def test_a_plm_order_without_times_is_said(self):
        plm = dict(load("compare-quick.json")["plmbench"]["plm_order"],
                   stages_skipped="this plm-order has no --times")
        self.assertEqual(figures.stages_text(plm), "Not measured: this plm-order has no --times.")
        self.assertIsNone(figures.stages_text({"skipped": "tsort is not installed"}))


class Plot(unittest.TestCase):
    def test_a_panel_per_shape_and_one_for_the_processes(self):
        run = run_of("compare-quick.json")
        panels = plot.panels(run.times, run.rows, run.process_curves())
        self.assertEqual([p[0] for p in panels],
                         ["chain", "wide", "shared", "random", "tree8", plot.PROCESS_PANEL])
        title, labels, points = panels[-1]
        self.assertEqual(labels, ["plm-order", "tsort"])
        scaling = load("compare-quick.json")["plmbench"]["plm_order"]["scaling"]["points"]
        first = scaling[0]
        self.assertEqual(points[0], (first["relations"],
                                     [first["plm_s"] * 1e9 / first["relations"],
                                      first["tsort_s"] * 1e9 / first["relations"]]))
        script = plot.plot_script(panels, "out.svg", "log", "t")
        self.assertEqual(script.count("\nplot "), 6)
        self.assertIn("set title 'random, whole process'", script)

    def test_without_own_figures_plm_order_comes_from_the_suite(self):
        run = run_of("suite-every-size.json")
        curves = run.process_curves()
        self.assertEqual(list(curves), ["plm-order"])
        self.assertEqual([n for n, _ in curves["plm-order"]], [1000, 10000, 100000, 1000000])


class CommandLine(unittest.TestCase):
    def compare(self, *args):
        return subprocess.run([sys.executable, COMPARE] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True)

    def test_from_json_writes_the_report_it_prints(self):
        with tempfile.TemporaryDirectory() as directory:
            output = os.path.join(directory, "RESULTS.md")
            completed = self.compare("--from-json", fixture_path("compare-quick.json"),
                                     "--output", output)
            self.assertEqual(completed.returncode, 0, completed.stderr)
            with open(output) as f:
                self.assertEqual(f.read(), completed.stdout)
            self.assertEqual(os.listdir(directory), ["RESULTS.md"])
        self.assertIn("## Targets", completed.stdout)

    def test_from_json_of_old_and_new_runs(self):
        for name, has_stages in (("compare-quick.json", False),
                                 ("compare-quick-stages.json", True)):
            with self.subTest(name=name):
                completed = self.compare("--from-json", fixture_path(name))
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual("## plm-order's stages" in completed.stdout, has_stages)

    def test_an_error_in_the_report_is_exit_status_1(self):
        completed = self.compare("--from-json", fixture_path("suite-error.json"))
        self.assertEqual(completed.returncode, 1)
        self.assertIn("cannot write the structure file", completed.stdout)

    def test_from_json_and_save_json_exclude_each_other(self):
        completed = self.compare("--from-json", fixture_path("suite-error.json"), "--save-json",
                                 os.devnull)
        self.assertEqual(completed.returncode, 2)


if __name__ == "__main__":
    unittest.main()
