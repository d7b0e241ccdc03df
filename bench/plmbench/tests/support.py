"""Shared by the tests of plmbench: the saved fixtures (real outputs of the suite and of
bench/compare) and the import path of the package."""

import json
import os
import sys

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(TESTS_DIR, "fixtures")
BENCH_DIR = os.path.dirname(os.path.dirname(TESTS_DIR))
if BENCH_DIR not in sys.path:
    sys.path.insert(0, BENCH_DIR)


def fixture_path(name):
    return os.path.join(FIXTURES, name)


def load(name):
    """A saved report: suite-repetitions.json (chain and random at 10^3 and 3x10^3, three
    repetitions with their aggregates), suite-every-size.json (every benchmark at every size,
    one repetition), suite-error.json (one run that reported an error), compare-quick.json
    (bench/compare --quick --save-json: the suite up to 10^5 and compare's own figures)."""
    with open(fixture_path(name)) as f:
        return json.load(f)


def raw_ms(report, name, statistic):
    """An oracle of the figure of `name` taken straight from the JSON: the median aggregate,
    or the fastest repetition."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    if statistic == "median":
        values = [e for e in report["benchmarks"] if e["name"] == name + "_median"]
    else:
        values = [e for e in report["benchmarks"]
                  if e["name"] == name and e.get("run_type") == "iteration"]
        values = sorted(values, key=lambda e: e["real_time"] * scale[e["time_unit"]])[:1]
    assert values, name
    return values[0]["real_time"] * scale[values[0]["time_unit"]]
