#!/usr/bin/env python3
"""Command-line tests of plm-order as a hostile or careless file would try it: what the reader
does with byte order marks, line ends, NUL bytes, endless lines and huge sparse files, numbers
out of range, control bytes in names, pair lists, and outputs that cannot be written.

Run by CTest, one test class per CTest test:  plm_order_reliability_test.py CLASS
The environment is the one of plm_order_test.py.
"""

import json
import os
import random
import shutil
import subprocess
import sys
import threading
import unittest
import xml.etree.ElementTree as ElementTree

from plm_order_test import PLM_ORDER, TempDirCase, example, lines, run

MAX_LINE_BYTES = 64 << 20
SEAT_POST_SUMMARY = "plm-order: ordering failed (result 0x80004005): 2 of 7 entities to order placed"


def run_bytes(args, stdin=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
    """Runs plm-order and keeps stdout as bytes."""
    env = dict(os.environ)
    env.pop("MOR_TRACE", None)
    done = subprocess.run([PLM_ORDER, *args], input=stdin, stdout=stdout, stderr=stderr, env=env,
                          timeout=300)
    err = done.stderr.decode("utf-8", "replace") if done.stderr is not None else None
    return done.returncode, done.stdout, err


def respects(order, pairs):
    position = {name: k for k, name in enumerate(order)}
    return all(position[a] < position[b] for a, b in pairs if a != b)


class Reader(TempDirCase):
    def test_byte_order_mark_and_line_ends(self):
        body = 'rel r "Proposed Activities" a b\r\norder b a\r\n'
        cases = [
            ("mark, LF", b"\xef\xbb\xbf" + body.replace("\r\n", "\n").encode()),
            ("mark, CR LF", b"\xef\xbb\xbf" + body.encode()),
            ("CR LF, quoted last token, no final break",
             b'rel r "Proposed Activities" "a" "b"\r\norder "b" "a"\r'),
        ]
        for name, text in cases:
            with self.subTest(case=name):
                self.assertEqual(run([self.write(text)])[:3], (0, "a\nb\n", ""))
                self.assertEqual(run(["-"], stdin=text)[:3], (0, "a\nb\n", ""))
        # Only at the very start is the mark skipped: elsewhere it is a byte of a name.
        path = self.write(b'rel r "Proposed Activities" a \xef\xbb\xbfb\norder \xef\xbb\xbfb a\n')
        self.assertEqual(run_bytes([path]), (0, b"a\n\xef\xbb\xbfb\n", ""))

    def test_nul_bytes_are_bad_lines(self):
        cases = [
            (b'order a\n\n# fine\nrel r "Proposed Activities" a\0b c\norder c\n', 4),
            (b"order a\n\0", 2),
            (b"\0" * (3 << 20), 1),  # more than a read block without a line break
        ]
        for text, number in cases:
            with self.subTest(line=number):
                path = self.write(text)
                self.assertEqual(run([path]), (2, "", f"plm-order: {path}:{number}: NUL byte\n"))
                self.assertEqual(run(["--pairs", path]), (2, "", f"plm-order: {path}:{number}: NUL byte\n"))

    def test_huge_sparse_file_is_read_from_its_first_line(self):
        path = os.path.join(self.dir, "sparse.plm")
        with open(path, "wb") as f:
            f.write(b'rel r "Proposed Activities" a b\norder b a\n')
            try:
                f.truncate(1 << 40)
            except OSError as error:
                self.skipTest(f"no sparse file of 1 TiB here: {error}")
        self.assertEqual(run([path]), (2, "", f"plm-order: {path}:3: NUL byte\n"))

    def test_huge_sparse_file_after_a_megabyte_of_lines(self):
        # The readers size their arrays from the file's size once its first chunk is read: a
        # guess of far more than the memory at hand is only a guess, not out of memory.
        path = os.path.join(self.dir, "sparse-tail.plm")
        count = 60000
        with open(path, "wb") as f:
            f.write(b"".join(b'rel r%d "Proposed Activities" e%d e%d\n' % (i, i, i + 1)
                             for i in range(count)))
            try:
                f.truncate(1 << 40)
            except OSError as error:
                self.skipTest(f"no sparse file of 1 TiB here: {error}")
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                self.assertEqual(run(["--threads", threads, path]),
                                 (2, "", f"plm-order: {path}:{count + 1}: NUL byte\n"))

    def test_endless_stream_on_standard_input(self):
        # A NUL stream without a line break, larger than any buffer: read until its first block
        # shows the NUL, then refused, whatever is still to come.
        env = dict(os.environ)
        env.pop("MOR_TRACE", None)
        process = subprocess.Popen([PLM_ORDER, "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

        def feed():
            block = b"\0" * (1 << 20)
            try:
                for _ in range(4096):  # 4 GiB, far beyond what the reader may hold
                    process.stdin.write(block)
            except (BrokenPipeError, ValueError):
                pass
            finally:
                try:
                    process.stdin.close()
                except BrokenPipeError:
                    pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        out = process.stdout.read()
        err = process.stderr.read()
        code = process.wait(timeout=300)
        feeder.join(timeout=300)
        self.assertEqual((code, out, err), (2, b"", b"plm-order: <stdin>:1: NUL byte\n"))

    def test_line_length_limit(self):
        # A line over the limit is refused at its own number, before it ends.
        path = self.write(b"order a\n" + b"order " + b"x " * (MAX_LINE_BYTES // 2) + b"\n")
        self.assertEqual(run([path]), (2, "", f"plm-order: {path}:2: line longer than {MAX_LINE_BYTES} bytes\n"))
        self.assertEqual(run(["--pairs", path]),
                         (2, "", f"plm-order: {path}:2: line longer than {MAX_LINE_BYTES} bytes\n"))

    def test_an_order_line_of_a_million_names(self):
        n = 10 ** 6
        names = [f"entity-{i}" for i in range(n)]
        rels = "".join(f'rel r{i} "Proposed Activities" {names[i]} {names[i + 1]}\n'
                       for i in range(n - 1))
        path = self.write(rels + "order " + " ".join(reversed(names)) + "\n")
        code, out, err = run([path])
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(lines(out), names)


class Numbers(TempDirCase):
    def test_natures_in_and_out_of_range(self):
        cases = [
            ("2147483647", None),
            ("-2147483648", None),
            ("+4", None),
            ("2147483648", "is out of range"),
            ("-2147483649", "is out of range"),
            ("99999999999999999999999999999", "is out of range"),
            ("4x", "is not an integer"),
            ("-", "is not an integer"),
            ("99999999999999999999x", "is not an integer"),
        ]
        for nature, message in cases:
            with self.subTest(nature=nature):
                path = self.write(f"type T relation {nature}\nrel r T a b\norder a b\n")
                code, out, err = run([path])
                if message is None:
                    self.assertNotEqual(code, 2, err)
                else:
                    self.assertEqual((code, out), (2, ""))
                    self.assertEqual(err, f'plm-order: {path}:1: the nature "{nature}" of type "T" {message}'
                                          + ("" if "integer" in message else
                                             ": a nature is from -2147483648 to 2147483647")
                                          + "\n")


class SafeMessages(TempDirCase):
    def test_bytes_a_terminal_acts_on_are_escaped(self):
        cases = [
            (b"\x1b[2J\n", '"\\x1B[2J"'),
            (b"bell\x07\x7f\n", '"bell\\x07\\x7F"'),
            (b"caf\xc3\xa9\xff\xc3\n", '"caf\xe9\\xFF\\xC3"'),
            (b'"a\tb"\n', '"a\tb"'),  # a tab stays a tab
            (b'"quoted\\"\x1b\r" x\n', '"quoted\\"\\x1B\\x0D"'),
        ]
        for text, shown in cases:
            with self.subTest(text=text):
                code, out, err = run([self.write(text)])
                self.assertEqual((code, out), (2, ""))
                self.assertIn(f"unknown statement {shown}: expected", err)
                self.assertNotIn("\x1b", err)
                self.assertNotIn("\x07", err)

    def test_escaped_in_messages_but_written_as_they_are_in_the_order(self):
        name = b"red\x1b[31m\xff"
        shown = '"red\\x1B[31m\\xFF"'
        good = self.write(b'rel r "Proposed Activities" top ' + name + b"\norder top " + name + b"\n")
        self.assertEqual(run_bytes([good]), (0, b"top\n" + name + b"\n", ""))
        self.assertEqual(run_bytes(["--pairs", self.write(b"top " + name)]),
                         (0, b"top\n" + name + b"\n", ""))
        bad = self.write(b"rel " + name + b' "Proposed Activities" a b\norder ' + name + b"\n")
        self.assertEqual(run_bytes([bad]),
                         (2, b"", f"plm-order: {bad}:2: {shown} is used as an entity here but as a relation "
                                  "on line 1\n"))
        odd = self.write(b"a b\n" + name + b"\n")
        self.assertEqual(run_bytes(["--pairs", odd]),
                         (2, b"", f"plm-order: {odd}:2: an odd number of names: {shown} is the last one and "
                                  "has no partner\n"))


    def test_paths_are_escaped_in_messages(self):
        evil = os.path.join(self.dir, "evil\x1b[31m.plm")
        shown = evil.replace("\x1b", "\\x1B")
        good = self.write('rel r "Proposed Activities" a b\norder a b\n')
        bad = self.write("rel r\n", "bad\x07.plm")
        cases = [
            ([evil], f"plm-order: cannot open {shown}: No such file or directory"),
            (["--dot", os.path.join(evil, "o.dot"), good],
             f"plm-order: cannot write {shown}/o.dot: No such file or directory"),
            ([bad], f"plm-order: {bad.replace(chr(7), '{}')}:1: ".format("\\x07")),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual((code, out), (2, ""))
                self.assertTrue(err.startswith(message), err)
                self.assertNotIn("\x1b", err)
                self.assertNotIn("\x07", err)

    def test_explanations_escape_names(self):
        name = b"loop\x1b]0;title\x07"
        shown = "loop\\x1B]0;title\\x07"
        path = self.write(b'rel r1 "Proposed Activities" ' + name + b" b\n"
                          b'rel r2 "Proposed Activities" b ' + name + b"\n"
                          b"order " + name + b" b\n")
        code, out, err = run_bytes(["--explain", path])
        self.assertEqual((code, out), (1, b""))
        self.assertNotIn("\x1b", err)
        self.assertNotIn("\x07", err)
        self.assertIn(f"{shown}: not placed: it lies on a cycle: {shown} -> b -> {shown}", err)
        # The JSON keeps the name itself, escaped as JSON escapes it.
        code, out, _ = run_bytes(["--json", path])
        self.assertEqual(json.loads(out)["unplaced"][0]["entity"], name.decode())


class Pairs(TempDirCase):
    def test_pair_lists(self):
        cases = [
            ("one pair a line", "a b\nb c\n", ["a", "b", "c"]),
            ("several pairs a line", "c d a b\n  b\tc \n", ["a", "b", "c", "d"]),
            ("a pair across lines", "a\nb\n\nb c", ["a", "b", "c"]),
            ("a name paired with itself adds no relation", "b c\nc c\n", ["b", "c"]),
            ("repeated pairs", "a b\na b\nb c\n", ["a", "b", "c"]),
            ("names that look like relation IDs", "pair 1\n1 x\n", ["pair", "1", "x"]),
            ("CR LF and a byte order mark", "\ufeffa b\r\nb c\r\n", ["a", "b", "c"]),
            ("quotes and hashes are bytes of names", '"a #b\n#b c"\n', ['"a', "#b", 'c"']),
        ]
        for name, text, order in cases:
            with self.subTest(case=name):
                self.assertEqual(run(["--pairs", self.write(text)]), (0, "\n".join(order) + "\n", ""))
                self.assertEqual(run(["--pairs", "-"], stdin=text.encode()),
                                 (0, "\n".join(order) + "\n", ""))

    def test_every_name_is_listed_once(self):
        code, out, _ = run(["--pairs", "--json", self.write("a b\nb c\nc b\nd d\n")])
        self.assertEqual(code, 1)
        self.assertEqual(json.loads(out)["listed"], 4)

    def test_bad_pair_lists(self):
        cases = [
            ("a b\nc\n\n", 2, 'an odd number of names: "c" is the last one and has no partner'),
            ("a b c d e", 1, 'an odd number of names: "e" is the last one and has no partner'),
            ("a b\n" + "x" * ((1 << 20) + 1) + " y\n", 2, "a name longer than 1048576 bytes"),
        ]
        for text, number, message in cases:
            with self.subTest(message=message):
                path = self.write(text)
                self.assertEqual(run(["--pairs", path]), (2, "", f"plm-order: {path}:{number}: {message}\n"))
        self.assertEqual(run(["--pairs", "-"], stdin=b"a b c"),
                         (2, "", 'plm-order: <stdin>:1: an odd number of names: "c" is the last one and has '
                                 "no partner\n"))

    def test_random_acyclic_lists_give_a_valid_order(self):
        rng = random.Random(13)
        for trial in range(5):
            n = rng.randrange(2, 400)
            names = [f"n{trial}-{k}" for k in range(n)]
            rng.shuffle(names)
            pairs = []
            for _ in range(rng.randrange(1, 4 * n)):
                i, j = sorted(rng.sample(range(n), 2))
                pairs.append((names[i], names[j]))
            # Every name in some pair, so that none stands alone.
            pairs += [(names[k], names[k + 1]) for k in range(n - 1)]
            rng.shuffle(pairs)
            text = "".join(f"{a} {b}\n" if rng.random() < 0.5 else f"{a}\t{b} " for a, b in pairs)
            with self.subTest(trial=trial):
                code, out, err = run(["--pairs", self.write(text)])
                self.assertEqual((code, err), (0, ""))
                order = lines(out)
                self.assertEqual(sorted(order), sorted(names))
                self.assertTrue(respects(order, pairs))


# Pieces of hostile names: DOT's own syntax and keywords, quotes and backslashes, control bytes,
# bytes that are no UTF-8, an HTML-like label, a numeral, long runs.
HOSTILE_PIECES = [b'"', b"\\", b"\\\"", b"->", b"--", b"{", b"}", b"[label=x]", b";", b"=",
                  b"<b>x</b>", b"node", b"edge", b"subgraph", b"graph", b"-1.5", b"\x01",
                  b"\x1b[31m", b"\x7f", b"\t", b"\xff", b"\xc3", b"\xe2\x80", b"\xef\xbf\xbd",
                  b"\xc3\xa9", b"#", b"//", b"/*", b"*/", b"\\n", b"\\l", b"x" * 300, b" "]
PA_BYTES = b'"Proposed Activities"'


def hostile_name(rnd):
    return b"".join(rnd.choice(HOSTILE_PIECES) for _ in range(rnd.randint(1, 4)))


def quoted(name):
    return b'"' + name.replace(b"\\", b"\\\\").replace(b'"', b'\\"') + b'"'


def hostile_structure(rnd):
    """A structure file of hostile names with cycles, entities behind them and unlisted ones."""
    names = list({hostile_name(rnd) for _ in range(rnd.randint(2, 12))})
    text = b""
    for k in range(rnd.randint(1, 3 * len(names))):
        text += b"rel r%d %s %s %s\n" % (k, PA_BYTES, quoted(rnd.choice(names)),
                                         quoted(rnd.choice(names)))
    listed = [quoted(n) for n in names if rnd.random() < 0.8] or [quoted(names[0])]
    return text + b"order " + b" ".join(listed) + b"\n"


def hostile_pairs(rnd):
    names = list({hostile_name(rnd).replace(b" ", b"_") for _ in range(rnd.randint(2, 12))})
    return b"".join(rnd.choice(names) + b" " + rnd.choice(names) + b"\n"
                    for _ in range(rnd.randint(1, 3 * len(names))))


class DotParses(TempDirCase):
    """Both pictures of random files full of hostile names are DOT that Graphviz reads, and
    render to well-formed SVG."""

    @unittest.skipIf(shutil.which("dot") is None, "Graphviz dot is not installed")
    def test_random_hostile_files_through_dot(self):
        rnd = random.Random(22)
        read = 0
        for trial in range(60):
            pairs = trial % 3 == 2
            path = self.write(hostile_pairs(rnd) if pairs else hostile_structure(rnd))
            options = (["--pairs"] if pairs else []) + rnd.choice(
                [[], ["--break-cycles"], ["--migration"], ["--problem-groups", "1"]])
            graph = os.path.join(self.dir, "graph.dot")
            problems = os.path.join(self.dir, "problems.dot")
            code, _, err = run_bytes(options + ["--dot", graph, "--dot-problems", problems, path])
            if code == 2:
                continue  # a name the reader refuses (a line break inside quotes)
            read += 1
            for picture in [graph, problems]:
                with self.subTest(trial=trial, picture=os.path.basename(picture)):
                    self.assertIn(code, (0, 1), err)
                    canon = subprocess.run(["dot", "-Tcanon", picture], capture_output=True,
                                           timeout=120)
                    self.assertEqual((canon.returncode, canon.stderr.decode("utf-8", "replace")),
                                     (0, ""))
                    canon.stdout.decode("utf-8")  # raises on bytes that are no UTF-8
                    svg = subprocess.run(["dot", "-Tsvg", picture], capture_output=True,
                                         timeout=120)
                    self.assertEqual(svg.returncode, 0, svg.stderr.decode("utf-8", "replace"))
                    ElementTree.fromstring(svg.stdout)  # raises when not well-formed
        self.assertGreaterEqual(read, 40)


class FailedWrites(TempDirCase):
    def full(self, args, to="stdout"):
        with open("/dev/full", "wb") as full:
            if to == "stdout":
                return run_bytes(args, stdout=full)
            return run_bytes(args, stderr=full)

    def test_every_output_is_checked(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        good = example("bicycle.plm")
        cases = [
            (["--help"], "plm-order: cannot write the help: No space left on device\n"),
            (["--version"], "plm-order: cannot write the version: No space left on device\n"),
            ([good], "plm-order: cannot write the order: No space left on device\n"),
            (["--json", good], "plm-order: cannot write the order: No space left on device\n"),
            (["--levels", good], "plm-order: cannot write the order: No space left on device\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, _, err = self.full(args)
                self.assertEqual((code, err), (2, message))
        code, out, err = run_bytes(["--dot", "/dev/full", good])
        self.assertEqual(code, 2)
        self.assertIn("plm-order: cannot write /dev/full: No space left on device", err)

    def test_a_closed_pipe_on_stdout_is_an_output_that_could_not_be_written(self):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            done = subprocess.run([PLM_ORDER, example("bicycle.plm")], stdout=writer,
                                  stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(writer)
        self.assertEqual((done.returncode, done.stderr.decode()),
                         (2, "plm-order: cannot write the order: Broken pipe\n"))

    def test_notes_on_stderr_are_checked(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        # A run that has notes to give fails when they cannot be written; one without keeps
        # its status.
        self.assertEqual(self.full([example("seat-post-cycle.plm")], to="stderr")[0], 2)
        self.assertEqual(self.full(["--explain", example("seat-post-cycle.plm")], to="stderr")[0],
                         2)
        self.assertEqual(self.full([self.write("nonsense\n")], to="stderr")[0], 2)
        self.assertEqual(self.full([example("bicycle.plm")], to="stderr")[:2][0], 0)
        self.assertEqual(run([example("seat-post-cycle.plm")])[0], 1)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        if not isinstance(globals().get(sys.argv[1]), type):
            sys.exit(f"no test class {sys.argv[1]}")
    unittest.main(verbosity=2)
