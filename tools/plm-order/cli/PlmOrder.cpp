// The whole of plm-order as one call: parses the options, reads the structure, runs the
// ordering and writes every output. The executable is a thin main() around it; tests and fuzz
// targets call it in-process.
//
// Exit status: 0 when the library succeeds or finds nothing to order, 1 when the ordering
// fails, 2 for a bad file, a missing or unreadable file, a bad option, an output that could
// not be written, or memory that ran out.

#include "cli/PlmOrder.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MORPLMREOrdering.h"
#include "MORRepository.h"
#include "analysis/AggregationGraph.h"
#include "analysis/CycleBreaking.h"
#include "analysis/Levels.h"
#include "analysis/OrderAnalysis.h"
#include "cli/Progress.h"
#include "host/OrderingHost.h"
#include "host/TraceNames.h"
#include "input/BlockReader.h"
#include "input/PairReader.h"
#include "input/RepeatedIds.h"
#include "input/StructureReader.h"
#include "report/Dot.h"
#include "report/Explanation.h"
#include "report/Json.h"
#include "report/OrderLines.h"
#include "report/ProblemsDot.h"
#include "util/Error.h"
#include "util/Text.h"
#include "util/Writer.h"

#ifndef PLM_ORDER_VERSION
#error "PLM_ORDER_VERSION must come from the build"
#endif

namespace plmorder {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// An allocation that fails anywhere in the run ends it with its own message and this status.
constexpr int kExitOutOfMemory = 2;
// The result code of an allocation failure, for a library or platform that reports one as a
// result instead of throwing.
constexpr int kOutOfMemoryResult = static_cast<int>(0x8007000Eu);

constexpr const char* kUsage =
    "Usage: plm-order [OPTIONS] FILE\n"
    "\n"
    "Orders the entities of a structure file so that every aggregating entity comes before\n"
    "the entities it aggregates, and prints them one a line. FILE '-' reads standard input.\n"
    "\n"
    "Structure file, one statement a line ('#' starts a comment, \"...\" quotes a token):\n"
    "  type NAME relation NATURE     a relation type of that nature\n"
    "  type NAME entity              a type that is no relation type\n"
    "  rel ID TYPE AGGREGATING AGGREGATED\n"
    "  order ID ...                  entities to order, in the order given\n"
    "The aggregation types \"Proposed Activities\", \"Realized Activities\" and\n"
    "\"ParameterAggregation\" are known without declaration.\n"
    "\n"
    "Listed entities in no aggregation relation need nothing before them: they come first, in\n"
    "list order, and the library orders the others; an entity listed twice is ordered once.\n"
    "\n"
    "With --pairs, FILE is a list of names separated by white space, taken two at a time,\n"
    "the first aggregating the second, as tsort reads it.\n"
    "\n"
    "Options:\n"
    "  --pairs       read FILE as a pair list instead of a structure file\n"
    "  --strict      pass the list to the library exactly as written, for its own verdict\n"
    "  --migration   run the migration computation: each rel line passes its own ends\n"
    "  --explain     tell on stderr why each entity to order was not placed\n"
    "  --json        print one JSON object (result, order, reasons) instead of lines\n"
    "  --break-cycles  when cycles block entities, set aside a few relations inside each\n"
    "                cycle group, name them on stderr and order again without them\n"
    "  --dot FILE    write the aggregation graph with the order in DOT to FILE\n"
    "  --dot-problems FILE  write what blocks the order in DOT to FILE: cycle groups, other\n"
    "                causes and, behind each, a few of the entities that wait for it\n"
    "  --levels      print each entity's generation after it (tab-separated)\n"
    "  --trace       switch the library's trace channel on (to stderr), names added\n"
    "  --trace-file FILE  the same, the trace going to FILE\n"
    "  --quiet       no notes, no warnings of repeated relation IDs and no progress line\n"
    "                on stderr\n"
    "  --threads N   read FILE with N threads (default: the cores available; 1 reads it on\n"
    "                one thread, as older versions did)\n"
    "  --help        print this help\n"
    "  --version     print the version\n"
    "\n"
    "Exit status: 0 ordered (or nothing to order), 1 ordering failed, 2 bad file or usage,\n"
    "an output that could not be written, or out of memory.\n";

// An output file of an option, opened before anything is read.
struct OutputFile {
  explicit OutputFile(const char* name) : option(name) {}
  const char* option;
  bool given = false;
  std::string path;
  std::FILE* pFile = nullptr;
};

struct Options {
  bool pairs = false;
  bool strict = false;
  bool quiet = false;
  bool migration = false;
  bool explain = false;
  bool json = false;
  bool breakCycles = false;
  bool levels = false;
  bool trace = false;
  bool help = false;
  bool version = false;
  OutputFile dot{"--dot"};
  OutputFile problems{"--dot-problems"};
  OutputFile traceFile{"--trace-file"};
  std::string file;
  bool haveFile = false;
  unsigned threads = 0;  // 0: the cores available
};

// The cores this process may run on.
unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "plm-order: %s\n", message.c_str());
  return false;
}

