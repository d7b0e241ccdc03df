// The option table, the parser over getopt_long and the --help text made from the table.

#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "util/Text.h"

namespace plmorder {

// Turns a command line into an Options value, with one table driving the parser, the suggestions
// for mistyped options and the help text. GetoptTables translates the rows for getopt_long, RowOf
// leads each answer back to its row, and Apply stores the argument in the field that belongs to
// the row's id. The first error ends the parsing, and Refused works out the message for words
// getopt_long rejected. A row's position is part of the value getopt_long returns for it, so both
// directions must read the same table. Parsing goes through getopt's global variables, so two
// calls must not run at the same time.
const OptionRow kOptionTable[] = {
    {OptionId::kPairs, "pairs", 0, nullptr, "read FILE as a pair list instead of a structure file"},
    {OptionId::kStrict, "strict", 0, nullptr,
     "pass the list to the library exactly as written, for its own verdict"},
    {OptionId::kMigration, "migration", 0, nullptr,
     "run the migration computation: each rel line passes its own ends"},
    {OptionId::kExplain, "explain", 0, "[=all]",
     "tell on stderr why entities were not placed; =all: every line"},
    {OptionId::kJson, "json", 0, nullptr,
     "print one JSON object (result, order, reasons) instead of lines"},
    {OptionId::kBreakCycles, "break-cycles", 0, nullptr,
     "set aside a few relations in each cycle group that blocks, and order again"},
    {OptionId::kKeep, "keep", 0, "ID",
     "with --break-cycles, never set aside relation ID (or rel line ID)"},
    {OptionId::kKeepFile, "keep-file", 0, "FILE", "the same for each ID of FILE, one a line"},
    {OptionId::kCutFirst, "cut-first", 0, "ID",
     "with --break-cycles, set aside relation ID (or rel line ID) first"},
    {OptionId::kCutFirstFile, "cut-file", 0, "FILE", "the same for each ID of FILE, one a line"},
    {OptionId::kDot, "dot", 0, "FILE",
     "write the aggregation graph with the order in DOT to FILE ('-': stdout)"},
    {OptionId::kDotProblems, "dot-problems", 0, "FILE",
     "write what blocks the order in DOT to FILE ('-': stdout)"},
    {OptionId::kProblemGroups, "problem-groups", 0, "N",
     "draw at most N groups and N other causes there (default 12)"},
    {OptionId::kReport, "report", 0, "FILE",
     "write a page of the run to open in a browser to FILE ('-': stdout)"},
    {OptionId::kLevels, "levels", 0, nullptr,
     "print each entity's generation after it (tab-separated)"},
    {OptionId::kTrace, "trace", 0, nullptr,
     "switch the library's trace channel on (to stderr), names added"},
    {OptionId::kTraceFile, "trace-file", 0, "FILE", "the same, the trace going to FILE"},
    {OptionId::kQuiet, "quiet", 'q', nullptr,
     "no notes, no repeated-ID warnings and no progress line on stderr"},
    {OptionId::kThreads, "threads", 0, "N",
     "read FILE with N threads (default: the cores available; 1: one)"},
    {OptionId::kTimes, "times", 0, nullptr,
     "at the end, a note on stderr: the time of each stage, the peak memory"},
    {OptionId::kHelp, "help", 'h', nullptr, "print this help"},
    {OptionId::kVersion, "version", 0, nullptr, "print the version"},
};
// The size is taken here because the header declares the array without a bound, so sizeof works
// only after this definition.
const size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

namespace {

constexpr const char* kSeeHelp = " (see --help)";
// getopt_long answers a long option with its index in the table plus this.
constexpr int kLongBase = 0x100;

constexpr const char* kHelpHead =
    "Usage: plm-order [OPTIONS] FILE\n"
    "\n"
    "Orders the entities of a structure file so that every aggregating entity comes before\n"
    "the entities it aggregates, and prints them one a line. FILE '-' reads standard input.\n"
    "\n"
    "A structure file holds one statement a line; '#' starts a comment, and a token may be\n"
    "put in double quotes:\n"
    "  type NAME relation NATURE            a relation type; only NATURE 4, aggregation, orders\n"
    "  type NAME entity                     a type that is no relation type\n"
    "  rel ID TYPE AGGREGATING AGGREGATED   a relation: AGGREGATING aggregates AGGREGATED\n"
    "  order ID ...                         entities to order, in the order given\n"
    "The aggregation types \"Proposed Activities\", \"Realized Activities\" and\n"
    "\"ParameterAggregation\" are known without declaration.\n"
    "\n"
    "Listed entities in no aggregation relation need nothing before them: they come first, in\n"
    "list order, and the library orders the others; an entity listed twice is ordered once.\n"
    "\n"
    "With --pairs, FILE is a list of names separated by white space, taken two at a time,\n"
    "the first before the second, as tsort reads it.\n"
    "\n"
    "Options:\n";

constexpr const char* kHelpTail =
    "\n"
    "A long option may be shortened to any unambiguous prefix: --expl for --explain.\n"
    "\n"
    "Exit status: 0 ordered (or nothing to order), 1 ordering failed, 2 bad file or usage,\n"
    "an output that could not be written, or out of memory.\n";

// The column at which the text of an option line starts.
constexpr size_t kHelpColumn = 24;

Error Usage(std::string message) { return Error(ErrorKind::kUsage, std::move(message)); }

std::string LongName(const OptionRow& row) { return std::string("--") + row.name; }

// The getopt_long tables made from kOptionTable.
struct GetoptTables {
  // The entries point to the names in kOptionTable and do not copy them.
  std::vector<option> longOptions;
  // '-': every other word comes back in its place (as 1), so that argv is left as it is and
  // options may follow the file whatever POSIXLY_CORRECT says; ':' tells a missing argument
  // apart.
  std::string shortOptions = "-:";
  // Gives each row the value that getopt_long will return for it. The short option string grows to
  // "-:qh"; no colon follows a letter, so a short option that takes an argument would need one
  // added here.
  GetoptTables() {
    for (size_t i = 0; i < kOptionCount; ++i) {
      const OptionRow& row = kOptionTable[i];
      // Values from kLongBase up cannot collide with a character: --help answers with 'h', while
      // --strict, at index 1, answers with 0x101.
      const int value = row.shortName != 0 ? row.shortName : kLongBase + static_cast<int>(i);
      // The null test has to come first, since the next one reads the first character of the
      // placeholder.
      const int takes = row.argument == nullptr  ? no_argument
                        : row.argument[0] == '[' ? optional_argument
                                                 : required_argument;
      longOptions.push_back(option{row.name, takes, nullptr, value});
      if (row.shortName != 0) shortOptions += row.shortName;
    }
    // getopt_long finds the end of the table by an entry of zeros.
    longOptions.push_back(option{nullptr, 0, nullptr, 0});
  }
};

// The inverse of the values given out in GetoptTables, so the expression must stay the same in
// both. Null means that the value belongs to no row, as with the 1 that marks a plain word.
const OptionRow* RowOf(int value) {
  for (size_t i = 0; i < kOptionCount; ++i) {
    const OptionRow& row = kOptionTable[i];
    if (value == (row.shortName != 0 ? row.shortName : kLongBase + static_cast<int>(i)))
      return &row;
  }
  return nullptr;
}

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbours each count one.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`; the
  // extra row and column stand for the empty prefix.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  // Reaching the empty word from i characters takes i deletions, and the other way round j
  // insertions.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Turns "ab" into "ba" at a cost of 1, where the three steps above would give 2. The bounds
      // on i and j keep the indexes i - 2 and j - 2 inside the table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The long options of which `word` is a prefix.
std::vector<const OptionRow*> PrefixMatches(std::string_view word) {
  // "expl" finds only --explain, "keep" finds --keep and --keep-file. An empty word would match
  // the whole table, which is why Refused sends it off beforehand.
  std::vector<const OptionRow*> matches;
  for (size_t i = 0; i < kOptionCount; ++i)
    if (std::string_view(kOptionTable[i].name).substr(0, word.size()) == word)
      matches.push_back(&kOptionTable[i]);
  return matches;
}

// The message for an argument that getopt_long refused: an unknown or ambiguous long option,
// one that takes no argument and was given one, or an unknown short option.
// `value` is the optopt getopt_long left: an unknown short option, or for a long option 0 or
// the option's value.
Error Refused(const char* arg, int value) {
  // An unknown short option is named from `value`, because in a cluster such as -xq getopt_long
  // may not have moved past the word yet and `arg` would be the one before it. A value that has a
  // row, as 'h' for --help=x, goes on to the long option part.
  if (value > 0 && value < kLongBase && RowOf(value) == nullptr)
    return Usage("unknown option -" + Printable(std::string(1, static_cast<char>(value))) +
                 kSeeHelp);
  const std::string_view text(arg);
  if (text.substr(0, 2) != "--") return Usage("unknown option " + Printable(text) + kSeeHelp);
  std::string_view name = text.substr(2);
  // Cuts off "=ARG"; without an equals sign find gives npos and the whole name stays.
  const std::string word(name.substr(0, name.find('=')));
  if (word.empty()) return Usage("unknown option " + Printable(text) + kSeeHelp);
  const std::vector<const OptionRow*> matches = PrefixMatches(word);
  // An exact name wins over longer ones it starts: for --trace=x both --trace and --trace-file
  // match, and the message is about --trace.
  const OptionRow* pExact = nullptr;
  for (const OptionRow* pRow : matches)
    if (word == pRow->name) pExact = pRow;
  // A lone prefix counts as the option itself. getopt_long would have accepted it too, so what it
  // refused must be the argument, as in --vers=1.
  if (pExact == nullptr && matches.size() == 1) pExact = matches[0];
  if (pExact != nullptr) return Usage(LongName(*pExact) + " takes no argument" + kSeeHelp);
  if (matches.size() > 1) {
    std::string message = "option --" + Printable(word) + " is ambiguous:";
    for (size_t i = 0; i < matches.size(); ++i)
      message += (i == 0 ? " " : ", ") + LongName(*matches[i]);
    return Usage(message + kSeeHelp);
  }
  // Reached only when no option starts with the word, so what remains is a misspelling: --jsn is
  // one edit from --json.
  const OptionRow* pClose = ClosestOption(word);
  if (pClose == nullptr) return Usage("unknown option " + Printable(text) + kSeeHelp);
  return Usage("unknown option " + Printable(text) + "; did you mean " + LongName(*pClose) + "?");
}

// Takes the argument of an option that names a file.
Error TakePath(const OptionRow& row, const char* argument, std::string& path) {
  // A path that is not empty marks the option as already given. This works because an empty file
  // name is refused below and so cannot be stored.
  if (!path.empty()) return Usage(LongName(row) + " given twice");
  // Null stands for an argument missing at the end of the command line, the empty string for one
  // written as --dot= with nothing after it.
  if (argument == nullptr || argument[0] == '\0')
    return Usage(LongName(row) + " needs a file name");
  path = argument;
  return Error();
}

// Takes the argument of an option that may be repeated.
Error TakeValue(const OptionRow& row, const char* argument, std::vector<std::string>& values) {
  if (argument == nullptr || argument[0] == '\0') return Usage(LongName(row) + " needs a value");
  values.push_back(argument);
  return Error();
}

// Accepts decimal digits alone: "8" gives 8, while "0", "-1", "8x", an empty text and a number too
// large for size_t are refused. `count` keeps its earlier value on an error. A repeated option is
// no error; the last number counts.
Error TakeCount(const OptionRow& row, const char* argument, size_t& count) {
  const std::string_view text = argument != nullptr ? argument : "";
  size_t value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use and still reports success, so the end
  // pointer has to be compared to catch "8x".
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
      value == 0)
    return Usage(LongName(row) + " needs a number above 0");
  count = value;
  return Error();
}

// The switch that an option without an argument turns on; null for the others.
bool* SwitchOf(OptionId id, Options& options) {
  // --explain and --trace-file also set a switch but fall to the default, since they have an
  // argument to look at as well.
  switch (id) {
    case OptionId::kPairs:
      return &options.pairs;
    case OptionId::kStrict:
      return &options.strict;
    case OptionId::kMigration:
      return &options.migration;
    case OptionId::kJson:
      return &options.json;
    case OptionId::kBreakCycles:
      return &options.breakCycles;
    case OptionId::kLevels:
      return &options.levels;
    case OptionId::kTrace:
      return &options.trace;
    case OptionId::kQuiet:
      return &options.quiet;
    case OptionId::kTimes:
      return &options.times;
    case OptionId::kHelp:
      return &options.help;
    case OptionId::kVersion:
      return &options.version;
    default:
      return nullptr;
  }
}

// The argument is optional, so null is plain --explain and no error. An empty one, from
// --explain=, is refused like any word but "all". A plain --explain after --explain=all does not
// take the "all" back.
Error TakeExplain(const char* argument, Options& options) {
  options.explain = true;
  if (argument == nullptr) return Error();
  if (std::string_view(argument) != "all")
    return Usage("--explain takes no argument but =all" + std::string(kSeeHelp));
  options.explainAll = true;
  return Error();
}

// Tries the plain switches first and leaves options with an argument to the second switch.
// `argument` may be null when the user left it out; the Take functions turn that into their own
// message.
Error Apply(const OptionRow& row, const char* argument, Options& options) {
  if (bool* pSwitch = SwitchOf(row.id, options)) {
    *pSwitch = true;
    return Error();
  }
  switch (row.id) {
    case OptionId::kExplain:
      return TakeExplain(argument, options);
    case OptionId::kKeep:
      return TakeValue(row, argument, options.keep);
    case OptionId::kKeepFile:
      return TakeValue(row, argument, options.keepFiles);
    case OptionId::kCutFirst:
      return TakeValue(row, argument, options.cutFirst);
    case OptionId::kCutFirstFile:
      return TakeValue(row, argument, options.cutFirstFiles);
    case OptionId::kProblemGroups:
      return TakeCount(row, argument, options.problemGroups);
    case OptionId::kThreads:
      return TakeCount(row, argument, options.threads);
    case OptionId::kDot:
      return TakePath(row, argument, options.dot);
    case OptionId::kDotProblems:
      return TakePath(row, argument, options.problems);
    case OptionId::kReport:
      return TakePath(row, argument, options.report);
    case OptionId::kTraceFile:
      // Naming a trace file is enough to switch the trace on, without --trace beside it.
      options.trace = true;
      return TakePath(row, argument, options.traceFile);
    // An option added to the table needs a case here or in SwitchOf; with neither it would be
    // accepted and change nothing.
    default:
      return Error();
  }
}

// Takes a word that is no option as the structure file.
Error TakeFile(const char* word, bool& haveFile, Options& options) {
  // A flag of its own records that a file was given, so an empty word counts as one too and a
  // second word is still refused.
  if (haveFile) return Usage(std::string("more than one structure file given") + kSeeHelp);
  options.file = word;
  haveFile = true;
  return Error();
}

}  // namespace

const OptionRow* ClosestOption(const std::string& word) {
  const OptionRow* pBest = nullptr;
  size_t best = SIZE_MAX;
  for (size_t i = 0; i < kOptionCount; ++i) {
    const std::string_view name = kOptionTable[i].name;
    // Two edits in a name of four letters or fewer would make nearly unrelated words look close,
    // so such names as "dot" or "json" allow one.
    const size_t limit = name.size() <= 4 ? 1 : 2;
    // For "tracefile", --trace is capped at 2 by the rule for whole names below, but --trace-file
    // is only 1 away and wins.
    size_t distance = EditDistance(word, name);
    // A word that starts with a whole option name, as in --explained or --dotfile.
    if (name.size() >= 3 && word.size() > name.size() && word.compare(0, name.size(), name) == 0)
      distance = std::min(distance, limit);
    // On equal distances the earlier row of the table stays.
    if (distance <= limit && distance < best) {
      best = distance;
      pBest = &kOptionTable[i];
    }
  }
  return pBest;
}

std::vector<std::string> OptionNotes(const Options& options) {
  std::vector<std::string> notes;
  // With --break-cycles the steering options all take effect, so there is nothing to note.
  if (options.breakCycles) return notes;
  const std::pair<const char*, bool> steering[] = {
      {"--keep", !options.keep.empty()},
      {"--keep-file", !options.keepFiles.empty()},
      {"--cut-first", !options.cutFirst.empty()},
      {"--cut-file", !options.cutFirstFiles.empty()},
  };
  for (const auto& [option, given] : steering)
    if (given) notes.push_back(std::string(option) + " has no effect without --break-cycles");
  return notes;
}

// Loops over getopt_long, which hands back options and plain words in the order written. On an
// error `options` holds what was taken up to that point. `argv` must include the program name, as
// the copy of the arguments starts after it.
Error ParseOptions(int argc, char** argv, Options& options) {
  static const GetoptTables tables;
  // 0 makes getopt_long start afresh, forgetting the state of an earlier command line.
  optind = 0;
  // Silences getopt_long's own messages; Refused and the Take functions word them instead.
  opterr = 0;
  options.arguments.assign(argv + 1, argv + argc);
  bool haveFile = false;
  for (;;) {
    const int c =
        getopt_long(argc, argv, tables.shortOptions.c_str(), tables.longOptions.data(), nullptr);
    // With '-' in the short option string plain words do not end the loop; only "--" or the end of
    // the command line does.
    if (c == -1) break;
    // optind already points past a refused long option, so the word itself is the one before.
    if (c == '?') return Refused(argv[optind - 1], optopt);
    Error taken;
    if (c == 1) {
      taken = TakeFile(optarg, haveFile, options);
    } else if (const OptionRow* pRow = RowOf(c == ':' ? optopt : c)) {
      // For a missing argument getopt_long returns ':' and leaves the option's value in optopt, so
      // the row is looked up from there and Apply gets null.
      taken = Apply(*pRow, c == ':' ? nullptr : optarg, options);
    } else {
      taken = Refused(argv[optind - 1], optopt);
    }
    if (taken.Failed()) return taken;
  }
  // What follows "--" are files, whatever they look like.
  for (int i = optind; i < argc; ++i) {
    Error taken = TakeFile(argv[i], haveFile, options);
    if (taken.Failed()) return taken;
  }
  // --help and --version need no file, but an error elsewhere on the line has been returned before
  // this point.
  if (!haveFile && !options.help && !options.version)
    return Usage(std::string("no structure file given") + kSeeHelp);
  return Error();
}

std::string HelpText() {
  std::string text = kHelpHead;
  for (size_t i = 0; i < kOptionCount; ++i) {
    const OptionRow& row = kOptionTable[i];
    std::string line = "  ";
    if (row.shortName != 0) line += std::string("-") + row.shortName + ", ";
    line += LongName(row);
    // An optional argument is joined to the name, as in --explain[=all], since it can only be
    // given that way; a required one follows after a blank.
    if (row.argument != nullptr)
      line += (row.argument[0] == '[' ? "" : " ") + std::string(row.argument);
    // "  -q, --quiet" is 13 characters long and gets 11 blanks to reach column 24. A line that
    // leaves less than two blanks before the column gets two all the same, so the text cannot run
    // into the option.
    line.append(line.size() + 2 <= kHelpColumn ? kHelpColumn - line.size() : 2, ' ');
    text += line + row.help + "\n";
  }
  return text + kHelpTail;
}

}  // namespace plmorder
