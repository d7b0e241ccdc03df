#!/usr/bin/env python3
"""check_docs.py on small trees of its own: a tree whose documents hold every kind of name
correctly passes, and each planted fault (one per case) is reported with its line.

    check_docs_test.py PLM_ORDER
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PLM_ORDER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.environ["PLM_ORDER"]

STRUCTURE = 'rel r1 "Proposed Activities" a b\norder b a\n'


def help_entries():
    """Every option name --help lists, aliases included, with its argument as shown, as
    check_docs.py reads them."""
    sys.path.insert(0, HERE)
    import check_docs
    text = subprocess.run([PLM_ORDER, "--help"], capture_output=True, text=True).stdout
    return check_docs.help_entries(text)


def help_options():
    return sorted(help_entries())


def manual(entries):
    rows = "\n".join("| `%s%s` | what it does |" % (o, entries[o]) for o in sorted(entries))
    return ("# plm-order\n\n| option | effect |\n|---|---|\n%s\n\n"
            "With --explain, see `examples/s.plm`:\n\n"
            "```\n$ plm-order examples/s.plm\na\nb\n```\n" % rows)


README = ("# Title\n\nSee [the manual](docs/plm-order.md) and `tools/t/Main.h`, run "
          "`plm-order --json examples/s.plm`; the host is `examples/host.cpp`:\n\n"
          "```cpp\nint main() {}\n```\n")


class HelpOptions(unittest.TestCase):
    def test_every_form_of_an_option_line_is_read(self):
        sys.path.insert(0, HERE)
        import check_docs
        cases = [
            ("  --json                print JSON", {"--json"}),
            ("  --dot FILE            write DOT", {"--dot"}),
            ("  --dot=FILE            write DOT", {"--dot"}),
            ("  --keep ID             never set aside ID", {"--keep"}),
            ("  --problem-groups N    at most N", {"--problem-groups"}),
            ("  --explain[=all]       tell why; =all: every line", {"--explain"}),
            ("  -q, --quiet           no notes", {"-q", "--quiet"}),
            ("  -o, --output[=FILE]   write", {"-o", "--output"}),
            ("  --explainall          no bracket: another name", {"--explainall"}),
            ("Options:", set()),
            ("A long option may be shortened: --expl for --explain.", set()),
            ("  type NAME relation NATURE   a relation type", set()),
        ]
        for line, expected in cases:
            with self.subTest(line):
                self.assertEqual(check_docs.help_options(line + "\n"), expected)

    def test_each_name_keeps_the_argument_shown_after_it(self):
        sys.path.insert(0, HERE)
        import check_docs
        text = ("  --keep ID             never set aside ID\n"
                "  --dot=FILE            write DOT\n"
                "  --explain[=all]       tell why\n"
                "  -q, --quiet           no notes\n"
                "  --problem-groups N    at most N\n")
        self.assertEqual(check_docs.help_entries(text),
                         {"--keep": " ID", "--dot": "=FILE", "--explain": "[=all]", "-q": "",
                          "--quiet": "", "--problem-groups": " N"})

    def test_the_built_tool_lists_the_options_the_parser_takes(self):
        # Each name read from --help must be taken by the tool; one it refuses would be a
        # misread line.
        for option in help_options():
            if option in ("-h", "--help", "--version"):
                continue
            run = subprocess.run([PLM_ORDER, option], capture_output=True, text=True)
            self.assertNotIn("unknown option", run.stderr, option)


class CheckDocs(unittest.TestCase):
    def tree(self, readme=README, manual_text=None):
        root = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", root])
        for folder in ("docs", "examples", "tools/t"):
            os.makedirs(os.path.join(root, folder))
        files = {
            "README.md": readme,
            "docs/plm-order.md": manual_text if manual_text is not None else manual(
                help_entries()),
            "examples/s.plm": STRUCTURE,
            "examples/host.cpp": "int main() {}\n",
            "tools/t/Main.h": "",
        }
        for name, text in files.items():
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        return root

    def check(self, root):
        run = subprocess.run([sys.executable, os.path.join(HERE, "check_docs.py"), root,
                              PLM_ORDER], capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr

    def test_a_correct_tree_passes(self):
        status, out = self.check(self.tree())
        self.assertEqual(status, 0, out)

    def test_each_planted_fault_is_reported(self):
        good = manual(help_entries())
        cases = [
            ("a link to a missing file", README + "\n[bench](bench/RESULTS.md)\n", good,
             "README.md:9: links to bench/RESULTS.md"),
            ("a path of the tree that is missing", README + "\nsee `tools/t/Gone.cpp`\n", good,
             "README.md:9: names tools/t/Gone.cpp"),
            ("a test script named alone that is missing",
             README + "\n`plm_order_gone_test.py`\n", good,
             "README.md:9: names the file plm_order_gone_test.py"),
            ("an unknown option in a command line", README + "\n```\nplm-order --fast x\n```\n",
             good, "README.md:10: names --fast"),
            ("an unknown option in the manual's prose", README,
             good + "\nWith --colour the output is red.\n", "docs/plm-order.md:"),
            ("an option of --help missing from the table", README,
             good.replace("| `--json` | what it does |\n", ""),
             "lists --json, which the option table lacks"),
            ("an option with an optional argument missing from the table", README,
             good.replace("| `--explain[=all]` | what it does |\n", ""),
             "lists --explain, which the option table lacks"),
            ("an option with an ID argument missing from the table", README,
             good.replace("| `--keep ID` | what it does |\n", ""),
             "lists --keep, which the option table lacks"),
            ("a row that leaves out an option's argument", README,
             good.replace("| `--keep ID` |", "| `--keep` |"),
             "the option table shows `--keep`, plm-order --help shows `--keep ID`"),
            ("a row that leaves out an optional argument", README,
             good.replace("| `--explain[=all]` |", "| `--explain` |"),
             "the option table shows `--explain`, plm-order --help shows `--explain[=all]`"),
            ("a row that gives an option an argument it does not take", README,
             good.replace("| `--json` |", "| `--json FILE` |"),
             "the option table shows `--json FILE`, plm-order --help shows `--json`"),
            ("a run whose shown output is stale", README, good.replace("a\nb\n```", "b\na\n```"),
             "the run `plm-order examples/s.plm` prints"),
            ("a code span broken across lines", README + "\nrun `plm-order\n--fast` now\n", good,
             "README.md:9: a code span breaks across lines"),
            ("a shown source that differs from the file",
             README.replace("int main() {}", "int main() { return 0; }"), good,
             "the block shown is not examples/host.cpp"),
        ]
        for what, readme, manual_text, expected in cases:
            with self.subTest(what):
                status, out = self.check(self.tree(readme, manual_text))
                self.assertEqual(status, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