// Takes `--name FILE` or `--name=FILE` into `output`; false with a message when it is bad.
bool ParsePath(int argc, char** argv, int& i, OutputFile& output, std::FILE* err) {
  const std::string arg = argv[i];
  const std::string option = output.option;
  if (output.given) return Fail(err, option + " given twice");
  if (arg == option) {
    if (i + 1 == argc) return Fail(err, option + " needs a file name");
    output.path = argv[++i];
  } else {
    output.path = arg.substr(option.size() + 1);
  }
  if (output.path.empty()) return Fail(err, option + " needs a file name");
  output.given = true;
  return true;
}

// Takes `--threads N` or `--threads=N`, N from 1 to 1024.
bool ParseThreads(int argc, char** argv, int& i, unsigned& threads, std::FILE* err) {
  const std::string arg = argv[i];
  std::string value;
  if (arg == "--threads") {
    if (i + 1 == argc) return Fail(err, "--threads needs a number of threads");
    value = argv[++i];
  } else {
    value = arg.substr(std::strlen("--threads="));
  }
  unsigned n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9' || n > 1024) {
      n = 0;
      break;
    }
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (value.empty() || n < 1 || n > 1024)
    return Fail(err, "--threads needs a number from 1 to 1024, not " + Printable(value));
  threads = n;
  return true;
}

bool IsOption(const std::string& arg, const char* option) {
  const size_t length = std::strlen(option);
  return arg.compare(0, length, option) == 0 && (arg.size() == length || arg[length] == '=');
}

bool ParseOptions(int argc, char** argv, Options& options, std::FILE* err) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      if (options.haveFile) return Fail(err, "more than one structure file given (see --help)");
      options.file = arg;
      options.haveFile = true;
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--pairs") {
      options.pairs = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--migration") {
      options.migration = true;
    } else if (arg == "--explain") {
      options.explain = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--break-cycles") {
      options.breakCycles = true;
    } else if (arg == "--levels") {
      options.levels = true;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (IsOption(arg, "--dot")) {
      if (!ParsePath(argc, argv, i, options.dot, err)) return false;
    } else if (IsOption(arg, "--dot-problems")) {
      if (!ParsePath(argc, argv, i, options.problems, err)) return false;
    } else if (IsOption(arg, "--threads")) {
      if (!ParseThreads(argc, argv, i, options.threads, err)) return false;
    } else if (IsOption(arg, "--trace-file")) {
      if (!ParsePath(argc, argv, i, options.traceFile, err)) return false;
      options.trace = true;
    } else {
      return Fail(err, "unknown option " + arg + " (see --help)");
    }
  }
  if (!options.help && !options.version && !options.haveFile)
    return Fail(err, "no structure file given (see --help)");
  return true;
}

