"""The benchmark report of bench/compare, as a package.

  shapes    the suite's shapes and sizes, read from bench/shapes.txt
  gbench    Google Benchmark's JSON report: run names, repetitions, medians, errors
  fmt       number and table formatting shared by every section
  tables    the comparison table of the suite and the table of plm-order on files
  measure   running processes: the build, the suite, /usr/bin/time, hyperfine
  figures   what bench/compare measures besides the suite: memory, plm-order against tsort
            (also at 10^7 relations and across sizes), the reader's speed
  targets   the targets, each checked against the figures of one run
  plot      the scaling picture (gnuplot)
  report    the Markdown report (bench/RESULTS.md)
  cli       the command line of bench/compare
"""
