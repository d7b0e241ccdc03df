#!/usr/bin/env python3
"""Tests of plm-order's report page (--report), opened in a real browser: Debian's chromium,
headless, driven through chromedriver by Python's selenium. Each test checks what a user sees:
the summary against the JSON of the same run, the ranking of the cycle groups, the search and
the chain it shows, hostile names shown as text with none of their script run, and a console
without error. ReportOption needs no browser.

Run by CTest, one test class per CTest test:  plm_order_report_test.py CLASS
The environment is that of plm_order_test.py; PLM_ORDER_CHROMIUM and PLM_ORDER_CHROMEDRIVER
may name the browser and its driver (else they are looked up on PATH), and
PLM_ORDER_SCREENSHOTS a folder for the screenshots the tests take.
"""

import base64
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plm_order_test import PLM_ORDER, TempDirCase, example, lines, run  # noqa: E402
from plm_order_outputs_test import hub_cycles  # noqa: E402

PA = '"Proposed Activities"'


def find_chromium():
    for path in [os.environ.get("PLM_ORDER_CHROMIUM"), shutil.which("chromium"),
                 shutil.which("chromium-browser")]:
        if path and os.access(path, os.X_OK):
            return path
    return None


CHROMIUM = find_chromium()


def start_chromium(profile, window="1280,1400"):
    """A selenium session of headless chromium with the fresh profile folder `profile`, its
    console kept; raises with a clear message when selenium or the driver is missing."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as error:
        raise RuntimeError("chromium is installed but Python's selenium is not "
                           "(Debian: python3-selenium): " + str(error))
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=" + window, "--user-data-dir=" + profile]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = os.environ.get("PLM_ORDER_CHROMEDRIVER") or shutil.which("chromedriver")
    if driver is None:
        raise RuntimeError("chromium is installed but chromedriver is not "
                           "(Debian: chromium-driver)")
    browser = webdriver.Chrome(service=Service(driver), options=options)
    browser.set_page_load_timeout(120)
    browser.set_script_timeout(120)
    return browser


def quoted(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def structure(relations, order):
    """A structure file: (aggregating, aggregated) pairs, each a relation of its own."""
    text = "".join(f"rel {quoted('r' + str(i))} {PA} {quoted(a)} {quoted(b)}\n"
                   for i, (a, b) in enumerate(relations))
    return text + "order " + " ".join(quoted(name) for name in order) + "\n"


def page_data(path):
    """The run block and the JSON embedded in a report page, as the page's script reads them."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    blocks = dict(re.findall(
        r'<script type="application/json" id="([a-z-]+)">(.*?)</script>', text, re.S))
    return json.loads(blocks["plm-run"]), json.loads(blocks["plm-data"]), text


def most_blocking(groups):
    """The group the page must show first: by rank when the JSON gives one, else by the
    entities waiting behind it, then its size."""
    if groups and all("rank" in g for g in groups):
        return min(groups, key=lambda g: g["rank"])
    return sorted(groups, key=lambda g: (-g["blocked"], -len(g["members"]), g["group"]))[0]