std::string Hex(int result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The one-line summary of a failed or doubtful ordering.
std::string Summary(const OrderAnalysis& a, int result, bool failed, bool explain) {
  std::string text = failed ? "ordering failed" : "warning: the library reported success";
  text += " (result " + Hex(result) + "): " + std::to_string(a.placed) + " of " +
          Plural(a.listed, "entity", "entities") + " to order placed";
  if (!a.unlisted.empty())
    text += "; the order also holds " +
            Plural(a.unlisted.size(), "entity that is", "entities that are") +
            " not in the list to order";
  if (!a.repeated.empty())
    text +=
        "; " + Plural(a.repeated.size(), "entity is", "entities are") + " listed more than once";
  if (!explain && (a.placed < a.listed || !a.unlisted.empty() || !a.repeated.empty()))
    text += " (--explain tells why)";
  return text;
}

// The summary of a run that ordered again with relations set aside.
std::string BrokenSummary(const OrderAnalysis& a, int firstResult, int result,
                          const BrokenCycles& broken, bool explain) {
  std::string text = "ordering failed (result " + Hex(firstResult) + "); with " +
                     Plural(broken.setAside.size(), "relation", "relations") +
                     " set aside to break " +
                     Plural(broken.pBefore->groups.size(), "cycle group", "cycle groups") +
                     ", ordered again (result " + Hex(result) + "): " + std::to_string(a.placed) +
                     " of " + Plural(a.listed, "entity", "entities") + " to order placed";
  if (!explain && a.placed < a.listed) text += " (--explain tells why)";
  return text;
}

// True when the order holds exactly the entities to order, each once.
bool OrderMatchesList(const Structure& structure, const std::vector<uint32_t>& order) {
  std::vector<uint8_t> mark(structure.names.Size(), 0);
  size_t listed = 0;
  for (uint32_t entity : structure.inputs) {
    if (mark[entity] != 0) return false;
    mark[entity] = 1;
    ++listed;
  }
  if (order.size() != listed) return false;
  for (uint32_t entity : order) {
    if (mark[entity] != 1) return false;
    mark[entity] = 2;
  }
  return true;
}

// The list to order split in two: the entities in no aggregation relation of the file, which
// need nothing before them, and the others, for the library; each entity once, in list order.
struct ListSplit {
  std::vector<uint32_t> unrelated;
  std::vector<uint32_t> related;
  std::vector<uint32_t> repeated;     // entities listed more than once, in list order
  std::vector<uint32_t> timesListed;  // per name
};

ListSplit SplitList(const Structure& structure, const std::vector<uint32_t>& list, bool migration,
                    const std::vector<uint8_t>* pLeftOut) {
  const uint32_t n = structure.names.Size();
  // An end of an aggregation relation in the reading of the computation: the ends of the
  // first line of a relation for each of its lines, or with --migration each line's own.
  std::vector<uint8_t> related(n, 0);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!IsAggregationLine(structure, i)) continue;
    if (pLeftOut != nullptr && (*pLeftOut)[i]) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    related[line.aggregating] = 1;
    related[line.aggregated] = 1;
  }
  ListSplit split;
  split.timesListed.assign(n, 0);
  for (uint32_t v : list) {
    const uint32_t times = ++split.timesListed[v];
    if (times == 1) {
      (related[v] ? split.related : split.unrelated).push_back(v);
    } else if (times == 2) {
      split.repeated.push_back(v);
    }
  }
  return split;
}

// Makes an analysis of the library's order tell about the order with the unrelated entities
// in front, and about the list as it was written.
void PlaceUnrelatedFirst(OrderAnalysis& a, const ListSplit& split) {
  const uint32_t count = static_cast<uint32_t>(split.unrelated.size());
  for (uint32_t& place : a.position)
    if (place != 0) place += count;
  for (uint32_t k = 0; k < count; ++k) a.position[split.unrelated[k]] = k + 1;
  a.timesListed = split.timesListed;
  a.listed = count + static_cast<uint32_t>(split.related.size());
  a.placed += count;
  a.repeated = split.repeated;
}

// The identity of a file, to tell whether two paths name the same one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

