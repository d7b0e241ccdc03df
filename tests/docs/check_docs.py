#!/usr/bin/env python3
"""Checks the project's documents against the tree and the built plm-order.

    check_docs.py SOURCE_DIR PLM_ORDER

Fails (exit 1, one line per fault) when README.md or a file of docs/:
  - links to a file that does not exist, or names one in code (a path under a folder of the
    tree, or a source, script, header or example file by its name alone);
  - names an option of plm-order that `plm-order --help` does not list (in a command line that
    runs plm-order, in a code span that starts with the option, anywhere in the manual's prose);
  - shows a run (a code block line "$ plm-order ARGS" and the lines after it) whose output is
    not what the built tool prints for it (its stdout, then its stderr);
  - shows a cpp block right after a line that names a file of examples/ in code, and the
    block is not that file as it stands;
and when an option that `plm-order --help` lists is missing from the option table of
docs/plm-order.md (a table row whose first cell names it), or a row names it otherwise than
--help shows it (`--keep ID`, `--explain[=all]`: with its argument, or none).
"""

import os
import re
import shlex
import subprocess
import sys

TREE_FOLDERS = (".ci", "bench", "cmake", "docs", "examples", "fuzz", "ordering", "platform",
                "tests", "tools")
# A name alone (no folder) with one of these endings must be the name of a file of the tree.
NAMED_FILE = re.compile(r"^[A-Za-z0-9_.+-]+\.(?:h|cpp|py|sh|cmake|plm|md|map|in|h2m)$")
TREE_PATH = re.compile(r"(?<![\w./-])((?:%s)/[A-Za-z0-9_.+/-]*)" %
                       "|".join(re.escape(f) for f in TREE_FOLDERS))
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`([^`]+)`")
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*)")
SHORT_OPTION = re.compile(r"(?<![\w-])(-[A-Za-z0-9])(?![\w-])")
HELP_OPTION_LINE = re.compile(r"^[ \t]+-")
# A name, then its argument as --help shows it: " ARG" or "=ARG" (required, upper case), or
# "[=ARG]" (optional, given only after "="; ARG may be a literal word such as "all").
HELP_NAME = re.compile(r"^(?P<name>--?[A-Za-z0-9][A-Za-z0-9-]*)"
                       r"(?:\[=(?P<optional>[A-Za-z0-9_|-]+)\]|[= ](?P<required>[A-Z][A-Z0-9_]*))?"
                       r"(?P<rest>[ \t,].*|)$")


def help_entries(help_text):
    """Each option name `--help` lists (lines that start, after blanks, with a dash) and its
    argument as shown right after it: "", " FILE", "=FILE" or "[=all]"."""
    entries = {}
    for line in help_text.splitlines():
        if not HELP_OPTION_LINE.match(line):
            continue
        rest = line.strip()
        while True:
            m = HELP_NAME.match(rest)
            if not m:
                break
            entries[m.group("name")] = rest[len(m.group("name")):len(rest) - len(m.group("rest"))]
            tail = re.match(r"^,[ \t]*(-.*)$", m.group("rest"))
            if not tail:
                break
            rest = tail.group(1)
    return entries


def help_options(help_text):
    """The option names `--help` lists."""
    return set(help_entries(help_text))


def tree_files(source_dir):
    """Every file name of the tree (build folders and .git left out)."""
    names = set()
    for root, dirs, files in os.walk(source_dir):
        rel = os.path.relpath(root, source_dir)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in (".git", "build")]
        names.update(files)
    return names


def split_blocks(text):
    """(line number, line, in_code_block) for each line of a Markdown text."""
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            in_block = not in_block
            yield number, line, None
            continue
        yield number, line, in_block


def runs_plm_order(command):
    words = command.split()
    return bool(words) and (words[0] == "plm-order" or words[0].endswith("/plm-order"))


class Checker:
    def __init__(self, source_dir, plm_order):
        self.source_dir = source_dir
        self.plm_order = plm_order
        help_run = subprocess.run([plm_order, "--help"], capture_output=True, text=True)
        if help_run.returncode != 0:
            sys.exit("check_docs: %s --help exited with %d" % (plm_order, help_run.returncode))
        self.entries = help_entries(help_run.stdout)
        self.options = set(self.entries)
        if not self.options:
            sys.exit("check_docs: no option found in %s --help" % plm_order)
        self.files = tree_files(source_dir)
        self.faults = []

    def fault(self, doc, number, message):
        self.faults.append("%s:%d: %s" % (os.path.relpath(doc, self.source_dir), number, message))

    def check_path(self, doc, number, path):
        path = path.rstrip(".,:;)")
        if not path or "<" in path or "*" in path:
            return
        if not os.path.exists(os.path.join(self.source_dir, path.rstrip("/"))):
            self.fault(doc, number, "names %s, which is not in the tree" % path)

    def check_code(self, doc, number, code, manual):
        """A code span or a code block line."""
        command = code[2:] if code.startswith("$ ") else code
        for m in TREE_PATH.finditer(code):
            self.check_path(doc, number, m.group(1))
        for word in re.split(r"[\s()=,;|&\"']+", code):
            word = word.rstrip(".,:")
            # An upper-case stem (FILE.plm) stands for any file.
            if (NAMED_FILE.match(word) and not word.split(".")[0].isupper()
                    and word not in self.files):
                self.fault(doc, number, "names the file %s, which is not in the tree" % word)
        if runs_plm_order(command) or command.startswith("--") or (
                manual and not re.match(r"^[a-z][\w.-]*(\s|$)", command)):
            for option in OPTION.findall(command):
                if option not in self.options:
                    self.fault(doc, number, "names %s, which plm-order --help does not list"
                               % option)

    def check_runs(self, doc, lines):
        """Each "$ plm-order ARGS" line of a code block and the output shown after it."""
        i = 0
        while i < len(lines):
            number, line, in_block = lines[i]
            if not (in_block and line.startswith("$ ") and runs_plm_order(line[2:])):
                i += 1
                continue
            shown = []
            j = i + 1
            while j < len(lines) and lines[j][2] and not lines[j][1].startswith("$ "):
                shown.append(lines[j][1])
                j += 1
            args = shlex.split(line[2:])[1:]
            run = subprocess.run([self.plm_order] + args, capture_output=True, text=True,
                                 cwd=self.source_dir)
            printed = (run.stdout + run.stderr).splitlines()
            if printed != shown:
                self.fault(doc, number, "the run `%s` prints:\n%s\nbut the doc shows:\n%s" %
                           (line[2:], "\n".join(printed), "\n".join(shown)))
            i = j

    def check_doc(self, doc):
        manual = os.path.basename(doc) == "plm-order.md"
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        lines = list(split_blocks(text))
        for number, line, in_block in lines:
            if in_block is None:
                continue
            if in_block:
                self.check_code(doc, number, line, manual)
                continue
            if line.count("`") % 2:
                self.fault(doc, number, "a code span breaks across lines (keep it on one line, "
                           "where its names are checked)")
            for m in LINK.finditer(line):
                target = m.group(1).split("#")[0]
                if target and not re.match(r"^[a-z]+:", target):
                    linked = os.path.normpath(os.path.join(os.path.dirname(doc), target))
                    if not os.path.exists(linked):
                        self.fault(doc, number, "links to %s, which does not exist" % target)
            for span in CODE_SPAN.findall(line):
                self.check_code(doc, number, span, manual)
            if manual:
                prose = CODE_SPAN.sub("", LINK.sub("", line))
                for option in OPTION.findall(prose):
                    if option not in self.options:
                        self.fault(doc, number, "names %s, which plm-order --help does not list"
                                   % option)
        self.check_runs(doc, lines)
        self.check_shown_files(doc, text)
        return lines

    def check_shown_files(self, doc, text):
        """A ```cpp block right after a line naming a file of examples/ must be that file."""
        pattern = re.compile(r"^(.*)\n+```cpp\n(.*?)^```", re.M | re.S)
        for m in pattern.finditer(text):
            named = re.findall(r"`(examples/[^`\s]+)`", m.group(1).splitlines()[-1])
            if not named:
                continue
            number = text.count("\n", 0, m.start(2))
            path = os.path.join(self.source_dir, named[-1])
            if not os.path.exists(path):
                continue  # reported as a missing name
            with open(path, encoding="utf-8") as f:
                if f.read() != m.group(2):
                    self.fault(doc, number, "the block shown is not %s as it stands" % named[-1])

    def check_option_table(self, manual, lines):
        tabled = set()
        for number, line, in_block in lines:
            if in_block or not line.startswith("|"):
                continue
            first_cell = line.split("|")[1]
            for span in CODE_SPAN.findall(first_cell):
                named = OPTION.findall(span) + SHORT_OPTION.findall(span)
                tabled.update(named)
                # A row names an option as --help shows it, with its argument.
                for option in named:
                    if option in self.entries and span.startswith(option):
                        shown = option + self.entries[option]
                        if span.strip() != shown:
                            self.fault(manual, number, "the option table shows `%s`, "
                                       "plm-order --help shows `%s`" % (span, shown))
        for option in sorted(self.options - tabled):
            self.fault(manual, 1, "plm-order --help lists %s, which the option table lacks"
                       % option)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_docs.py SOURCE_DIR PLM_ORDER")
    source_dir = os.path.abspath(sys.argv[1])
    checker = Checker(source_dir, os.path.abspath(sys.argv[2]))
    docs_dir = os.path.join(source_dir, "docs")
    docs = [os.path.join(source_dir, "README.md")]
    docs += sorted(os.path.join(docs_dir, name) for name in os.listdir(docs_dir)
                   if name.endswith(".md"))
    manual = os.path.join(docs_dir, "plm-order.md")
    if not os.path.exists(manual):
        checker.fault(docs_dir, 0, "docs/plm-order.md is missing")
    for doc in docs:
        lines = checker.check_doc(doc)
        if doc == manual:
            checker.check_option_table(manual, lines)
    for fault in checker.faults:
        print(fault)
    if checker.faults:
        print("check_docs: %d fault(s) in %d document(s)" % (len(checker.faults), len(docs)))
        return 1
    print("check_docs: %d documents, %d options of plm-order: all names found" %
          (len(docs), len(checker.options)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
