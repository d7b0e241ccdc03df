"""The Markdown report of one run (what bench/compare prints and writes to bench/RESULTS.md):
where the figures come from, the tables, the scaling picture and the targets."""

import datetime
import os
import platform

from . import figures, gbench, tables, targets


def machine_line(context, build_type):
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cores = context.get("num_cpus") or os.cpu_count()
    load = context.get("load_avg")
    return "%s, %s cores (%s), %s build, %s %s%s" % (
        datetime.date.today().isoformat(), cores, model or platform.machine(),
        build_type or "default", platform.system(), platform.release(),
        "; %s when the suite started" % load_line(load) if load else "")


def load_line(load_avg):
    return "load average %s" % ", ".join("%.2f" % v for v in load_avg)


def report_line(path, context):
    """Where a saved suite report comes from, from what its context says."""
    parts = [context.get("date", "date unknown")]
    if context.get("num_cpus"):
        parts.append("%s cores at %s MHz" % (context["num_cpus"],
                                             context.get("mhz_per_cpu", "?")))
    if context.get("load_avg"):
        parts.append("load %s" % ", ".join("%.2f" % v for v in context["load_avg"]))
    return "%s (run of %s)" % (path, "; ".join(parts))


class Run:
    """Everything one report is made of."""

    def __init__(self, results, repetitions, statistic, shapes, source, pin=None, memory=None,
                 plm_figures=None, command=None):
        self.results = results
        self.repetitions = repetitions
        self.statistic = statistic
        self.shapes = shapes
        self.source = source
        self.pin = pin
        self.memory = memory
        self.plm_figures = plm_figures
        self.command = command
        order = [s.name for s in shapes if s.family == "graph"]
        self.rows = gbench.graph_rows(results, order)
        self.times, _ = gbench.graph_times(results, self.rows)
        self.file_runs = gbench.file_runs(results, [s.name for s in shapes if s.family == "file"])
        self.errors = gbench.errors_of(results)

    def process_curves(self):
        """plm-order and tsort on `random` for the plot: this run's own timings of both when
        it has them, else plm-order's BM_PlmOrderFile/random of the suite."""
        if self.plm_figures and "skipped" not in self.plm_figures:
            curves = figures.plm_order_curves(self.plm_figures)
            if curves["plm-order"]:
                return curves
        suite = [(n, value / 1e3) for (shape, n), (value, _) in self.file_runs
                 if shape == "random" and value is not None]
        return {"plm-order": suite} if suite else {}

    def targets(self):
        return targets.all_targets(self.times, self.rows, self.memory, self.plm_figures)


def markdown(run, plot_link=None, plot_problem=None, readme_link="README.md"):
    statistic = "Median" if run.statistic == "median" else "Fastest"
    parts = ["# Benchmark results", "", run.source, ""]
    if run.command:
        parts += ["Written by `%s`; how the figures are taken: [bench/README.md](%s)."
                  % (run.command, readme_link), ""]
    if plot_link:
        parts += ["![ns per relation against N, one panel per shape, and plm-order beside tsort]"
                  "(%s)" % plot_link, ""]
    elif plot_problem:
        parts += ["Plot: not drawn: %s." % plot_problem, ""]
    parts += [
        "## The component beside Boost.Graph and the Kahn sort", "",
        "%s real time of %d repetition%s, milliseconds; ns/rel = that time / N relations of the "
        "row; growth = time(10^6)/time(10^5). ours = BM_ComputeOrdering, migration = "
        "BM_ComputeMigrationOrdering, Boost = BM_BoostTopologicalSort, Kahn = BM_KahnCSR.%s"
        % (statistic, run.repetitions, "" if run.repetitions == 1 else "s",
           "" if run.pin is None else " The suite ran on CPU %d only." % run.pin),
        "",
        tables.comparison_table(run.times, run.rows) if run.rows else "No figures.",
    ]
    if run.errors:
        parts += ["", "Errors:", ""] + ["- " + e for e in run.errors]
    file_table = tables.plm_order_file_table(run.file_runs)
    if file_table:
        parts += ["", "## plm-order on generated files", "",
                  "plm-order as a whole process (BM_PlmOrderFile; N = `rel` lines, for hub and "
                  "fan the others, for flood the names; growth = time(N)/time(N/10), 10 for a "
                  "linear cost):", "", file_table]
    parts += ["", "## Memory of one computation", ""]
    parts.append(figures.memory_text(run.memory) if run.memory else
                 "Not measured (a suite report read back has no memory figures).")
    parts += ["", "## plm-order against tsort", ""]
    if run.pin is not None and run.plm_figures and "skipped" not in run.plm_figures:
        parts += ["Every run of this section was on CPU %d only, as the suite, but for the reader "
                  "with every core%s." % (run.pin, " and the runs of plm-order on every core"
                                          if figures.has_every_core(run.plm_figures) else ""),
                  ""]
    parts.append(figures.tsort_text(run.plm_figures, run.pin) if run.plm_figures else
                 "Not measured (a suite report read back has no plm-order figures).")
    stages = figures.stages_text(run.plm_figures, run.pin)
    if stages:
        parts += ["", "## plm-order's stages", "", stages]
    parts += ["", "## Targets", "", targets.render(run.targets())]
    return "\n".join(parts) + "\n"


def write_whole(path, text):
    """Writes `text` to `path` whole or not at all (a temporary file renamed over it)."""
    directory = os.path.dirname(os.path.abspath(path))
    temporary = os.path.join(directory, ".%s.tmp%d" % (os.path.basename(path), os.getpid()))
    try:
        with open(temporary, "w") as f:
            f.write(text)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)