FileIdentity IdentityOf(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return FileIdentity{};
  return FileIdentity{status.st_dev, status.st_ino, true};
}

bool SameFile(const FileIdentity& x, const FileIdentity& y) {
  return x.known && y.known && x.device == y.device && x.inode == y.inode;
}

// Opens every output file for writing, before anything is read: a path that cannot be written
// stops the run before any work. A path that names the structure file or another output's file
// is refused before it is truncated.
bool OpenOutputs(std::vector<OutputFile*>& outputs, const FileIdentity& input, std::FILE* err) {
  std::vector<FileIdentity> opened;
  for (OutputFile* pOutput : outputs) {
    struct stat status {};
    if (stat(pOutput->path.c_str(), &status) == 0) {
      const FileIdentity identity = IdentityOf(status);
      if (SameFile(identity, input))
        return Fail(err, std::string(pOutput->option) + " names the structure file " +
                             pOutput->path + "; refusing to overwrite it");
      for (size_t k = 0; k < opened.size(); ++k) {
        if (SameFile(identity, opened[k]))
          return Fail(err, std::string(outputs[k]->option) + " and " + pOutput->option +
                               " name the same file " + pOutput->path);
      }
    }
    pOutput->pFile = std::fopen(pOutput->path.c_str(), "wb");
    if (pOutput->pFile == nullptr)
      return Fail(err, "cannot write " + pOutput->path + ": " + std::strerror(errno));
    struct stat openedStatus {};
    opened.push_back(fstat(fileno(pOutput->pFile), &openedStatus) == 0 ? IdentityOf(openedStatus)
                                                                       : FileIdentity{});
  }
  return true;
}

// Closes the output files however the run ends.
class OutputCloser {
 public:
  explicit OutputCloser(std::vector<OutputFile*>& outputs) : _outputs(outputs) {}
  ~OutputCloser() {
    for (OutputFile* pOutput : _outputs) Close(*pOutput);
  }
  OutputCloser(const OutputCloser&) = delete;
  OutputCloser& operator=(const OutputCloser&) = delete;
  // False when the file could not be written completely.
  static bool Close(OutputFile& output) {
    if (output.pFile == nullptr) return true;
    const bool closed = std::fclose(output.pFile) == 0;
    output.pFile = nullptr;
    return closed;
  }

 private:
  std::vector<OutputFile*>& _outputs;
};

// Switches the library's trace on for one computation, its lines going through `names`, and
// leaves the process-wide trace state as it found it.
class TraceSwitch {
 public:
  explicit TraceSwitch(TraceNames* pNames) : _pNames(pNames) {
    if (_pNames != nullptr) MORTraceControl::Enable(kChannel, true);
  }
  ~TraceSwitch() {
    if (_pNames == nullptr) return;
    MORTraceControl::SetSink(nullptr, nullptr);
    MORTraceControl::Enable(kChannel, false);
  }
  TraceSwitch(const TraceSwitch&) = delete;
  TraceSwitch& operator=(const TraceSwitch&) = delete;
  // Once the identifiers are known, just before the computation.
  void Start(const std::vector<MORPLMID>& ids) {
    if (_pNames == nullptr) return;
    _pNames->SetIdentifiers(ids);
    MORTraceControl::SetSink(&TraceNames::Sink, _pNames);
  }

 private:
  static constexpr const char* kChannel = "MORPLMREOrderingTrace";
  TraceNames* _pNames;
};

// Closes an output file; false with a message naming the first error, `error` when writing
// failed, when it was not written completely.
bool FinishOutput(OutputFile& output, bool written, int error, std::FILE* err) {
  if (!OutputCloser::Close(output) && written) {
    error = errno;
    written = false;
  }
  if (!written) Fail(err, "cannot write " + output.path + ": " + std::strerror(error));
  return written;
}

bool WriteDotFile(OutputFile& output, const std::function<void(Writer&)>& write, std::FILE* err) {
  bool written;
  int error;
  {
    Writer dot(output.pFile);
    write(dot);
    written = dot.Flush();
    error = dot.Error();
  }
  return FinishOutput(output, written, error, err);
}

