// The command line of plm-order: one table of options from which the parser (getopt_long) and
// the --help text are both made. The run calls ParseOptions; generators of the man page and
// the shell completion read `plm-order --help`, whose option lines HelpText() writes as
// "  -X, --name ARG   text" (the short option and ARG only where the option has them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/Error.h"

namespace plmorder {

enum class OptionId {
  kPairs,
  kStrict,
  kMigration,
  kExplain,
  kJson,
  kBreakCycles,
  kKeep,
  kKeepFile,
  kCutFirst,
  kCutFirstFile,
  kDot,
  kDotProblems,
  kProblemGroups,
  kReport,
  kLevels,
  kTrace,
  kTraceFile,
  kQuiet,
  kThreads,
  kTimes,
  kHelp,
  kVersion,
};

struct OptionRow {
  OptionId id;
  const char* name;  // without the leading "--"
  char shortName;    // 0: none
  // The placeholder of its argument in --help; null: it takes none; one in brackets, as
  // "[=all]", is optional and can only follow as --name=ARG.
  const char* argument;
  const char* help;  // one line
};

// Every option, in the order --help lists them.
extern const OptionRow kOptionTable[];
extern const size_t kOptionCount;

struct Options {
  bool pairs = false;
  bool strict = false;
  bool quiet = false;
  bool migration = false;
  bool explain = false;
  bool explainAll = false;  // --explain=all: every group and every entity line
  bool json = false;
  bool breakCycles = false;
  bool levels = false;
  bool trace = false;  // also set by --trace-file
  bool times = false;  // --times: a note at the end of the run with each stage's time
  bool help = false;
  bool version = false;
  // The files of --dot, --dot-problems and --trace-file; empty when not given.
  std::string dot;
  std::string problems;
  std::string traceFile;
  std::string report;  // --report: the page's file, "-" for standard output
  // --keep, --cut-first: relation IDs or rel line numbers; the -file forms name files of them.
  std::vector<std::string> keep, keepFiles, cutFirst, cutFirstFiles;
  size_t problemGroups = 12;  // --problem-groups N: groups (and other causes) the picture draws
  size_t threads = 0;         // --threads N: the threads that read FILE; 0: the cores available
  std::string file;           // the structure file, "-" for standard input
  std::vector<std::string> arguments;  // the command line after the program name, for the page
};

// Parses argv[1 .. argc) into `options`. Long options may be abbreviated to any unambiguous
// prefix, an argument may follow as `--name=ARG` or as the next word, options may follow the
// file and `--` ends them. An error of kind kUsage when the command line is wrong; an unknown
// option close to a known one is answered with "did you mean --NAME?". Words are taken in
// their order and `argv` is left as it is; each call starts afresh, so a process may parse
// many command lines.
Error ParseOptions(int argc, char** argv, Options& options);

// The notes on options that the others leave without effect (the steering of the cycle
// breaking without --break-cycles), one text each, without the "plm-order: note: ".
std::vector<std::string> OptionNotes(const Options& options);

// The whole of `plm-order --help`.
std::string HelpText();

// The option of the table closest to `word` (a long option without "--" and without "=ARG"),
// or null when none is close: at most two edits away (one for short names), or a prefix of it.
const OptionRow* ClosestOption(const std::string& word);

}  // namespace plmorder
