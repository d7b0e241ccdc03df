"""The scaling picture: nanoseconds per relation against N, one panel per graph shape for the
component, Boost.Graph and the Kahn sort, and one panel for plm-order and tsort as whole
processes on `random`; drawn into an SVG file by gnuplot (Debian package gnuplot-nox)."""

import math
import os
import shutil
import subprocess

from .fmt import per_relation_ns
from .measure import log

GRAPH_SERIES = [("ours", "ours"), ("boost", "Boost"), ("kahn", "Kahn")]
PROCESS_PANEL = "random, whole process"


def gnuplot_string(text):
    return "'" + text.replace("'", "''") + "'"


def log_tics(low, high):
    """1, 2, 5 times the powers of ten between low and high: labels close enough together on
    a log axis that spans less than two decades."""
    tics = []
    exponent = math.floor(math.log10(low))
    while 10 ** exponent <= high:
        tics += [m * 10 ** exponent for m in (1, 2, 5) if low <= m * 10 ** exponent <= high]
        exponent += 1
    return tics


def panels(times, rows, process_curves):
    """[(title, [series label], [(N, [ns/relation or None per series])])]: the graph shapes
    in the order of `rows`, then the process panel when `process_curves` has points."""
    result = []
    shapes = []
    for shape, _ in rows:
        if shape not in shapes:
            shapes.append(shape)
    for shape in shapes:
        points = [(n, [per_relation_ns(times[(key, shape, n)], n) for key, _ in GRAPH_SERIES])
                  for s, n in rows if s == shape]
        result.append((shape, [label for _, label in GRAPH_SERIES], points))
    curves = [(label, dict(points)) for label, points in sorted((process_curves or {}).items())
              if points]
    if curves:
        sizes = sorted({n for _, values in curves for n in values})
        points = [(n, [values[n] * 1e9 / n if n in values else None for _, values in curves])
                  for n in sizes]
        result.append((PROCESS_PANEL, [label for label, _ in curves], points))
    return result


def plot_script(panel_list, path, y_scale, title):
    """A gnuplot script drawing the panels into the SVG file `path`."""
    columns = min(3, len(panel_list))
    lines_of_panels = (len(panel_list) + columns - 1) // columns
    lines = [
        "set terminal svg size %d,%d dynamic enhanced font 'Sans,11' background 'white'"
        % (440 * columns, 360 * lines_of_panels + 40),
        "set output " + gnuplot_string(path),
        "set datafile missing '?'",
    ]
    for index, (_, _, points) in enumerate(panel_list):
        lines.append("$panel%d << EOD" % index)
        for n, values in points:
            lines.append(" ".join([str(n)] + ["?" if v is None else "%.6g" % v for v in values]))
        lines.append("EOD")
    lines += [
        "set logscale x 10",
        "set format x '10^{%L}'",
        "set mxtics 10",
        "set xlabel 'N relations'",
        "set ylabel 'ns per relation'",
        "set grid xtics ytics mxtics",
        "set key top center horizontal",
    ]
    if y_scale == "log":
        lines += ["set logscale y 10", "set format y '%g'"]
    # One x range for the graph panels, so that they line up size by size; the process panel
    # spans its own sizes.
    graph_sizes = [n for t, _, points in panel_list if t != PROCESS_PANEL for n, _ in points]
    lines.append("set multiplot layout %d,%d title %s"
                 % (lines_of_panels, columns, gnuplot_string(title)))
    for index, (panel_title, labels, points) in enumerate(panel_list):
        sizes = [n for n, _ in points] if panel_title == PROCESS_PANEL else graph_sizes
        lines.append("set xrange [%g:%g]" % (min(sizes) / 1.6, max(sizes) * 1.6))
        lines.append("set title " + gnuplot_string(panel_title))
        values = [v for _, vs in points for v in vs if v is not None and v > 0]
        if values:
            # Room above the curves for the key, which spans the top of the panel.
            if y_scale == "log":
                low, high = min(values) / 1.4, max(values) * 1.4
                high *= (high / low) ** 0.2
                tics = log_tics(low, high)
                lines.append("set ytics (%s)" % ", ".join("%g" % v for v in tics)
                             if len(tics) >= 2 else "set ytics autofreq")
            else:
                low, high = 0, max(values) * 1.3
            lines.append("set yrange [%g:%g]" % (low, high))
        else:
            lines.append("set autoscale y")
        lines.append("plot " + ", ".join(
            "$panel%d using 1:%d with linespoints pointtype 7 title %s"
            % (index, column + 2, gnuplot_string(label)) for column, label in enumerate(labels)))
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


def draw_plot(panel_list, path, y_scale, title):
    """Draws the plot; returns None, or what went wrong."""
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        return "gnuplot not found: install the Debian package gnuplot-nox"
    if not panel_list:
        return "no figures to plot"
    completed = subprocess.run([gnuplot], input=plot_script(panel_list, path, y_scale, title),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               universal_newlines=True)
    if completed.stderr.strip():
        log(completed.stderr.strip())
    if completed.returncode != 0:
        return "gnuplot failed (%d)" % completed.returncode
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return "gnuplot wrote nothing to %s" % path
    return None
