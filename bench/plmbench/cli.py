"""The command line of bench/compare: runs the suite (or reads a saved report), measures what
the suite does not, and prints the Markdown report."""

import argparse
import json
import os
import shlex
import shutil
import sys
import tempfile

from . import figures, gbench, measure, plot, report, shapes
from .measure import log

USAGE_NOTES = """\
Builds the benchmarks first (configuring DIR with the `bench` preset when DIR is the default
build/bench and is not configured yet). Needs Python 3, /usr/bin/time and tsort; uses
hyperfine when it is installed. The shapes and sizes are those of bench/shapes.txt.

--save-json keeps the suite's JSON report, with this run's own figures (memory, plm-order
against tsort, the reader) added under the key "plmbench". --from-json reads such a file (or
a report of the suite run by hand with --benchmark_out=FILE --benchmark_out_format=json)
instead of building and running anything, and prints the report of the figures it holds.

--output FILE writes the report to FILE as well (bench/RESULTS.md), linking the plot and
bench/README.md relative to FILE. --plot draws ns/relation against N (log x axis; log y axis
by default) for ours, Boost and Kahn, one panel per shape, and plm-order beside tsort on
`random`, into an SVG file with gnuplot (Debian package gnuplot-nox). Without gnuplot the
report still prints and the exit status is 1.
"""

QUICK_MAX_SIZE = 100000


def parser():
    p = argparse.ArgumentParser(
        prog="bench/compare",
        description="Runs the benchmark suite and what it does not measure (memory, plm-order "
                    "against GNU tsort, the reader), checks the targets and prints one report "
                    "as Markdown.",
        epilog=USAGE_NOTES, formatter_class=argparse.RawDescriptionHelpFormatter)
    default_build = os.path.join(measure.SOURCE_DIR, "build", "bench")
    p.add_argument("--build-dir", default=default_build,
                   help="build tree with MORPLMRE_BUILD_BENCH=ON (default: build/bench)")
    p.add_argument("--repetitions", type=int, default=5,
                   help="repetitions of every benchmark; the table shows medians (default 5)")
    p.add_argument("--min-time", type=float, default=0.2,
                   help="minimum seconds of each repetition (default 0.2; a repetition at "
                        "10^6 is one iteration whatever this is)")
    p.add_argument("--quick", action="store_true",
                   help="sizes up to 10^5 (3x10^3 and 3x10^4 included), one repetition, small "
                        "tsort comparison, no 10^7 run: a try-out")
    p.add_argument("--tsort-relations", type=int, default=2000000,
                   help="relations of the plm-order/tsort comparison and of the reader's "
                        "figures on random (default 2000000)")
    p.add_argument("--hubcycles-relations", type=int, default=260000,
                   help="relations of the plm-order/tsort comparison on hubcycles (default "
                        "260000, the size of the real graph it is shaped after)")
    p.add_argument("--large-relations", type=int, default=10000000,
                   help="relations of the one run of plm-order and tsort on random at a large "
                        "size (default 10000000; 0 leaves it out)")
    p.add_argument("--tsort-runs", type=int, default=3,
                   help="timed runs of each tool, after one untimed run (default 3)")
    p.add_argument("--no-scaling", action="store_true",
                   help="leave out plm-order and tsort on random at the sizes of "
                        "BM_PlmOrderFile/random")
    p.add_argument("--memory-relations", type=int, default=1000000,
                   help="relations of the memory figures (default 1000000)")
    p.add_argument("--no-build", action="store_true", help="use the build tree as it is")
    p.add_argument("--output", metavar="FILE", help="also write the report to FILE")
    p.add_argument("--save-json", metavar="FILE",
                   help="keep the suite's JSON report and this run's figures in FILE")
    p.add_argument("--from-json", metavar="FILE",
                   help="read a saved report instead of building and running")
    p.add_argument("--plot", metavar="FILE.svg",
                   help="draw the scaling picture into FILE.svg (needs gnuplot)")
    p.add_argument("--plot-y", choices=["log", "linear"], default="log",
                   help="scale of the plot's y axis (default log)")
    p.add_argument("--statistic", choices=["median", "min"], default="median",
                   help="what the tables give of each benchmark's repetitions (default median; "
                        "min, the fastest repetition, is steadier on a shared machine, where "
                        "other load only ever adds time)")
    p.add_argument("--pin", type=int, metavar="CPU",
                   help="run the suite and every single-threaded measurement on this CPU only "
                        "(taskset); the reader with every core runs unpinned")
    p.add_argument("benchmark_args", nargs="*", help="further flags for the suite, after --")
    return p, default_build


def _command_line(argv):
    """The command as a reader would type it from the source folder: paths inside it relative."""
    def shown(arg):
        if os.path.isabs(arg) and arg.startswith(measure.SOURCE_DIR + os.sep):
            return os.path.relpath(arg, measure.SOURCE_DIR)
        return arg

    return " ".join(["bench/compare"] + [shlex.quote(shown(a)) for a in argv])


