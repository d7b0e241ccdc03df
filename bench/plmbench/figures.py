"""What bench/compare measures besides the suite, each as plain data (saved with --save-json,
read back with --from-json) and as report text: the memory of one computation, plm-order
against GNU tsort (on `random` and `hubcycles`, at 10^7 relations, and across sizes), the
speed of plm-order's reader, and the times of plm-order's stages (its --times note)."""

import os
import re
import shutil
import subprocess
import tempfile

from .fmt import fmt_mib, fmt_ratio, size_label, table
from .measure import log, stderr_of_runs, time_commands, time_v, time_v_run

# ---------------------------------------------------------------------------------------------
# Memory of one computation (bench/memory_driver.cpp)


def measure_memory(program, relations, pin=None):
    """{"relations", "runs": [figures of ComputeOrdering, of ComputeMigrationOrdering]}: the
    driver's own lines (key value) and the whole process's peak by /usr/bin/time -v."""
    runs = []
    for migration in (False, True):
        command = [program, "random", str(relations)] + (["--migration"] if migration else [])
        stdout, peak_kb, _ = time_v(command, pin=pin)
        values = {}
        for line in stdout.splitlines():
            key, _, value = line.partition(" ")
            values[key] = value
        values["time_peak_kb"] = peak_kb
        runs.append(values)
    return {"relations": relations, "runs": runs}


def memory_bytes_per_relation(memory):
    """Peak RSS of the whole process per relation, ComputeOrdering."""
    v = memory["runs"][0]
    return v["time_peak_kb"] * 1024 / int(v["relations"])


def memory_text(memory):
    rows = []
    for v in memory["runs"]:
        n = int(v["relations"])
        whole = v["time_peak_kb"] * 1024
        before = int(v["rss_before_kb"]) * 1024
        start = int(v["rss_start_kb"]) * 1024
        added = int(v["peak_kb"]) * 1024 - before
        rows.append([v["computation"],
                     "%.0f MiB = %.0f B/rel" % (whole / 2 ** 20, whole / n),
                     "%.0f MiB = %.0f B/rel" % ((before - start) / 2 ** 20, (before - start) / n),
                     "%.0f MiB = %.0f B/rel" % (added / 2 ** 20, added / n),
                     "%.2f" % (int(v["new_calls"]) / n),
                     "%.0f" % (int(v["new_bytes"]) / n)])
    first = memory["runs"][0]
    reset_note = ("" if first.get("peak_reset") == "1" else
                  " (the kernel refused to reset the peak: this includes the fill)")
    return "\n".join([
        "Memory at %s relations on `random` (%s entities), one computation in a separate "
        "process (bench/memory_driver.cpp):" % (size_label(memory["relations"]),
                                                first["entities"]),
        "",
        table(["computation", "peak RSS, whole process", "repository + host lists",
               "added by the computation", "operator new calls/rel", "bytes new'd/rel"], rows),
        "",
        "- peak RSS, whole process: /usr/bin/time -v, nothing subtracted (libraries, "
        "repository, relation and input lists, the computation and its result).",
        "- repository + host lists: resident memory before the call minus that of the empty "
        "process (%.0f MiB)." % (int(first["rss_start_kb"]) / 1024.0),
        "- added by the computation: peak during the call minus resident memory before "
        "it%s." % reset_note,
    ])


# ---------------------------------------------------------------------------------------------
# plm-order against tsort, and plm-order's reader


def _generate(programs, shape, relations, directory, pairs=True):
    """Writes `shape` with `relations` relations as a structure file (and tsort's pairs);
    returns (structure path, pairs path or None, entities)."""
    structure = os.path.join(directory, "%s-%d.plm" % (shape, relations))
    pair_file = os.path.join(directory, "%s-%d.pairs" % (shape, relations)) if pairs else None
    command = [programs["structure"], shape, str(relations), structure]
    if pair_file:
        command.append(pair_file)
    words = subprocess.run(command, stdout=subprocess.PIPE, universal_newlines=True,
                           check=True).stdout.split()
    return structure, pair_file, int(words[words.index("entities") + 1])


def _remove(*paths):
    for path in paths:
        if path and os.path.exists(path):
            os.unlink(path)


