"""The targets of the benchmarks, each checked against the figures of one run.

Every check returns a Verdict: the line the report prints and whether the target is met
(True), not met (False) or cannot be judged from these figures (None: not measured, or
measured at another size than the target's)."""

import collections

from .fmt import fmt_mib, fmt_ratio, ratio, size_label

# The targets, in one place.
MAX_OURS_OVER_BOOST = 0.9  # ComputeOrdering / Boost.Graph, every size 10^3..10^6, every shape
BOOST_SIZES = (1000, 1000000)  # the range of sizes of that target
MAX_OURS_OVER_KAHN = 1.5  # ComputeOrdering / Kahn at 10^6, every shape
MAX_GROWTH_OVER_KAHN = 1.3  # growth time(10^6)/time(10^5) over Kahn's, every shape
BIG, PREVIOUS = 1000000, 100000
MAX_BYTES_PER_RELATION = 160  # peak RSS of the memory driver at 10^6 on random
MEMORY_RELATIONS = 1000000
TSORT_RELATIONS = 2000000  # the plm-order/tsort comparison on random
MIN_SPEEDUP_OVER_TSORT = 3.5  # tsort time / plm-order time on random
MAX_PEAK_OVER_TSORT = 2.0  # plm-order peak / tsort peak on random
HUBCYCLES_RELATIONS = 260000
MIN_HUBCYCLES_SPEEDUP_OVER_TSORT = 3.0
MAX_OPTION_OVER_PLAIN = 1.5  # plm-order --explain and --json over the plain run, hubcycles
MIN_READER_MB_PER_S_ALL_THREADS = 400
MIN_READER_MB_PER_S_ONE_THREAD = 150
LARGE_RELATIONS = 10000000
MAX_LARGE_SECONDS = 10.0
MAX_LARGE_BYTES_PER_RELATION = 160

Verdict = collections.namedtuple("Verdict", "text ok")


def verdict_word(ok):
    return "n/a" if ok is None else ("met" if ok else "NOT met")


def render(verdicts):
    return "\n".join("- %s (%s)" % (v.text, verdict_word(v.ok)) for v in verdicts)


def _shapes(rows):
    shapes = []
    for shape, _ in rows:
        if shape not in shapes:
            shapes.append(shape)
    return shapes


def _at_most(value, limit):
    return None if value is None else value <= limit


def boost_targets(times, rows):
    """ComputeOrdering against Boost.Graph at every size of the range, one verdict a shape: not
    met when any size is above the limit, n/a when a decade of the range is missing."""
    low, high = BOOST_SIZES
    decades = [n for n in (10 ** e for e in range(0, 20)) if low <= n <= high]
    verdicts = []
    for shape in _shapes(rows):
        sizes = [n for s, n in rows if s == shape and low <= n <= high]
        ratios = [(n, ratio(times[("ours", shape, n)], times[("boost", shape, n)]))
                  for n in sizes]
        known = [(r, n) for n, r in ratios if r is not None]
        missing = sorted(set([n for n in decades if n not in sizes] +
                             [n for n, r in ratios if r is None]))
        worst_ratio, worst_n = max(known) if known else (None, None)
        if worst_ratio is not None and worst_ratio > MAX_OURS_OVER_BOOST:
            ok = False
        else:
            ok = None if missing or not known else True
        worst = ("worst %s at %s" % (fmt_ratio(worst_ratio), size_label(worst_n))
                 if known else "no figures")
        text = "ComputeOrdering <= %.1f x Boost at every size %s..%s, %s: %s; %s%s" % (
            MAX_OURS_OVER_BOOST, size_label(low), size_label(high), shape,
            ", ".join("%s %s" % (size_label(n), fmt_ratio(r)) for n, r in ratios) or "-",
            worst, "; missing %s" % ", ".join(size_label(n) for n in missing) if missing else "")
        verdicts.append(Verdict(text, ok))
    return verdicts


def kahn_targets(times, rows):
    verdicts = []
    for shape in _shapes(rows):
        r = ratio(times.get(("ours", shape, BIG)), times.get(("kahn", shape, BIG)))
        verdicts.append(Verdict("ComputeOrdering <= %.1f x Kahn at %s, %s: %s"
                                % (MAX_OURS_OVER_KAHN, size_label(BIG), shape, fmt_ratio(r)),
                                _at_most(r, MAX_OURS_OVER_KAHN)))
    return verdicts