def _link(target, output):
    """`target` as a link from the directory of `output` (or from here)."""
    base = os.path.dirname(os.path.abspath(output)) if output else os.getcwd()
    return os.path.relpath(os.path.abspath(target), base)


def from_saved(args, suite_shapes):
    with open(args.from_json) as f:
        saved = json.load(f)
    results, repetitions = gbench.parse_report(saved, args.statistic)
    own = saved.get("plmbench", {})
    source = "Report: " + report.report_line(args.from_json, saved.get("context", {}))
    if own.get("machine"):
        load_avg = saved.get("context", {}).get("load_avg")
        source = "Machine: %s (read back from %s%s)" % (
            own["machine"], args.from_json,
            "; %s when the suite started" % report.load_line(load_avg)
            if load_avg and "load average" not in own["machine"] else "")
    return report.Run(results, repetitions, args.statistic, suite_shapes, source,
                      pin=own.get("pin"), memory=own.get("memory"),
                      plm_figures=own.get("plm_order"), command=own.get("command"))


def measured(args, suite_shapes, default_build, argv):
    build_dir = os.path.abspath(args.build_dir)
    if args.no_build:
        programs = measure.read_programs(build_dir)
        build_type = measure.cached_build_type(build_dir)
    else:
        programs, build_type = measure.build(build_dir, build_dir == default_build)

    sizes = shapes.all_sizes(suite_shapes)
    repetitions = args.repetitions
    memory_relations = args.memory_relations
    scaling = [] if args.no_scaling else shapes.sizes_of(suite_shapes, "file", "random")
    plan = figures.Plan(args.tsort_relations, args.hubcycles_relations, args.large_relations,
                        scaling, args.tsort_runs, args.pin)
    if args.quick:
        sizes = [n for n in sizes if n <= QUICK_MAX_SIZE]
        repetitions = 1
        memory_relations = min(memory_relations, QUICK_MAX_SIZE)
        plan.tsort_relations = min(plan.tsort_relations, 200000)
        plan.large_relations = 0
        plan.scaling_sizes = [n for n in scaling if n <= QUICK_MAX_SIZE]
        plan.runs = 1

    if args.save_json:
        out_path = os.path.abspath(args.save_json)
    else:
        handle, out_path = tempfile.mkstemp(prefix="morplmre-bench-", suffix=".json")
        os.close(handle)
    try:
        suite_report = measure.run_suite(programs["bench"], repetitions, args.min_time, sizes,
                                         args.benchmark_args, out_path, args.pin)
    finally:
        if not args.save_json:
            os.unlink(out_path)
    results, _ = gbench.parse_report(suite_report, args.statistic)
    machine = report.machine_line(suite_report.get("context", {}), build_type)
    log("measuring memory")
    memory = figures.measure_memory(programs["memory"], memory_relations, args.pin)
    plm_figures = figures.measure_plm_order(programs, plan)
    command = _command_line(argv)
    if args.save_json:
        suite_report["plmbench"] = {"machine": machine, "pin": args.pin, "memory": memory,
                                    "plm_order": plm_figures, "command": command}
        report.write_whole(out_path, json.dumps(suite_report, indent=2) + "\n")
        log("suite report and figures kept in %s" % out_path)
    return report.Run(results, repetitions, args.statistic, suite_shapes, "Machine: " + machine,
                      pin=args.pin, memory=memory, plm_figures=plm_figures, command=command)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    p, default_build = parser()
    args = p.parse_args(argv)
    if args.from_json and args.save_json:
        p.error("--from-json reads a report; --save-json keeps the one of a run")
    if args.plot and not shutil.which("gnuplot"):
        log("warning: --plot needs gnuplot (Debian package gnuplot-nox); the report will print "
            "without the plot")
    try:
        suite_shapes = shapes.read_shapes()
    except (OSError, shapes.ShapesError) as error:
        log("bench/compare: %s" % error)
        return 2

    run = (from_saved(args, suite_shapes) if args.from_json
           else measured(args, suite_shapes, default_build, argv))

    plot_problem = None
    if args.plot:
        title = ("ns per relation against N (%s real time; %s y axis)"
                 % ("median" if args.statistic == "median" else "fastest", args.plot_y))
        plot_problem = plot.draw_plot(plot.panels(run.times, run.rows, run.process_curves()),
                                      args.plot, args.plot_y, title)
    text = report.markdown(
        run, plot_link=_link(args.plot, args.output) if args.plot and not plot_problem else None,
        plot_problem=plot_problem,
        readme_link=_link(os.path.join(measure.SOURCE_DIR, "bench", "README.md"), args.output))
    sys.stdout.write(text)
    if args.output:
        report.write_whole(args.output, text)
    if plot_problem:
        log("bench/compare: --plot: %s" % plot_problem)
    return 1 if run.errors or plot_problem else 0
