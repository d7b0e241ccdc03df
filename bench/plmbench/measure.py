"""Running processes: the build of the benchmarks, the suite, and the timing of commands
(hyperfine when installed, /usr/bin/time -v for the peak memory)."""

import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH_TARGETS = ["morplmre-bench", "morplmre-bench-memory", "morplmre-bench-structure"]


def log(message):
    print(message, file=sys.stderr, flush=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def cached_build_type(build_dir):
    """CMAKE_BUILD_TYPE of a configured build tree, or ""."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def read_programs(build_dir):
    """{"bench", "memory", "structure", "plm_order"}: the programs of a build tree, as its
    bench/bench-programs.json names them ("plm_order" empty when the tool is not built)."""
    with open(os.path.join(build_dir, "bench", "bench-programs.json")) as f:
        return json.load(f)


def build(build_dir, configure_default):
    """Configures (when needed) and builds the benchmark targets; their programs and the
    build type."""
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        if configure_default:
            log("configuring %s with the bench preset" % build_dir)
            run(["cmake", "--preset", "bench"], cwd=SOURCE_DIR, stdout=sys.stderr)
        else:
            log("configuring %s" % build_dir)
            run(["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DMORPLMRE_BUILD_BENCH=ON"], stdout=sys.stderr)
    log("building the benchmarks in %s" % build_dir)
    run(["cmake", "--build", build_dir, "--target"] + BENCH_TARGETS, stdout=sys.stderr)
    build_type = cached_build_type(build_dir)
    if build_type != "Release":
        log("warning: %s is a %s build; figures are only meaningful for Release"
            % (build_dir, build_type or "default"))
    return read_programs(build_dir), build_type


def run_suite(program, repetitions, min_time, sizes, extra_args, out_path, pin=None):
    """Runs the suite once with its JSON report written to `out_path`; returns the report.
    With `pin`, the suite runs on that CPU only. The report keeps every repetition besides the
    aggregates, so that either statistic can be taken from it later. The repetitions of all the
    benchmarks run in a shuffled order, so that a slow spell of a shared machine falls on the
    component and its peers alike instead of on one family's five repetitions, which would
    move the ratios between them."""
    filter_regex = "/(%s)$" % "|".join(str(n) for n in sizes)
    command = [program, "--benchmark_format=json", "--benchmark_out_format=json",
               "--benchmark_out=" + out_path, "--benchmark_filter=" + filter_regex,
               "--benchmark_repetitions=%d" % repetitions,
               "--benchmark_min_time=%g" % min_time,
               "--benchmark_display_aggregates_only=true",
               "--benchmark_enable_random_interleaving=true"] + extra_args
    if pin is not None:
        command = ["taskset", "-c", str(pin)] + command
    log("running the suite: %s" % " ".join(shlex.quote(c) for c in command))
    started = time.monotonic()
    run(command, stdout=subprocess.DEVNULL)
    log("suite done in %.0f s" % (time.monotonic() - started))
    with open(out_path) as f:
        return json.load(f)


def parse_time_v(stderr):
    """(peak RSS in KiB, wall seconds) from the report of /usr/bin/time -v; None for what it
    lacks."""
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", stderr)
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", stderr)
    seconds = None
    if wall:
        seconds = 0.0
        for part in wall.group(1).split(":"):
            seconds = seconds * 60 + float(part)
    return int(peak.group(1)) if peak else None, seconds


def time_v_run(command, allowed=(0,), pin=None):
    """Runs `command` under /usr/bin/time -v; returns (stdout, stderr, peak RSS in KiB, wall
    seconds), stderr holding the command's own messages and time's report. An exit status
    outside `allowed` raises."""
    prefix = ["taskset", "-c", str(pin)] if pin is not None else []
    completed = subprocess.run(prefix + ["/usr/bin/time", "-v"] + command,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               universal_newlines=True)
    if completed.returncode not in allowed:
        raise RuntimeError("%s failed (%d): %s" % (command[0], completed.returncode,
                                                   completed.stderr.strip()[-2000:]))
    peak_kb, seconds = parse_time_v(completed.stderr)
    return completed.stdout, completed.stderr, peak_kb, seconds


def time_v(command, allowed=(0,), pin=None):
    """time_v_run without the stderr: (stdout, peak RSS in KiB, wall seconds)."""
    stdout, _, peak_kb, seconds = time_v_run(command, allowed, pin)
    return stdout, peak_kb, seconds


def stderr_of_runs(command, runs, allowed=(0,), pin=None):
    """The stderr of each of `runs` runs of `command`, its stdout thrown away. An exit status
    outside `allowed` raises."""
    prefix = ["taskset", "-c", str(pin)] if pin is not None else []
    texts = []
    for _ in range(runs):
        completed = subprocess.run(prefix + command, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, universal_newlines=True)
        if completed.returncode not in allowed:
            raise RuntimeError("%s failed (%d): %s" % (command[0], completed.returncode,
                                                       completed.stderr.strip()[-2000:]))
        texts.append(completed.stderr)
    return texts


def time_commands(commands, runs, allowed=(0,), pin=None):
    """Median wall time in seconds of each command (argv lists), whose exit status must be in
    `allowed`, after one untimed run of each; their output is thrown away. Returns the
    medians and how they were taken."""
    prefix = ["taskset", "-c", str(pin)] if pin is not None else []
    commands = [prefix + command for command in commands]
    for command in commands:
        status = subprocess.run(command, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode
        if status not in allowed:
            raise RuntimeError("%s exited with %d" % (" ".join(command), status))
    if shutil.which("hyperfine"):
        with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
            out_path = out.name
        try:
            run(["hyperfine", "-N", "--ignore-failure", "--runs", str(runs), "--style", "none",
                 "--export-json", out_path] +
                [" ".join(shlex.quote(c) for c in command) for command in commands],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(out_path) as f:
                report = json.load(f)
        finally:
            os.unlink(out_path)
        return [r["median"] for r in report["results"]], "median of %d runs by hyperfine" % runs
    medians = []
    for command in commands:
        samples = []
        for _ in range(runs):
            started = time.perf_counter()
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            samples.append(time.perf_counter() - started)
        medians.append(statistics.median(samples))
    return medians, "median of %d runs" % runs