def growth_targets(times, rows):
    verdicts = []
    for shape in _shapes(rows):
        ours = ratio(times.get(("ours", shape, BIG)), times.get(("ours", shape, PREVIOUS)))
        kahn = ratio(times.get(("kahn", shape, BIG)), times.get(("kahn", shape, PREVIOUS)))
        r = ratio(ours, kahn)
        verdicts.append(Verdict(
            "growth %s -> %s of ComputeOrdering <= %.1f x growth of Kahn, %s: %s / %s = %s"
            % (size_label(PREVIOUS), size_label(BIG), MAX_GROWTH_OVER_KAHN, shape,
               fmt_ratio(ours, 1), fmt_ratio(kahn, 1), fmt_ratio(r)),
            _at_most(r, MAX_GROWTH_OVER_KAHN)))
    return verdicts


def _elsewhere(measured, wanted):
    """The note of a figure measured at another size than its target's."""
    return "" if measured == wanted else " at %s, not %s" % (size_label(measured),
                                                           size_label(wanted))


def memory_target(memory):
    text = ("memory <= %d B/relation at %s on random (peak RSS of the whole process)"
            % (MAX_BYTES_PER_RELATION, size_label(MEMORY_RELATIONS)))
    if not memory:
        return Verdict(text + ": not measured", None)
    v = memory["runs"][0]
    n = int(v["relations"])
    per_relation = v["time_peak_kb"] * 1024 / n
    ok = per_relation <= MAX_BYTES_PER_RELATION if n == MEMORY_RELATIONS else None
    return Verdict(text + ": %.0f%s" % (per_relation, _elsewhere(n, MEMORY_RELATIONS)), ok)


def _user_run(f):
    """The run of plm-order a target judges, as a user runs it: on every core when it was
    measured so beside the pinned one; and the words that name it and give the other."""
    every = f.get("every_core")
    if not every:
        return f, "", lambda pinned: ""
    return (every, " (on every core, %d CPUs)" % every["cpus"],
            lambda text: "; pinned to one CPU: %s" % text)


def tsort_targets(plm_figures):
    """plm-order against tsort on random (time and peak; on every core when measured so, the
    pinned run beside) and on hubcycles (time, and the cost of --explain and --json)."""
    comparison = (plm_figures or {}).get("tsort", {})
    verdicts = []
    random = comparison.get("random")
    text = ("random %s: plm-order >= %.1f times faster than tsort"
            % (size_label(TSORT_RELATIONS), MIN_SPEEDUP_OVER_TSORT))
    peak_text = "random %s: plm-order's peak <= %.1f x tsort's" % (size_label(TSORT_RELATIONS),
                                                                  MAX_PEAK_OVER_TSORT)
    if random:
        at_size = random["relations"] == TSORT_RELATIONS
        where = _elsewhere(random["relations"], TSORT_RELATIONS)
        run, named, beside = _user_run(random)
        speedup = random["tsort_s"] / run["plm_s"]
        peak = run["plm_kb"] / random["tsort_kb"]
        verdicts.append(Verdict("%s%s: %.2f s against %.2f s = %.1f times%s%s"
                                % (text, named, run["plm_s"], random["tsort_s"], speedup,
                                   beside("%.2f s = %.1f times" % (
                                       random["plm_s"], random["tsort_s"] / random["plm_s"])),
                                   where),
                                speedup >= MIN_SPEEDUP_OVER_TSORT if at_size else None))
        verdicts.append(Verdict("%s%s: %s against %s = %.1f%s%s"
                                % (peak_text, named, fmt_mib(run["plm_kb"]),
                                   fmt_mib(random["tsort_kb"]), peak,
                                   beside("%s = %.1f" % (fmt_mib(random["plm_kb"]),
                                                         random["plm_kb"] / random["tsort_kb"])),
                                   where),
                                peak <= MAX_PEAK_OVER_TSORT if at_size else None))
    else:
        verdicts += [Verdict(text + ": not measured", None),
                     Verdict(peak_text + ": not measured", None)]
    hubcycles = comparison.get("hubcycles")
    text = ("hubcycles: plm-order >= %.1f times faster than tsort"
            % MIN_HUBCYCLES_SPEEDUP_OVER_TSORT)
    option_text = "hubcycles: --explain and --json <= %.1f x the plain run" % MAX_OPTION_OVER_PLAIN
    if hubcycles:
        at_size = hubcycles["relations"] == HUBCYCLES_RELATIONS
        where = _elsewhere(hubcycles["relations"], HUBCYCLES_RELATIONS)
        speedup = hubcycles["tsort_s"] / hubcycles["plm_s"]
        explain = hubcycles["explain_s"] / hubcycles["plm_s"]
        as_json = hubcycles["json_s"] / hubcycles["plm_s"]
        verdicts.append(Verdict("%s: %.1f times%s" % (text, speedup, where),
                                speedup >= MIN_HUBCYCLES_SPEEDUP_OVER_TSORT if at_size else None))
        verdicts.append(Verdict("%s: %.2f and %.2f%s" % (option_text, explain, as_json, where),
                                max(explain, as_json) <= MAX_OPTION_OVER_PLAIN
                                if at_size else None))
    else:
        verdicts += [Verdict(text + ": not measured", None),
                     Verdict(option_text + ": not measured", None)]
    return verdicts