// How far a run got, for the message of an allocation failure.
struct RunStage {
  enum class Stage { kReading, kOrdering, kWriting };
  Stage stage = Stage::kReading;
  std::string file;   // the file being read, as messages name it
  uint32_t line = 1;  // while reading: the line being read
};

// Writes the message of an allocation failure; it allocates nothing.
void ReportOutOfMemory(std::FILE* err, const RunStage& stage) {
  switch (stage.stage) {
    case RunStage::Stage::kReading:
      PutMessage(err, stage.file, stage.line, "out of memory while reading");
      break;
    case RunStage::Stage::kOrdering:
      std::fputs("plm-order: out of memory while ordering\n", err);
      break;
    case RunStage::Stage::kWriting:
      std::fputs("plm-order: out of memory while writing\n", err);
      break;
  }
}

int Run(Options& options, std::FILE* in, std::FILE* out, std::FILE* err, RunStage& stage) {
  std::FILE* pFile = in;
  const std::string displayName = options.file == "-" ? "<stdin>" : options.file;
  if (options.file != "-") {
    pFile = std::fopen(options.file.c_str(), "rb");
    if (pFile == nullptr) {
      Fail(err, "cannot open " + options.file + ": " + std::strerror(errno));
      return kExitUsage;
    }
  }
  struct InputCloser {
    std::FILE* pFile;
    std::FILE* pIn;
    ~InputCloser() {
      if (pFile != pIn) std::fclose(pFile);
    }
  } inputCloser{pFile, in};
  FileIdentity input;
  {
    struct stat status {};
    if (fstat(fileno(pFile), &status) == 0) input = IdentityOf(status);
  }
  std::vector<OutputFile*> outputs;
  for (OutputFile* pOutput : {&options.dot, &options.problems, &options.traceFile})
    if (pOutput->given) outputs.push_back(pOutput);
  OutputCloser outputCloser(outputs);
  if (!OpenOutputs(outputs, input, err)) return kExitUsage;

  const bool traceToStderr = options.trace && !options.traceFile.given;
  // No progress line over a trace on the same stream, nor over what a user types as input.
  const bool showProgress =
      !options.quiet && !traceToStderr && isatty(fileno(err)) == 1 && isatty(fileno(pFile)) != 1;
  Progress progress(err, showProgress);
  progress.Reading(displayName, fileno(pFile));
  Structure structure;
  std::string error;
  stage.file = displayName;
  Error read;
  const unsigned threads = options.threads != 0 ? options.threads : AvailableCores();
  if (threads > 1) {
    BlockReading reading;
    reading.threads = threads;
    // Asked for, the threads share even a small file; by default only what is worth it.
    if (options.threads != 0) reading.minPartBytes = 1;
    read = options.pairs
               ? ReadPairsInBlocks(pFile, displayName, structure, stage.line, reading)
               : ReadStructureInBlocks(pFile, displayName, structure, stage.line, reading);
  } else {
    read = options.pairs ? ReadPairs(pFile, displayName, structure, stage.line)
                         : ReadStructure(pFile, displayName, structure, stage.line);
  }
  if (pFile != in) std::fclose(pFile);
  inputCloser.pFile = in;
  if (read.Failed()) {
    progress.Stop();
    PutError(err, read);
    return ExitStatus(read.Kind());
  }

  // From here on names are only asked for by index.
  FinishReading(structure);
  stage.stage = RunStage::Stage::kOrdering;
  // By default the library sees only the listed entities that stand in an aggregation
  // relation, each once; the others are placed ahead of its order.
  ListSplit split;
  std::vector<uint32_t> listAsWritten;
  if (!options.strict) {
    split = SplitList(structure, structure.inputs, options.migration, nullptr);
    listAsWritten = std::move(structure.inputs);
    structure.inputs = split.related;
  }
  const bool allUnrelated = !options.strict && split.related.empty() && !split.unrelated.empty();

  std::optional<TraceNames> traceNames;
  if (options.trace)
    traceNames.emplace(structure, options.traceFile.given ? options.traceFile.pFile : err);
  OrderingOutcome outcome;
  if (allUnrelated) {
    // No listed entity needs another before it: the list is the order, and there is nothing
    // for the library to order.
    outcome.result = MORPLMRE_S_FALSE;
  } else {
    progress.Stage("building", std::to_string(structure.entityCount) + " entities, " +
                                   std::to_string(structure.relations.size()) + " relations");
    TraceSwitch trace(traceNames ? &*traceNames : nullptr);
    const std::string ordering = std::to_string(structure.inputs.size()) + " entities";
    const bool ran = RunOrdering(structure, options.migration, outcome, error,
                                 [&](const std::vector<MORPLMID>& ids) {
                                   trace.Start(ids);
                                   progress.Stage("ordering", ordering);
                                 });
    if (!ran) {
      progress.Stop();
      std::fprintf(err, "%s\n", error.c_str());
      return kExitFailed;
    }
  }
  const int firstResult = outcome.result;
  if (firstResult == kOutOfMemoryResult) {
    progress.Stop();
    ReportOutOfMemory(err, stage);
    return kExitOutOfMemory;
  }
  const bool nothingToOrder = firstResult == MORPLMRE_S_FALSE;
  const bool failed = firstResult != MORPLMRE_S_OK && !nothingToOrder;
  // Success that left out an entity to order, or placed one not asked for, gets a warning.
  // (Only a failed run orders again, so this holds for the order that is printed too.)
  const bool doubtful = firstResult == MORPLMRE_S_OK && !OrderMatchesList(structure, outcome.order);

  // The graph and the analysis are derived only when an option or the outcome asks for them;
  // a plain failed or doubtful run needs only the counts of its summary line.
  const bool needAnalysis = options.explain || options.json || options.dot.given ||
                            options.problems.given || options.levels;
  std::optional<AggregationGraph> graph;
  OrderAnalysis analysis;
  const auto explaining = [&] {
    progress.Stage("explaining", std::to_string(outcome.order.size()) + " of " +
                                     std::to_string(structure.inputs.size()) + " entities placed");
  };
  if (needAnalysis || (options.breakCycles && failed)) {
    explaining();
    graph.emplace(structure, options.migration);
    analysis = AnalyzeOrder(structure, *graph, outcome.order);
  } else if (failed || doubtful) {
    analysis = CountOrder(structure, outcome.order);
  }

  // --break-cycles: when cycle groups leave entities to order unplaced, order again on a fresh
  // component without the relations that BreakCycles sets aside.
  OrderAnalysis before;
  BrokenCycles broken;
  bool cyclesBroken = false;
  if (options.breakCycles && failed && !analysis.groups.empty()) {
    bool blocks = false;
    for (const Unplaced& entry : analysis.unplaced)
      blocks = blocks || entry.group != NameTable::kNone || entry.behindCount > 0;
    if (blocks) {
      const std::vector<uint8_t> leftOut =
          BreakCycles(structure, *graph, analysis, options.migration);
      for (size_t i = 0; i < leftOut.size(); ++i) {
        if (!leftOut[i]) continue;
        const RelationLine& line = LinkedEnds(structure, i, options.migration);
        broken.setAside.push_back(SetAsideRelation{static_cast<uint32_t>(i), line.aggregating,
                                                   line.aggregated,
                                                   analysis.groupOf[line.aggregating]});
      }
      // An entity whose only relations are set aside has none left: it goes first with the
      // other unrelated ones.
      if (!options.strict) {
        split = SplitList(structure, listAsWritten, options.migration, &leftOut);
        structure.inputs = split.related;
      }
      progress.Stage("ordering again",
                     std::to_string(broken.setAside.size()) + " relations set aside");
      OrderingOutcome again;
      {
        TraceSwitch trace(traceNames ? &*traceNames : nullptr);
        if (!RunOrdering(
                structure, options.migration, again, error,
                [&](const std::vector<MORPLMID>& ids) { trace.Start(ids); }, &leftOut)) {
          progress.Stop();
          std::fprintf(err, "%s\n", error.c_str());
          return kExitFailed;
        }
      }
      if (again.result == kOutOfMemoryResult) {
        progress.Stop();
        ReportOutOfMemory(err, stage);
        return kExitOutOfMemory;
      }
      before = std::move(analysis);
      broken.pBefore = &before;
      outcome = std::move(again);
      explaining();
      graph.emplace(structure, options.migration, &leftOut);
      analysis = needAnalysis ? AnalyzeOrder(structure, *graph, outcome.order)
                              : CountOrder(structure, outcome.order);
      cyclesBroken = true;
    }
  }
  const int result = outcome.result;
  if (!options.strict && (needAnalysis || failed || doubtful)) PlaceUnrelatedFirst(analysis, split);
  std::vector<uint32_t> order;
  if (!options.strict) {
    order.reserve(split.unrelated.size() + outcome.order.size());
    order.assign(split.unrelated.begin(), split.unrelated.end());
    order.insert(order.end(), outcome.order.begin(), outcome.order.end());
  } else {
    order = std::move(outcome.order);
  }
  std::vector<uint32_t> levels;
  bool levelsBroken = false;
  if (options.levels) {
    levelsBroken = !ComputeLevels(*graph, analysis, structure, order, levels, error);
  }
  progress.Stop();
  stage.stage = RunStage::Stage::kWriting;
  if (!options.migration && !options.quiet) WriteRepeatedIdWarnings(err, structure, displayName);

  // Every file is written before the order: an output error leaves nothing on stdout.
  bool filesWritten = true;
  const auto drawGraph = [&](Writer& dot) {
    WriteDot(dot, structure, *graph, analysis, !nothingToOrder);
  };
  const auto drawProblems = [&](Writer& dot) {
    WriteProblemsDot(dot, structure, *graph, analysis);
  };
  if (options.dot.given && !WriteDotFile(options.dot, drawGraph, err)) filesWritten = false;
  if (options.problems.given && !WriteDotFile(options.problems, drawProblems, err))
    filesWritten = false;
  if (options.traceFile.given &&
      !FinishOutput(options.traceFile, !traceNames->Failed(), traceNames->Error(), err))
    filesWritten = false;
  if (!options.traceFile.given && traceNames && traceNames->Failed())
    Fail(err, "cannot write the trace to stderr");
  if (!filesWritten) return kExitUsage;

  int status = failed ? kExitFailed : kExitOk;
  {
    Writer output(out);
    const std::vector<uint32_t>* pLevels = options.levels && !levelsBroken ? &levels : nullptr;
    if (options.json) {
      WriteJson(output, structure, result, order, pLevels, nothingToOrder ? nullptr : &analysis,
                options.strict ? nullptr : &split.unrelated, cyclesBroken ? &broken : nullptr);
    } else {
      WriteOrderLines(output, structure, order, pLevels);
    }
    if (!output.Flush()) {
      Fail(err, std::string("cannot write the order: ") + std::strerror(output.Error()));
      return kExitUsage;
    }
  }

  if (!options.quiet && !options.strict) {
    if (allUnrelated) {
      Fail(err, "note: no listed entity is in an aggregation relation: the order is the list");
    } else if (!split.unrelated.empty()) {
      Fail(err,
           "note: " + Plural(split.unrelated.size(), "listed entity is", "listed entities are") +
               " in no aggregation relation: placed first");
    }
    if (!split.repeated.empty()) {
      Fail(err, "note: " + Plural(split.repeated.size(), "entity is", "entities are") +
                    " listed more than once: each is ordered once");
    }
  }
  if (nothingToOrder) {
    if (!options.quiet && !allUnrelated)
      std::fprintf(err, "plm-order: no aggregation relation: no ordering required\n");
    return status;
  }
  if (cyclesBroken) {
    Writer notes(err);
    for (const SetAsideRelation& r : broken.setAside) {
      notes.Put("plm-order: set aside relation ");
      notes.Put(Printable(structure.names.Name(structure.relations[r.line].relation)));
      notes.Put(" on line " + std::to_string(structure.relationFileLine[r.line]) + ": ");
      notes.Put(Printable(structure.names.Name(r.aggregating)));
      notes.Put(" aggregates ");
      notes.Put(Printable(structure.names.Name(r.aggregated)));
      notes.Put(" (group " + std::to_string(r.group + 1) + ")\n");
    }
  }
  if (options.explain) {
    Writer explanation(err);
    // The cycle groups first, each once: with --break-cycles, those that were broken.
    const OrderAnalysis& withGroups = cyclesBroken ? before : analysis;
    if (!withGroups.groups.empty()) {
      explanation.Put("cycle groups: " + std::to_string(withGroups.groups.size()) +
                      ", the largest first\n");
      for (uint32_t g = 0; g < withGroups.groups.size(); ++g) {
        explanation.Put(DescribeGroup(g, withGroups, structure));
        explanation.Put('\n');
      }
    }
    // A failed write to stderr is found by the check at the end of the run.
    for (const Unplaced& entry : analysis.unplaced) {
      explanation.Put(Printable(structure.names.Name(entry.entity)));
      explanation.Put(": not placed: ");
      explanation.Put(ExplainUnplaced(entry, analysis, structure));
      explanation.Put('\n');
    }
    for (uint32_t entity : analysis.unlisted) {
      explanation.Put(Printable(structure.names.Name(entity)));
      explanation.Put(": ");
      explanation.Put(ExplainUnlisted(entity, analysis, *graph, structure));
      explanation.Put('\n');
    }
    for (uint32_t entity : analysis.repeated) {
      explanation.Put(Printable(structure.names.Name(entity)));
      explanation.Put(": listed " + std::to_string(analysis.timesListed[entity]) +
                      " times to order; it is placed at most once");
      explanation.Put('\n');
    }
  }
  if (levelsBroken) {
    Fail(err, "cannot give generations: " + error);
    status = kExitFailed;
  }
  if (cyclesBroken) {
    Fail(err, BrokenSummary(analysis, firstResult, result, broken, options.explain));
  } else if (failed || doubtful) {
    Fail(err, Summary(analysis, result, failed, options.explain));
  }
  return status;
}

