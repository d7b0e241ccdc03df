"""The suite's tables: the component beside its peers per shape and size, and plm-order as a
whole process on generated files."""

from . import gbench
from .fmt import fmt_ms, fmt_ns, fmt_ratio, per_relation_ns, ratio, size_label, table

GROWTH_FROM, GROWTH_TO = 100000, 1000000


def comparison_table(times, rows):
    """The Markdown table of the graph families, from gbench.graph_times."""
    growth_shapes = {shape for shape, n in rows
                     if n == GROWTH_TO and (shape, GROWTH_FROM) in rows}
    header = ["shape", "N", "ours ms", "migration ms", "Boost ms", "Kahn ms", "ours ns/rel",
              "Boost ns/rel", "Kahn ns/rel", "ours/Boost", "ours/Kahn"]
    if growth_shapes:
        header += ["growth ours", "growth migration", "growth Boost", "growth Kahn"]
    lines = []
    for shape, n in rows:
        t = {key: times[(key, shape, n)] for key, _ in gbench.FAMILIES}
        row = [shape, size_label(n), fmt_ms(t["ours"]), fmt_ms(t["migration"]),
               fmt_ms(t["boost"]), fmt_ms(t["kahn"])]
        row += [fmt_ns(per_relation_ns(t[key], n)) for key in ("ours", "boost", "kahn")]
        row += [fmt_ratio(ratio(t["ours"], t["boost"])), fmt_ratio(ratio(t["ours"], t["kahn"]))]
        if growth_shapes:
            if n == GROWTH_TO and shape in growth_shapes:
                row += [fmt_ratio(ratio(times[(key, shape, GROWTH_TO)],
                                        times[(key, shape, GROWTH_FROM)]), 1)
                        for key, _ in gbench.FAMILIES]
            else:
                row += [""] * len(gbench.FAMILIES)
        lines.append(row)
    return table(header, lines)


def plm_order_file_table(runs):
    """plm-order as a whole process, one row per shape and size of gbench.file_runs, with the
    growth from the size a decade below; None without such runs."""
    by_key = dict(runs)
    lines = []
    for (shape, n), (value, error) in runs:
        below = by_key.get((shape, n // 10), (None, None))[0] if n % 10 == 0 else None
        growth = ratio(value, below)
        lines.append([shape, size_label(n), error if error else fmt_ms(value),
                      fmt_ns(per_relation_ns(value, n)),
                      "" if growth is None else fmt_ratio(growth, 1)])
    if not lines:
        return None
    return table(["shape", "N", "plm-order ms", "ns/N", "growth"], lines)