def reader_targets(plm_figures):
    """The reader's MB/s with every core and with one. A plm-order without --threads reads
    with one thread: its default run is judged on the one-thread target."""
    reader = (plm_figures or {}).get("reader")
    all_text = "reader >= %d MB/s with every core" % MIN_READER_MB_PER_S_ALL_THREADS
    one_text = "reader >= %d MB/s on one thread" % MIN_READER_MB_PER_S_ONE_THREAD
    if not reader:
        return [Verdict(all_text + ": not measured", None),
                Verdict(one_text + ": not measured", None)]
    speeds = {row["threads"]: reader["bytes"] / row["s"] / 1e6 for row in reader["rows"]}
    verdicts = []
    if "default" in speeds:
        verdicts.append(Verdict("%s: %.0f" % (all_text, speeds["default"]),
                                speeds["default"] >= MIN_READER_MB_PER_S_ALL_THREADS))
    else:
        verdicts.append(Verdict(all_text + ": not measured, plm-order has no --threads", None))
    one = speeds.get("1", speeds.get("single"))
    if one is None:
        verdicts.append(Verdict(one_text + ": not measured", None))
    else:
        verdicts.append(Verdict("%s: %.0f%s" % (one_text, one, "" if "1" in speeds
                                                else " (plm-order without --threads)"),
                                one >= MIN_READER_MB_PER_S_ONE_THREAD))
    return verdicts


def large_targets(plm_figures):
    large = (plm_figures or {}).get("large")
    text = "%s relations: plm-order in <= %.0f s" % (size_label(LARGE_RELATIONS),
                                                     MAX_LARGE_SECONDS)
    peak_text = "%s relations: plm-order's peak <= %d B/relation" % (
        size_label(LARGE_RELATIONS), MAX_LARGE_BYTES_PER_RELATION)
    if not large:
        return [Verdict(text + ": not measured", None), Verdict(peak_text + ": not measured", None)]
    at_size = large["relations"] == LARGE_RELATIONS
    where = _elsewhere(large["relations"], LARGE_RELATIONS)
    run, named, beside = _user_run(large)
    per_relation = run["plm_kb"] * 1024 / large["relations"]
    return [Verdict("%s%s: %.1f s (tsort %.1f s)%s%s"
                    % (text, named, run["plm_s"], large["tsort_s"],
                       beside("%.1f s" % large["plm_s"]), where),
                    run["plm_s"] <= MAX_LARGE_SECONDS if at_size else None),
            Verdict("%s%s: %.0f (tsort %.0f)%s%s"
                    % (peak_text, named, per_relation,
                       large["tsort_kb"] * 1024 / large["relations"],
                       beside("%.0f" % (large["plm_kb"] * 1024 / large["relations"])), where),
                    per_relation <= MAX_LARGE_BYTES_PER_RELATION if at_size else None)]


def all_targets(times, rows, memory, plm_figures):
    return (boost_targets(times, rows) + kahn_targets(times, rows) +
            growth_targets(times, rows) + [memory_target(memory)] +
            tsort_targets(plm_figures) + reader_targets(plm_figures) + large_targets(plm_figures))
