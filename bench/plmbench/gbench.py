"""Google Benchmark's JSON report (--benchmark_out_format=json): the figure of each run name,
taken from its repetitions or its aggregates, and the (shape, N) rows of the suite's families."""

import re
import statistics

# The suite's families of the graph shapes: (key in the tables, benchmark name).
FAMILIES = [
    ("ours", "BM_ComputeOrdering"),
    ("migration", "BM_ComputeMigrationOrdering"),
    ("boost", "BM_BoostTopologicalSort"),
    ("kahn", "BM_KahnCSR"),
]
FAMILY_NAME = re.compile(r"^(%s)/([^/]+)/(\d+)$" % "|".join(f for _, f in FAMILIES))
# Reports from before the file shapes name the `random` runs BM_PlmOrderFile/N.
FILE_NAME = re.compile(r"^BM_PlmOrderFile/(?:([^/]+)/)?(\d+)$")

_UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def to_ms(value, unit):
    return value * _UNIT_MS[unit]


def parse_report(report, statistic="median"):
    """({run name: (ms, error or None)}, repetitions) of a suite report.

    With "median", takes the median aggregate where the report has one, else the median of
    the repetitions it lists; with "min", the fastest repetition listed (a report made with
    aggregates only has none, and gives its median). A run that reported an error has no
    figure, only its message."""
    samples = {}
    medians = {}
    errors = {}
    repetitions = 1
    for entry in report.get("benchmarks", []):
        name = entry.get("run_name", entry["name"])
        repetitions = max(repetitions, int(entry.get("repetitions") or 1))
        if entry.get("error_occurred"):
            errors[name] = entry.get("error_message") or "error"
            continue
        value = to_ms(entry["real_time"], entry.get("time_unit", "ns"))
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                medians[name] = value
            continue
        samples.setdefault(name, []).append(value)
    results = {}
    for name in set(samples) | set(medians) | set(errors):
        if name in errors:
            results[name] = (None, errors[name])
        elif statistic == "min" and name in samples:
            results[name] = (min(samples[name]), None)
        elif name in medians:
            results[name] = (medians[name], None)
        else:
            results[name] = (statistics.median(samples[name]), None)
    return results, repetitions


def _ordered(keys, shape_order):
    def order(key):
        shape, n = key
        return (shape_order.index(shape) if shape in shape_order else len(shape_order), shape, n)

    return sorted(keys, key=order)


def graph_rows(results, shape_order):
    """(shape, N) of every shape and size that some graph family of the report ran at: the
    shapes of `shape_order` in that order, any other after them, sizes ascending."""
    rows = set()
    for name in results:
        match = FAMILY_NAME.match(name)
        if match:
            rows.add((match.group(2), int(match.group(3))))
    return _ordered(rows, shape_order)


def file_runs(results, shape_order):
    """[((shape, N), (ms, error))] of BM_PlmOrderFile, in the order of `shape_order`."""
    runs = {}
    for name, value in results.items():
        match = FILE_NAME.match(name)
        if match:
            runs[(match.group(1) or "random", int(match.group(2)))] = value
    return [(key, runs[key]) for key in _ordered(runs, shape_order)]


def graph_times(results, rows):
    """{(family key, shape, N): ms or None} and the errors ("name: message") of the rows."""
    times = {}
    errors = []
    for shape, n in rows:
        for key, family in FAMILIES:
            value, error = results.get("%s/%s/%d" % (family, shape, n), (None, None))
            times[(key, shape, n)] = value
            if error:
                errors.append("%s/%s/%d: %s" % (family, shape, n, error))
    return times, errors


def errors_of(results):
    """Every run of the report that reported an error, as "name: message", sorted."""
    return sorted("%s: %s" % (name, error) for name, (_, error) in results.items() if error)