// Writes `text` to `out` and flushes it; false with a message on `err` when that fails.
bool WriteAll(std::FILE* out, const std::string& text, const char* what, std::FILE* err) {
  const bool written =
      std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
  if (!written) Fail(err, std::string("cannot write ") + what + ": " + std::strerror(errno));
  return written;
}

int RunChecked(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err,
               RunStage& stage) {
  Options options;
  if (!ParseOptions(argc, argv, options, err)) return kExitUsage;
  if (options.help) {
    stage.stage = RunStage::Stage::kWriting;
    return WriteAll(out, kUsage, "the help", err) ? kExitOk : kExitUsage;
  }
  if (options.version) {
    stage.stage = RunStage::Stage::kWriting;
    return WriteAll(out, std::string("plm-order ") + PLM_ORDER_VERSION + "\n", "the version", err)
               ? kExitOk
               : kExitUsage;
  }
  return Run(options, in, out, err, stage);
}

}  // namespace

int RunPlmOrder(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  RunStage stage;
  int status;
  try {
    status = RunChecked(argc, argv, in, out, err, stage);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory(err, stage);
    return kExitOutOfMemory;
  } catch (const std::length_error&) {
    // A size beyond what any allocation can hold.
    ReportOutOfMemory(err, stage);
    return kExitOutOfMemory;
  }
  // Every note and message on stderr counts as output: one that could not be written fails
  // the run, though nothing is left to tell it on.
  if (std::fflush(err) != 0 || std::ferror(err)) return kExitUsage;
  return status;
}

}  // namespace plmorder
