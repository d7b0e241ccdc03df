#!/usr/bin/env python3
"""The report page (--report) on a generated graph shaped like a real one (60 cycle groups,
60,000 entities, 260,000 relations): the page's size against the --json output, the time to
write it against the plain run and --json (CPU time of the process, the best of several runs,
pinned to one core), and the time until the page is ready in headless chromium (summary and
the first groups drawn, as the page itself records it against its navigation start).

Usage: taskset -c 0-11 bench/report_page.py PLM_ORDER [RUNS [CORE]]
The plm-order runs are pinned to CORE (default 13); the browser, which is several processes,
runs where the script runs. Needs chromium, chromium-driver and Python's selenium for the last
figure.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))


def cpu_time(command, stdout_path):
    """CPU seconds (user and system) of one run, its output going to a file."""
    with open(stdout_path, "wb") as out:
        process = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(process.pid, 0)
    return usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    plm_order = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    core = sys.argv[3] if len(sys.argv) > 3 else "13"
    os.environ["PLM_ORDER"] = plm_order
    from plm_order_outputs_test import hub_cycles
    import plm_order_report_test as report_test

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "real.plm")
        with open(path, "w", encoding="utf-8") as f:
            f.write(hub_cycles(60000, 260000, 60, seed=3))
        page = os.path.join(folder, "real.html")
        stdout_path = os.path.join(folder, "stdout")
        cases = {"plain": [], "--json": ["--json"], "--json --levels": ["--json", "--levels"],
                 "--report": ["--report", page]}
        best = {name: float("inf") for name in cases}
        for _ in range(runs):
            for name, options in cases.items():
                seconds = cpu_time(["taskset", "-c", core, plm_order, *options, path],
                                   stdout_path)
                best[name] = min(best[name], seconds)
                if name == "--json":
                    json_size = os.path.getsize(stdout_path)
        page_size = os.path.getsize(page)
        print(f"page {page_size} bytes, --json {json_size} bytes: "
              f"{page_size / json_size:.2f} times")
        print(f"CPU time, best of {runs}: plain {best['plain']:.3f} s, --json "
              f"{best['--json']:.3f} s ({best['--json'] / best['plain']:.2f} times), --json "
              f"--levels {best['--json --levels']:.3f} s, --report "
              f"{best['--report']:.3f} s ({best['--report'] / best['plain']:.2f} times the plain "
              f"run, {best['--report'] / best['--json']:.2f} times --json)")

        if report_test.CHROMIUM is None:
            print("page ready: chromium is not installed")
            return
        with tempfile.TemporaryDirectory() as profile:
            browser = report_test.start_chromium(profile)
            try:
                ready, painted = [], []
                for _ in range(runs):
                    browser.get("file://" + page)
                    ready.append(int(browser.execute_script(
                        "return document.documentElement.dataset.readyMs")))
                    painted.append(int(browser.execute_async_script(
                        "const done = arguments[0]; const check = () => "
                        "document.documentElement.dataset.paintedMs ? "
                        "done(document.documentElement.dataset.paintedMs) : "
                        "setTimeout(check, 5); check();")))
            finally:
                browser.quit()
        print(f"page ready (summary and first groups drawn): best {min(ready)} ms, "
              f"median {sorted(ready)[len(ready) // 2]} ms, first {ready[0]} ms; painted: "
              f"best {min(painted)} ms, median {sorted(painted)[len(painted) // 2]} ms")


if __name__ == "__main__":
    main()