def accepts_option(plm_order, name):
    """Whether this plm-order offers the option --NAME, as its --help says."""
    completed = subprocess.run([plm_order, "--help"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, universal_newlines=True)
    return re.search(r"(^|\s)--%s(?![\w-])" % re.escape(name), completed.stdout) is not None


def accepts_threads(plm_order):
    """Whether this plm-order offers --threads N."""
    return accepts_option(plm_order, "threads")


# ---------------------------------------------------------------------------------------------
# plm-order's stages: the note of --times,
# "plm-order: note: times: read 0.52 s (12 threads), prepare 0.03 s, fill 0.31 s, order 1.90 s,
# analyse 0.00 s, write 0.11 s; total 2.87 s; peak 421 MB"

STAGES = ("read", "prepare", "fill", "order", "analyse", "write")
_TIMES_PREFIX = "plm-order: note: times: "
_STAGE = re.compile(r"(\w+) (\d+(?:\.\d+)?) s(?: \((\d+) (threads?|computations?)\))?$")
_PEAK = re.compile(r"peak (\d+) MB$")


def parse_times(stderr):
    """The figures of the last --times note in a run's stderr: {"read", "prepare", "fill",
    "order", "analyse", "write", "total" (seconds), "read_threads", "computations",
    "peak_mb"}; None when there is no such note or it lacks a figure."""
    notes = [line for line in stderr.splitlines() if line.startswith(_TIMES_PREFIX)]
    if not notes:
        return None
    parts = notes[-1][len(_TIMES_PREFIX):].split("; ")
    figures = {"computations": 1}
    for part in parts[0].split(", ") + parts[1:]:
        stage, peak = _STAGE.match(part), _PEAK.match(part)
        if peak:
            figures["peak_mb"] = int(peak.group(1))
        elif stage:
            figures[stage.group(1)] = float(stage.group(2))
            if stage.group(4) and stage.group(4).startswith("thread"):
                figures[stage.group(1) + "_threads"] = int(stage.group(3))
            elif stage.group(4):
                figures["computations"] = int(stage.group(3))
    if any(key not in figures for key in STAGES + ("total", "peak_mb")):
        return None
    return figures


def median_run(runs):
    """Of the parsed notes of several runs, the one whose total is the median (the lower
    middle one of an even count): a real run, its stages as they were measured together."""
    ordered = sorted(runs, key=lambda figures: figures["total"])
    return ordered[(len(ordered) - 1) // 2]


def measure_stages(plm_order, arguments, runs, allowed=(0,), pin=None):
    """plm-order --times ARGUMENTS run `runs` times: {"stages": the note of the run of median
    total, "totals": every run's total, "how"}; None when a note cannot be read."""
    notes = [parse_times(text) for text in
             stderr_of_runs([plm_order, "--times"] + arguments, runs, allowed, pin)]
    if not notes or any(note is None for note in notes):
        return None
    return {"stages": median_run(notes), "totals": [note["total"] for note in notes],
            "how": "the run of median total of %d" % len(notes) if len(notes) > 1
            else "one run"}


def tools_missing(programs):
    """Why plm-order cannot be compared with tsort here, or None."""
    plm_order = programs.get("plm_order")
    if not plm_order or not os.path.exists(plm_order):
        return "plm-order is not built"
    if not shutil.which("tsort"):
        return "tsort is not installed"
    return None


class Plan:
    """What to measure of plm-order: sizes of 0 leave a part out."""

    def __init__(self, tsort_relations, hubcycles_relations, large_relations, scaling_sizes,
                 runs, pin=None):
        self.tsort_relations = tsort_relations
        self.hubcycles_relations = hubcycles_relations
        self.large_relations = large_relations
        self.scaling_sizes = scaling_sizes
        self.runs = runs
        self.pin = pin


def every_core(plm_order, plan):
    """Whether plm-order also runs on every core, unpinned, beside its pinned runs: when the
    runs are pinned and it offers --threads, whose default is every core it may run on."""
    return plan.pin is not None and accepts_threads(plm_order)


def measure_plm_order(programs, plan):
    """{"pin", "tsort": ..., "reader": ..., "large": ..., "scaling": ...} (a part absent when
    not measured), or {"skipped": why}. On `random` and at the large size, with
    every_core(), the figures of plm-order on every core are under "every_core"."""
    why = tools_missing(programs)
    if why:
        return {"skipped": why}
    plm_order, tsort = programs["plm_order"], shutil.which("tsort")
    directory = tempfile.mkdtemp(prefix="morplmre-compare-")
    figures = {"pin": plan.pin, "tsort": {}}
    times = accepts_option(plm_order, "times")
    all_cores = every_core(plm_order, plan)
    if not times:
        figures["stages_skipped"] = "this plm-order has no --times"
    try:
        for shape, n in (("random", plan.tsort_relations),
                         ("hubcycles", plan.hubcycles_relations)):
            if n <= 0:
                continue
            structure, pairs, entities = _generate(programs, shape, n, directory)
            allowed = (0,) if shape == "random" else (0, 1)
            commands = [[plm_order, structure], [tsort, pairs]]
            if shape == "hubcycles":
                commands += [[plm_order, "--explain", structure], [plm_order, "--json", structure]]
            log("timing plm-order and tsort on %s, %d relations" % (shape, n))
            seconds, how = time_commands(commands, plan.runs, allowed, plan.pin)
            _, plm_kb, _ = time_v(commands[0], allowed, plan.pin)
            _, tsort_kb, _ = time_v(commands[1], allowed, plan.pin)
            f = {"relations": n, "entities": entities, "plm_s": seconds[0],
                 "tsort_s": seconds[1], "plm_kb": plm_kb, "tsort_kb": tsort_kb, "how": how}
            if shape == "hubcycles":
                f["explain_s"], f["json_s"] = seconds[2], seconds[3]
            if times:
                log("plm-order's stages on %s, %d relations" % (shape, n))
                f["stages"] = measure_stages(plm_order, [structure], plan.runs, allowed,
                                             plan.pin)
            if shape == "random" and all_cores:
                f["every_core"] = _measure_every_core(plm_order, structure, plan, allowed, times)
            figures["tsort"][shape] = f
            if shape == "random":
                figures["reader"] = _measure_reader(plm_order, structure, seconds[0], plan)
            _remove(structure, pairs)
        if plan.large_relations > 0:
            figures["large"] = _measure_large(programs, tsort, plan, directory, times,
                                              all_cores)
        if plan.scaling_sizes:
            figures["scaling"] = _measure_scaling(programs, tsort, plan, directory)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return figures


def _measure_reader(plm_order, structure, whole_s, plan):
    """The reader alone: plm-order on the structure file with one bad statement appended,
    which it reports (exit status 2) only after reading and interning every line before it,
    and before building anything. With --threads 1 and with the default (every core) when
    plm-order offers --threads; else its one default run. The default runs unpinned."""
    read_only = structure + ".read"
    with open(structure, "rb") as source, open(read_only, "wb") as target:
        shutil.copyfileobj(source, target)
        target.write(b"\nbad-statement-at-the-end\n")
    size = os.path.getsize(read_only)
    threads = accepts_threads(plm_order)
    rows = []
    try:
        log("timing plm-order's reader on %d bytes" % size)
        if threads:
            seconds, how = time_commands([[plm_order, "--threads", "1", read_only]], plan.runs,
                                         (2,), plan.pin)
            rows.append({"threads": "1", "s": seconds[0]})
            seconds, how = time_commands([[plm_order, read_only]], plan.runs, (2,), None)
            rows.append({"threads": "default", "s": seconds[0],
                         "cpus": len(os.sched_getaffinity(0))})
        else:
            seconds, how = time_commands([[plm_order, read_only]], plan.runs, (2,), plan.pin)
            rows.append({"threads": "single", "s": seconds[0]})
    finally:
        _remove(read_only)
    return {"bytes": size, "relations": plan.tsort_relations, "threads_option": threads,
            "rows": rows, "whole_s": whole_s, "how": how}


def _measure_every_core(plm_order, structure, plan, allowed, times):
    """plm-order unpinned, its default threads on every core: median time as the pinned
    runs, the peak of one run, and with `times` its stages."""
    log("timing plm-order on every core")
    seconds, how = time_commands([[plm_order, structure]], plan.runs, allowed, None)
    _, kb, _ = time_v([plm_order, structure], allowed, None)
    f = {"plm_s": seconds[0], "plm_kb": kb, "cpus": len(os.sched_getaffinity(0)), "how": how}
    if times:
        f["stages"] = measure_stages(plm_order, [structure], plan.runs, allowed, None)
    return f


def _one_run(plm_order, structure, pin, times):
    """(seconds, peak KiB, stages or None) of one run of plm-order under /usr/bin/time -v,
    with --times when `times`."""
    _, err, kb, seconds = time_v_run([plm_order] + (["--times"] if times else []) + [structure],
                                     (0,), pin)
    stages = parse_times(err) if times else None
    if stages:
        stages = {"stages": stages, "totals": [stages["total"]], "how": "the run of the row above"}
    return seconds, kb, stages


def _measure_large(programs, tsort, plan, directory, times=False, all_cores=False):
    """One run of each tool at plan.large_relations on `random`, time and peak together from
    /usr/bin/time -v; with `times`, plm-order runs with --times and its stages are those of
    that run; with `all_cores`, plm-order runs once more, unpinned, on every core."""
    n = plan.large_relations
    log("writing %d relations of random" % n)
    structure, pairs, entities = _generate(programs, "random", n, directory)
    try:
        log("plm-order on %d relations" % n)
        plm_s, plm_kb, stages = _one_run(programs["plm_order"], structure, plan.pin, times)
        if all_cores:
            log("plm-order on %d relations on every core" % n)
            all_s, all_kb, all_stages = _one_run(programs["plm_order"], structure, None, times)
        log("tsort on %d relations" % n)
        _, tsort_kb, tsort_s = time_v([tsort, pairs], (0,), plan.pin)
    finally:
        _remove(structure, pairs)
    large = {"relations": n, "entities": entities, "plm_s": plm_s, "plm_kb": plm_kb,
             "tsort_s": tsort_s, "tsort_kb": tsort_kb}
    if stages:
        large["stages"] = stages
    if all_cores:
        large["every_core"] = {"plm_s": all_s, "plm_kb": all_kb,
                               "cpus": len(os.sched_getaffinity(0)), "how": "one run"}
        if all_stages:
            large["every_core"]["stages"] = all_stages
    return large


def _measure_scaling(programs, tsort, plan, directory):
    """plm-order and tsort on `random` at each of plan.scaling_sizes, timed alike."""
    points = []
    how = ""
    for n in plan.scaling_sizes:
        structure, pairs, _ = _generate(programs, "random", n, directory)
        try:
            log("timing plm-order and tsort on random, %d relations" % n)
            seconds, how = time_commands([[programs["plm_order"], structure], [tsort, pairs]],
                                         plan.runs, (0,), plan.pin)
        finally:
            _remove(structure, pairs)
        points.append({"relations": n, "plm_s": seconds[0], "tsort_s": seconds[1]})
    return {"points": points, "how": how}


def plm_order_curves(figures):
    """{"plm-order": [(N, s)], "tsort": [(N, s)]} of every size plm-order and tsort ran at on
    `random`: the scaling sizes, the comparison and the large run."""
    curves = {"plm-order": {}, "tsort": {}}
    points = list((figures.get("scaling") or {}).get("points", []))
    if "random" in figures.get("tsort", {}):
        points.append(figures["tsort"]["random"])
    if figures.get("large"):
        points.append(figures["large"])
    for p in points:
        curves["plm-order"][p["relations"]] = p["plm_s"]
        curves["tsort"][p["relations"]] = p["tsort_s"]
    return {name: sorted(values.items()) for name, values in curves.items()}


def on_label(pin, run):
    """Where a run of plm-order ran: on the pinned CPU, on every core, or on any CPU."""
    if "cpus" in run:
        return "every core (%d CPUs)" % run["cpus"]
    return "any CPU" if pin is None else "CPU %d" % pin


def plm_runs(figures, pin=None):
    """(shape, comparison figures, run, where it ran) of every run of plm-order beside tsort,
    in the order of the report: random pinned and on every core, hubcycles, then the large
    size, pinned and on every core. `run` holds plm_s, plm_kb and, when measured, stages."""
    pin = figures.get("pin", pin)
    runs = []
    comparison = figures.get("tsort", {})
    for f in (comparison.get("random"), comparison.get("hubcycles"), figures.get("large")):
        if not f:
            continue
        shape = "hubcycles" if f is comparison.get("hubcycles") else "random"
        runs.append((shape, f, f, on_label(pin, f)))
        if f.get("every_core"):
            runs.append((shape, f, f["every_core"], on_label(pin, f["every_core"])))
    return runs


def has_every_core(figures):
    """Whether plm-order also ran on every core beside its pinned runs."""
    return any("cpus" in run for _, _, run, _ in plm_runs(figures or {}))


def tsort_text(figures, pin=None):
    if "skipped" in figures:
        return "plm-order against tsort: skipped, %s." % figures["skipped"]
    parts = []
    comparison = figures.get("tsort", {})
    rows = []
    option_rows = []
    how = ""
    for shape in ("random", "hubcycles"):
        f = comparison.get(shape)
        if not f:
            continue
        how = f["how"]
        if "explain_s" in f:
            option_rows.append([shape, "%.2f" % f["plm_s"], "%.2f" % f["explain_s"],
                                fmt_ratio(f["explain_s"] / f["plm_s"]), "%.2f" % f["json_s"],
                                fmt_ratio(f["json_s"] / f["plm_s"])])
    large = figures.get("large")
    for shape, f, run, on in plm_runs(figures, pin):
        rows.append([shape, format(f["relations"], ","), format(f["entities"], ","), on,
                     "%.2f" % run["plm_s"], "%.2f" % f["tsort_s"],
                     fmt_ratio(run["plm_s"] / f["tsort_s"]), fmt_mib(run["plm_kb"]),
                     fmt_mib(f["tsort_kb"]), fmt_ratio(run["plm_kb"] / f["tsort_kb"], 1)])
    if rows:
        parts += [
            "plm-order against GNU tsort on the same relations (%s%s; peak RSS by "
            "/usr/bin/time -v; plm-order reads a structure file of `rel` and `order` lines, "
            "tsort the bare pairs; on hubcycles both meet cycles and exit with 1, tsort printing "
            "every entity and plm-order the ones it could place%s):"
            % (how or "one run", "; the %s rows: one run of each, time and peak of that run"
               % size_label(large["relations"]) if large else "",
               "; tsort runs on one CPU, plm-order also unpinned on every core, its default "
               "threads, as a user runs it" if has_every_core(figures) else ""),
            "",
            table(["shape", "relations", "entities", "plm-order on", "plm-order s", "tsort s",
                   "plm-order/tsort", "plm-order peak", "tsort peak", "peak ratio"], rows)]
        if large:
            every = large.get("every_core")
            parts += ["", "At %s relations plm-order's peak is %.0f B/relation%s, tsort's %.0f."
                      % (size_label(large["relations"]),
                         large["plm_kb"] * 1024 / large["relations"],
                         " (%.0f on every core)" % (every["plm_kb"] * 1024 / large["relations"])
                         if every else "",
                         large["tsort_kb"] * 1024 / large["relations"])]
    if option_rows:
        parts += ["", table(["shape", "plain s", "--explain s", "--explain/plain", "--json s",
                             "--json/plain"], option_rows)]
    reader = figures.get("reader")
    if reader:
        random = comparison.get("random") or {}
        parts += ["", reader_text(reader, random.get("stages"),
                                  (random.get("every_core") or {}).get("stages"))]
    scaling = figures.get("scaling")
    if scaling and scaling.get("points"):
        rows = [[size_label(p["relations"]), "%.3f" % p["plm_s"], "%.3f" % p["tsort_s"],
                 "%.0f" % (p["plm_s"] * 1e9 / p["relations"]),
                 "%.0f" % (p["tsort_s"] * 1e9 / p["relations"]),
                 fmt_ratio(p["plm_s"] / p["tsort_s"])] for p in scaling["points"]]
        parts += ["", "plm-order and tsort on `random` across sizes (%s):" % scaling["how"], "",
                  table(["N", "plm-order s", "tsort s", "plm-order ns/rel", "tsort ns/rel",
                         "plm-order/tsort"], rows)]
    return "\n".join(parts) if parts else "plm-order against tsort: not measured."


def reader_mb_per_s(reader, threads):
    """The reader's MB/s of the row `threads` ("1", "default" or "single"), or None."""
    for row in reader["rows"]:
        if row["threads"] == threads:
            return reader["bytes"] / row["s"] / 1e6
    return None


def _stage_summary(stages):
    s = stages["stages"]
    threads = s.get("read_threads", 1)
    return "read %.2f s (%d %s), fill %.2f s, order %.2f s, of a total %.2f s" % (
        s["read"], threads, "thread" if threads == 1 else "threads", s["fill"], s["order"],
        s["total"])


def reader_text(reader, stages=None, every_core_stages=None):
    rows = []
    for row in reader["rows"]:
        label = {"1": "--threads 1",
                 "default": "default (%s CPUs available)" % row.get("cpus", "?"),
                 "single": "default (this plm-order has no --threads: one thread)"}[row["threads"]]
        rows.append([label, "%.3f" % row["s"], "%.0f" % (reader["bytes"] / row["s"] / 1e6)])
    if not reader["threads_option"]:
        rows.append(["--threads 1 and every core", "skipped: plm-order has no --threads", ""])
    if stages:
        whole = ("The whole run on the same file, without the bad statement, takes %.2f s; "
                 "plm-order's own stage times of it (plm-order's stages, below): %s%s."
                 % (reader["whole_s"], _stage_summary(stages),
                    "; on every core: " + _stage_summary(every_core_stages)
                    if every_core_stages else ""))
    else:
        whole = ("The whole run on the same file, without the bad statement, takes %.2f s "
                 "(its stages were not measured)." % reader["whole_s"])
    return "\n".join([
        "plm-order's reader on the %s-relation `random` structure file (%.0f MB) with one bad "
        "statement appended at its end: plm-order reads and interns every line, then stops with "
        "exit status 2 before building anything (%s):"
        % (size_label(reader["relations"]), reader["bytes"] / 1e6, reader["how"]),
        "",
        table(["reader", "s", "MB/s"], rows),
        "",
        whole,
    ])


def _seconds_with(seconds, count, one, many):
    return "%.2f" % seconds + ("" if count is None else " (%d %s)" % (count, one if count == 1
                                                                        else many))


def stages_text(figures, pin=None):
    """The table of plm-order's stages, one row per measured run; None when no run of these
    figures has them (a report saved before plm-order had --times)."""
    if not figures or "skipped" in figures:
        return None
    rows = []
    for shape, f, run, on in plm_runs(figures, pin):
        measured = run.get("stages")
        if not measured:
            continue
        s = measured["stages"]
        computations = s.get("computations", 1)
        rows.append([shape, size_label(f["relations"]), on, measured["how"],
                     _seconds_with(s["read"], s.get("read_threads"), "thread", "threads"),
                     "%.2f" % s["prepare"], "%.2f" % s["fill"],
                     _seconds_with(s["order"], computations if computations > 1 else None,
                                   "computation", "computations"),
                     "%.2f" % s["analyse"], "%.2f" % s["write"], "%.2f" % s["total"],
                     "%.2f" % run["plm_s"], "%d MB" % s["peak_mb"]])
    if not rows:
        return ("Not measured: %s." % figures["stages_skipped"]
                if figures.get("stages_skipped") else None)
    large = figures.get("large")
    return "\n".join([
        "plm-order's own wall time of each of its stages (`plm-order --times`, a steady clock) "
        "on the files of the comparison above, without other options. Each row is one run, as "
        "its column run says: of its timed runs, the one whose total is the median (the lower "
        "middle one of an even count)%s:"
        % ("; at %s, the one run of the table above" % size_label(large["relations"])
           if large and large.get("stages") else ""),
        "",
        table(["shape", "N", "plm-order on", "run", "read s", "prepare s", "fill s", "order s",
               "analyse s", "write s", "total s", "whole process s", "peak"], rows),
        "",
        "- read: the file read, checked and interned, by the threads given (a run pinned to "
        "one CPU has one); prepare: the list to order split and deduplicated; fill: the platform's "
        "repository filled and the computation's lists made; order: the library's computation, "
        "its order read back, the component removed; analyse: what the outputs print of the "
        "order (with --break-cycles also the choice of the relations to set aside); write: "
        "the order written, the output files committed, the run's memory given back.",
        "- total: from the options read to the note; the stages add up to it. whole process: "
        "the row's time in the comparison above, the start and the end of the process "
        "included (other runs than these, but at the large size, where it is the same run). "
        "peak: the process's peak RSS as it reports it (getrusage), MB of 10^6 bytes.",
    ])