class ReportOption(TempDirCase):
    """--report as an output: files, standard output, checks; no browser needed."""

    def test_the_page_holds_the_json_of_the_run_once_and_nothing_external(self):
        cases = [(example("seat-post-cycle.plm"), []),
                 (example("seat-post-cycle.plm"), ["--break-cycles"]),
                 (example("bicycle.plm"), []),
                 (example("bicycle-migration.plm"), ["--migration"])]
        for path, options in cases:
            with self.subTest(file=os.path.basename(path), options=options):
                page = os.path.join(self.dir, "page.html")
                code, out, err = run(options + ["--report", page, path])
                json_code, json_out, json_err = run(options + ["--json", "--levels", path])
                self.assertEqual(code, json_code)
                self.assertEqual(err, json_err)
                self.assertEqual(json.loads(json_out)["order"], lines(out))
                run_block, data, text = page_data(page)
                # The same fields as --json (with generations), and what the page draws.
                expected = json.loads(json_out)
                self.assertEqual({k: v for k, v in data.items() if k != "group_drawings"},
                                 expected)
                self.assertEqual(len(data.get("group_drawings", [])),
                                 len(expected.get("cycle_groups", [])))
                self.assertEqual(run_block["exit_status"], code)
                self.assertEqual(run_block["file"], path)
                self.assertEqual(run_block["arguments"], options + ["--report", page, path])
                # Opens from the disk with no network: no external script, style, font or
                # image, and a policy that forbids any.
                self.assertEqual(text.count("<script"), 3)
                self.assertNotRegex(text, r"<script[^>]*\ssrc=|<link|<img|@import|url\((?!#)")
                self.assertIn("default-src 'none'", text)
                self.assertEqual(len(re.findall(r"https?://", text)), 1)  # the SVG namespace

    def test_nothing_in_the_data_can_end_its_script_element(self):
        self.maxDiff = 2000
        # Names with every character the page escapes, one of them long enough that the
        # writer's blocks split some of its characters.
        long_name = "\u2028\u2029<>&" * 30000
        names = ["</script><script>x=1</script>", "<!--<script>", "a\u2028b\u2029c", "&amp;",
                 long_name, "tail"]
        pairs = [(names[0], names[1]), (names[1], names[0])] + list(zip(names[2:], names[3:]))
        path = self.write(structure(pairs, names))
        page = os.path.join(self.dir, "page.html")
        run(["--report", page, path])
        with open(page, "rb") as f:
            raw = f.read()
        start = raw.index(b'<script type="application/json" id="plm-data">') + 47
        block = raw[start:raw.index(b"</script>", start)]
        for byte_text in [b"<", b">", b"&", "\u2028".encode(), "\u2029".encode()]:
            self.assertNotIn(byte_text, block)
        _, data, _ = page_data(page)
        self.assertEqual(sorted(data["cycle_groups"][0]["members"]), sorted(names[:2]))
        self.assertEqual(data["order"], names[2:])
        _, json_out, _ = run(["--json", "--levels", path])
        self.assertEqual({k: v for k, v in data.items() if k != "group_drawings"},
                         json.loads(json_out))

    def test_what_break_cycles_would_set_aside_is_what_it_sets_aside(self):
        page = os.path.join(self.dir, "page.html")
        path = example("seat-post-cycle.plm")
        run(["--report", page, path])
        _, data, _ = page_data(page)
        _, broken_out, _ = run(["--json", "--break-cycles", path])
        would = [dict(r, group=d["group"]) for d in data["group_drawings"]
                 for r in d["would_set_aside"]]
        self.assertEqual(would, json.loads(broken_out)["set_aside"])
        self.assertTrue(would)

    def test_dash_writes_the_page_to_standard_output_instead_of_the_order(self):
        path = example("seat-post-cycle.plm")
        page = os.path.join(self.dir, "page.html")
        code, out, err = run(["--report", "-", path])
        self.assertEqual(code, 1)
        run(["--report", page, path])
        with open(page, encoding="utf-8") as f:
            self.assertEqual(out.replace("--report\", \"-\"", "--report\", \"" + page + "\""),
                             f.read())
        self.assertTrue(out.startswith("<!DOCTYPE html>"))
        code, out, err = run(["--report", "-", "--json", path])
        self.assertEqual((code, out), (2, ""))
        self.assertIn("--report and --json both write to standard output", err)
        code, out, err = run(["--report", "-", "--dot", "-", path])
        self.assertEqual((code, out), (2, ""))
        self.assertIn("--dot and --report both write to standard output", err)

    def test_checked_like_the_other_outputs(self):
        path = self.write(structure([("a", "b")], ["a", "b"]))
        other = os.path.join(self.dir, "other.dot")
        cases = [
            (["--report", path, path], "--report names the structure file"),
            (["--dot", other, "--report", other, path], "--dot and --report name the same file"),
            (["--report", os.path.join(self.dir, "no", "page.html"), path], "cannot write"),
            (["--report"], "--report needs a file name"),
            (["--report", "a.html", "--report=b.html", path], "--report given twice"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual((code, out), (2, ""))
                self.assertIn(message, err)
        with open(path, encoding="utf-8") as f:
            self.assertIn("order", f.read())

    def test_a_page_that_cannot_be_written_leaves_nothing_on_stdout(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        code, out, err = run(["--report", "/dev/full", example("bicycle.plm")])
        self.assertEqual((code, out), (2, ""))
        self.assertIn("cannot write /dev/full", err)


@unittest.skipIf(CHROMIUM is None, "chromium is not installed")
class BrowserCase(TempDirCase):
    """Starts one headless chromium for the test class, with a fresh profile and no network
    of its own."""

    @classmethod
    def setUpClass(cls):
        cls._profile = tempfile.TemporaryDirectory()
        cls.browser = start_chromium(cls._profile.name)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls._profile.cleanup()

    def open_report(self, path, options=(), cwd=None):
        """Writes the report of one run and opens the page; returns the page's JSON. With
        `cwd`, plm-order runs there and is given the page's name only."""
        page = os.path.join(cwd or self.dir, "report.html")
        code, _, _ = run([*options, "--report", "report.html" if cwd else page, path], cwd=cwd)
        self.code = code
        _, data, _ = page_data(page)
        self.open_page(page)
        return data

    def open_page(self, page):
        self.browser.get("file://" + page)
        self.wait_for(lambda: self.js("return document.documentElement.dataset.ready") == "1")
        self.assertNoConsoleError()

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def text(self, element):
        return self.js("return arguments[0].textContent", element)

    def wait_for(self, condition, timeout=30):
        end = time.monotonic() + timeout
        while True:
            if condition():
                return
            if time.monotonic() > end:
                self.fail("the page did not get there in time")
            time.sleep(0.02)

    def assertNoConsoleError(self):
        errors = [entry for entry in self.browser.get_log("browser")
                  if entry["level"] in ("SEVERE", "ERROR")]
        self.assertEqual(errors, [], "the page's console shows errors")

    def css(self, selector):
        return self.browser.find_elements("css selector", selector)

    def figure(self, name):
        found = self.css(f"#fig-{name} .value")
        return int(self.text(found[0])) if found else None

    def check_summary(self, data):
        listed = data.get("listed", len(data["order"]))
        placed = data.get("placed", len(data["order"]))
        self.assertEqual(self.figure("placed"), placed)
        self.assertEqual(self.figure("unplaced"), listed - placed)
        self.assertEqual(self.figure("unrelated"), len(data.get("unrelated", [])))
        self.assertEqual(self.figure("groups"), len(data.get("cycle_groups", [])))
        if "set_aside" in data:
            self.assertEqual(self.figure("set-aside"), len(data["set_aside"]))
        status = self.text(self.css("#exit-status")[0])
        self.assertTrue(status.startswith(f"exit status {self.code}:"), status)

    def check_first_group(self, data):
        groups = data.get("cycle_groups", [])
        cards = self.css("#groups-list .group")
        if not groups:
            self.assertEqual(cards, [])
            self.assertFalse(self.css("#groups")[0].is_displayed())
            return
        first = most_blocking(groups)
        self.assertEqual(cards[0].get_attribute("data-group"), str(first["group"]))
        heading = self.text(cards[0].find_element("css selector", "h3"))
        self.assertIn(f"group {first['group']}: ", heading)
        self.assertIn(f", {first['blocked']} ", heading)
        # Long lists inside a group come 30 at a time, the rest a click away.
        for part, more, names in [(".cycle", ".cycle > button.more", first["cycle"]),
                                  (".members", ".members + button.more", first["members"])]:
            buttons = f"{part} button.name"
            self.assertEqual(self.texts(cards[0], buttons), names[:30])
            self.expand(cards[0], more)
            self.assertEqual(self.texts(cards[0], buttons), names)

    def texts(self, element, selector):
        """The text of each element `selector` inside `element`, in one call to the page."""
        return self.js("return Array.from(arguments[0].querySelectorAll(arguments[1]), "
                       "e => e.textContent)", element, selector)

    def expand(self, card, selector, clicks=100):
        """Clicks the button `selector` of `card` until everything it holds back is shown, at
        most `clicks` times."""
        more = card.find_element("css selector", selector)
        for _ in range(clicks):
            if not more.is_displayed():
                return
            more.click()
        self.fail(f"{selector} still holds entries back after {clicks} clicks")

    def search(self, query):
        box = self.css("#search-box")[0]
        box.clear()
        box.send_keys(query)
        self.wait_for(lambda: self.text(self.css("#search-count")[0]) != "")
        return self.css("#search-results button")

    def choose(self, name):
        """Searches for `name` and chooses it among the matches."""
        for button in self.search(name):
            if self.text(button) == name:
                button.click()
                self.wait_for(lambda: self.text(self.css("#entity h3")[0]) == name)
                return
        self.fail(f"the search lists no {name!r}")

    def chain_shown(self):
        return [self.text(b) for b in self.css("#entity-chain button")]

    def check_chain(self, data, name):
        """Chooses `name`, checks that its chain ends at the cause the JSON names, and walks
        the chain by its links."""
        entry = {e["entity"]: e for e in data["unplaced"] + data["unlisted_waiting"]}
        self.choose(name)
        chain = self.chain_shown()
        self.assertEqual(chain[0], name)
        self.assertEqual(chain[-1], data["causes"][entry[name]["cause"]]["entity"])
        for k in range(1, len(chain)):
            self.assertEqual(chain[k], entry[chain[k - 1]]["waits_for"])
        if len(chain) > 1:
            self.css("#entity-chain button")[1].click()
            self.wait_for(lambda: self.text(self.css("#entity h3")[0]) == chain[1])
            if len(chain) > 2:
                self.assertEqual(self.chain_shown(), chain[1:])
        return chain

    def screenshot(self, name, down_to=None):
        """A picture of the page from its top, down to the element `down_to` (else the window)."""
        folder = os.environ.get("PLM_ORDER_SCREENSHOTS") or self.dir
        os.makedirs(folder, exist_ok=True)
        if down_to is None:
            self.browser.save_screenshot(os.path.join(folder, name))
            return
        width, height = self.js(
            "const box = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [document.documentElement.clientWidth, Math.ceil(box.bottom + scrollY + 16)];",
            down_to)
        shot = self.browser.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        with open(os.path.join(folder, name), "wb") as f:
            f.write(base64.b64decode(shot["data"]))


class Examples(BrowserCase):
    def test_summary_groups_and_search_on_the_examples(self):
        cases = [("bicycle.plm", []), ("bicycle-migration.plm", ["--migration"]),
                 ("seat-post-cycle.plm", []), ("seat-post-cycle.plm", ["--break-cycles"])]
        for name, options in cases:
            with self.subTest(example=name, options=options):
                data = self.open_report(example(name), options)
                self.check_summary(data)
                self.check_first_group(data)
                self.assertEqual(self.text(self.css("#run-file")[0]), example(name))
                # Every placed entity: its place and its level.
                for k in [0, len(data["order"]) - 1]:
                    self.choose(data["order"][k])
                    state = self.text(self.css("#entity-state")[0])
                    self.assertEqual(state, f"placed: place {k + 1} of {len(data['order'])}, "
                                            f"level {data['levels'][k]}")
                self.assertNoConsoleError()

    def test_nothing_to_order_a_pair_list_and_a_strict_run(self):
        cases = [
            (self.write("order a b c\n", "unrelated.plm"), [], 0, 3),
            (self.write("x y y z\nz x z w w v\n", "pairs.txt"), ["--pairs"], 1, 1),
            (example("seat-post-cycle.plm"), ["--strict"], 1, 0),
        ]
        for path, options, code, unrelated_or_groups in cases:
            with self.subTest(file=os.path.basename(path), options=options):
                data = self.open_report(path, options)
                self.assertEqual(self.code, code)
                self.check_summary(data)
                self.check_first_group(data)
                if options == ["--pairs"]:
                    self.assertEqual(len(data["cycle_groups"]), unrelated_or_groups)
                    self.assertEqual(self.check_chain(data, "v"), ["v", "w", "z"])
                    # A pair list's words: X before Y.
                    self.assertEqual(self.texts(self.css(".group")[0], "table.cuts th"),
                                     ["line", "relation", "before", "after"])
                else:
                    self.assertEqual(self.figure("unrelated"), unrelated_or_groups)
                if data["order"]:
                    self.choose(data["order"][0])
                    self.assertTrue(self.text(self.css("#entity-state")[0]).startswith(
                        f"placed: place 1 of {len(data['order'])}, level 0"))
                self.assertNoConsoleError()

    def test_seat_post_the_cycle_its_cut_and_the_chains(self):
        # Run as the README shows it, for the screenshot.
        os.mkdir(os.path.join(self.dir, "examples"))
        shutil.copy(example("seat-post-cycle.plm"), os.path.join(self.dir, "examples"))
        data = self.open_report("examples/seat-post-cycle.plm", cwd=self.dir)
        self.assertEqual(self.text(self.css("#run-command")[0]),
                         "plm-order --report report.html examples/seat-post-cycle.plm")
        card = self.css("#groups-list .group")[0]
        cuts = [[self.text(td) for td in tr.find_elements("css selector", "td")]
                for tr in card.find_elements("css selector", "table.cuts tbody tr")]
        # The list puts the seat post before the clamp: the clamp's link back is cut.
        self.assertEqual(cuts, [["12", "a4", "Clamp", "Seat Post"]])
        self.assertEqual(self.check_chain(data, "Bolt"), ["Bolt", "Clamp"])
        self.assertEqual(self.check_chain(data, "Hub"), ["Hub", "Front Wheel", "Wheel Set"])
        # The drawing: both members, both arcs, the one to set aside dashed.
        picture = card.find_element("css selector", "svg")
        self.assertEqual(len(picture.find_elements("css selector", "circle.node.oncycle")), 2)
        self.assertEqual(len(picture.find_elements("css selector", "path.arc")), 2)
        self.assertEqual(len(picture.find_elements("css selector", "path.arc.cut")), 1)
        self.assertEqual(sorted(self.text(t) for t in
                                picture.find_elements("css selector", "text.label")),
                         ["Clamp", "Seat Post"])
        self.choose("Seat Post")
        self.assertEqual(self.text(self.css("#entity-state")[0]), "not placed (on-cycle)")
        # From the keyboard: Enter takes the first match, the arrows move between them.
        from selenium.webdriver.common.keys import Keys
        box = self.css("#search-box")[0]
        box.clear()
        box.send_keys("bol", Keys.ENTER)
        self.wait_for(lambda: self.text(self.css("#entity h3")[0]) == "Bolt")
        box.clear()
        box.send_keys("e", Keys.ARROW_DOWN)
        self.browser.switch_to.active_element.send_keys(Keys.ARROW_DOWN, Keys.ENTER)
        second = self.text(self.css("#search-results button")[1])
        self.wait_for(lambda: self.text(self.css("#entity h3")[0]) == second)
        self.choose("Hub")
        self.screenshot("seat-post-cycle.png", down_to="#entity")
        self.assertNoConsoleError()


def random_cyclic(rng, entities, relations, rings, ring_sizes=(2, 9)):
    """Random arrows forward in name order, and `rings` cycles through random entities with a
    chord or two, so that cycle groups of several sizes form and chains of several lengths
    wait behind them; a few entities are left out of the list."""
    names = [f"part {k:04d} " + rng.choice(["bolt", "frame", "wheel", "hub", "rim"])
             for k in range(entities)]
    pairs = []
    for _ in range(rings):
        ring = rng.sample(range(entities), rng.randint(*ring_sizes))
        pairs += [(ring[k], ring[(k + 1) % len(ring)]) for k in range(len(ring))]
        if len(ring) > 3:
            pairs.append((ring[0], ring[len(ring) // 2]))
    while len(pairs) < relations:
        a, b = sorted(rng.sample(range(entities), 2))
        pairs.append((a, b))
    rng.shuffle(pairs)
    listed = [name for name in names if rng.random() < 0.97]
    rng.shuffle(listed)
    return structure([(names[a], names[b]) for a, b in pairs], listed)


class RandomCyclic(BrowserCase):
    def test_random_structures(self):
        rng = random.Random(19)
        for trial in range(4):
            # The first with a group too large to draw.
            text = random_cyclic(rng, 400, 700, 8, (50, 60) if trial == 0 else (2, 9))
            path = self.write(text, f"random{trial}.plm")
            for options in [[], ["--break-cycles"]]:
                with self.subTest(trial=trial, options=options):
                    data = self.open_report(path, options)
                    self.check_summary(data)
                    self.check_first_group(data)
                    groups = data["cycle_groups"]
                    self.assertTrue(groups)
                    drawings = {d["group"]: d for d in data["group_drawings"]}
                    # Every drawn group on the first page: a node per member, a red arc per
                    # step of its cycle, a dashed one per relation set aside.
                    for card in self.css("#groups-list .group"):
                        group = next(g for g in groups
                                     if str(g["group"]) == card.get_attribute("data-group"))
                        pictures = card.find_elements("css selector", "svg")
                        if len(group["members"]) > 48:
                            self.assertEqual(pictures, [])
                            continue
                        picture = pictures[0]
                        self.assertEqual(len(picture.find_elements("css selector", "circle")),
                                         len(group["members"]))
                        cut = {(r["aggregating"], r["aggregated"])
                               for r in drawings[group["group"]]["would_set_aside"]}
                        steps = set(zip(group["cycle"], group["cycle"][1:]))
                        self.assertEqual(
                            len(picture.find_elements("css selector", "path.arc.cycle")),
                            len(steps - cut))
                        self.assertEqual(len(picture.find_elements("css selector", "path.cut")),
                                         len(cut))
                    if "set_aside" in data:
                        rows = self.css("#set-aside-rows tr")
                        self.assertEqual(len(rows), min(100, len(data["set_aside"])))
                        first = data["set_aside"][0]
                        self.assertEqual([self.text(td) for td in
                                          rows[0].find_elements("css selector", "td")],
                                         [str(first["line"]), first["relation"],
                                          first["aggregating"], first["aggregated"],
                                          str(first["group"])])
                    waiting = [e["entity"] for e in data["unplaced"] if "cause" in e]
                    for name in rng.sample(waiting, min(4, len(waiting))):
                        self.check_chain(data, name)
                    self.assertNoConsoleError()

    def test_lists_are_paged(self):
        rng = random.Random(5)
        path = self.write(random_cyclic(rng, 1500, 2500, 6))
        data = self.open_report(path)
        unplaced = data["unplaced"]
        self.assertGreater(len(unplaced), 200)
        rows = self.css("#unplaced-rows tr")
        self.assertEqual(len(rows), 100)
        pager = self.css("#unplaced-pager")[0]
        self.assertIn(f"1\u2013100 of {len(unplaced)} ", self.text(pager))
        pager.find_elements("css selector", "button")[1].click()
        self.wait_for(lambda: f"101\u2013" in self.text(self.css("#unplaced-pager")[0]))
        first = self.css("#unplaced-rows tr button")[0]
        self.assertEqual(self.text(first), unplaced[100]["entity"])
        self.assertNoConsoleError()


HOSTILE = [
    '<img src=x onerror="window.__plm_attack=1">',
    "<script>window.__plm_attack=2</script>",
    "</script><script>window.__plm_attack=3</script>",
    "\"quoted\" 'single' & &amp; done",
    "control \x01\x07\x1b[31m bytes",
    "line\u2028separator\u2029paragraph",
    "<svg onload=window.__plm_attack=4>",
    "-->\u00e9<!--",
]


class HostileNames(BrowserCase):
    def test_names_show_as_text_and_run_nothing(self):
        # The hostile names on a cycle, behind it and placed; the file name hostile too.
        pairs = [(HOSTILE[k], HOSTILE[(k + 1) % 4]) for k in range(4)]
        pairs += [(HOSTILE[3], HOSTILE[4]), (HOSTILE[4], HOSTILE[5]), (HOSTILE[6], HOSTILE[7])]
        path = self.write(structure(pairs, HOSTILE), "<img src=x onerror=alert(1)>.plm")
        data = self.open_report(path)
        self.assertIsNone(self.js("return window.__plm_attack"))
        self.assertEqual(self.js("return document.querySelectorAll('img').length"), 0)
        self.assertEqual(self.js("return document.scripts.length"), 3)
        self.assertEqual(self.js("return document.querySelectorAll('[onerror],[onload]').length"),
                         0)
        self.assertEqual(self.text(self.css("#run-file")[0]), path)
        self.assertEqual(self.text(self.css("#run-command")[0]),
                         f"plm-order --report {self.dir}/report.html '{path}'")
        card = self.css("#groups-list .group")[0]
        members = [self.text(b) for b in card.find_elements("css selector", ".members button.name")]
        self.assertEqual(sorted(members), sorted(HOSTILE[:4]))
        labels = {self.text(t) for t in card.find_elements("css selector", "svg title")}
        self.assertTrue(set(HOSTILE[:4]) <= labels)
        # The chain of the entity behind the cycle, and a placed one, found by search.
        self.assertEqual(self.check_chain(data, HOSTILE[5]), [HOSTILE[5], HOSTILE[4], HOSTILE[3]])
        self.choose(HOSTILE[7])
        self.assertTrue(self.text(self.css("#entity-state")[0]).startswith("placed"))
        for row in self.css("#order-rows tr button"):
            self.assertIn(self.text(row), HOSTILE)
        self.assertIsNone(self.js("return window.__plm_attack"))
        self.assertNoConsoleError()


class RealShaped(BrowserCase):
    """A generated graph shaped like a real one: 60 cycle groups among 60,000 entities and
    260,000 relations, one group of hubs blocking most of it. (bench/report_page.py measures
    the page's size, the time to write it and the time until it is ready on the same graph.)"""

    def test_a_real_sized_report(self):
        path = self.write(hub_cycles(60000, 260000, 60, seed=3))
        data = self.open_report(path)
        self.assertEqual(self.code, 1)
        _, json_out, _ = run(["--json", path])
        self.assertEqual(data["placed"], json.loads(json_out)["placed"])
        self.check_summary(data)
        self.check_first_group(data)
        self.assertEqual(len(data["cycle_groups"]), 60)
        self.assertEqual(len(self.css("#groups-list .group")), 10)
        self.screenshot("real-shaped.png")
        # A search as one types: the matches of part of a name, then one chosen.
        waiting = [e for e in data["unplaced"] if "cause" in e]
        entry = waiting[len(waiting) // 2]
        part = entry["entity"][1:5]
        found = self.search(part)
        count = sum(part.lower() in e.lower() for e in
                    set(data["order"]) | {u["entity"] for u in data["unplaced"]} |
                    {w["entity"] for w in data["unlisted_waiting"]})
        self.assertIn(f"{count} match", self.text(self.css("#search-count")[0]))
        self.assertTrue(found)
        self.check_chain(data, entry["entity"])
        self.assertNoConsoleError()


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        # One class per CTest test; an unknown name is an error, not an empty run.
        if not isinstance(globals().get(sys.argv[1].split(".")[0]), type):
            sys.exit(f"no test class {sys.argv[1]}")
    unittest.main(verbosity=2)
