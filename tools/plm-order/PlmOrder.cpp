// The whole of plm-order as one call: parses the options, reads the structure, runs the
// ordering and writes every output. The executable is a thin main() around it; tests and fuzz
// targets call it in-process.
//
// Exit status: 0 when the library succeeds or finds nothing to order, 1 when the ordering
// fails, 2 for a bad file, a missing or unreadable file, a bad option, an output that could
// not be written, or memory that ran out.

#include "PlmOrder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MORPLMREOrdering.h"
#include "MORRepository.h"
#include "OrderAnalysis.h"
#include "OrderOutput.h"
#include "OrderingHost.h"
#include "StructureFile.h"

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
    "With --pairs, FILE is a list of names separated by white space, taken two at a time,\n"
    "the first aggregating the second, as tsort reads it.\n"
    "\n"
    "Options:\n"
    "  --pairs       read FILE as a pair list instead of a structure file\n"
    "  --migration   run the migration computation: each rel line passes its own ends\n"
    "  --explain     tell on stderr why each entity to order was not placed\n"
    "  --json        print one JSON object (result, order, reasons) instead of lines\n"
    "  --dot FILE    write the aggregation graph with the order in DOT to FILE\n"
    "  --levels      print each entity's generation after it (tab-separated)\n"
    "  --trace       switch the library's trace channel on (to stderr)\n"
    "  --help        print this help\n"
    "  --version     print the version\n"
    "\n"
    "Exit status: 0 ordered (or nothing to order), 1 ordering failed, 2 bad file or usage,\n"
    "an output that could not be written, or out of memory.\n";

struct Options {
  bool pairs = false;
  bool migration = false;
  bool explain = false;
  bool json = false;
  bool levels = false;
  bool trace = false;
  bool help = false;
  bool version = false;
  bool dot = false;
  std::string dotPath;
  std::string file;
  bool haveFile = false;
};

bool Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "plm-order: %s\n", message.c_str());
  return false;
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
    } else if (arg == "--migration") {
      options.migration = true;
    } else if (arg == "--explain") {
      options.explain = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--levels") {
      options.levels = true;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--dot" || arg.compare(0, 6, "--dot=") == 0) {
      if (options.dot) return Fail(err, "--dot given twice");
      if (arg == "--dot") {
        if (i + 1 == argc) return Fail(err, "--dot needs a file name");
        options.dotPath = argv[++i];
      } else {
        options.dotPath = arg.substr(6);
      }
      if (options.dotPath.empty()) return Fail(err, "--dot needs a file name");
      options.dot = true;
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

// How far a run got, for the message of an allocation failure.
struct Progress {
  enum class Stage { kReading, kOrdering, kWriting };
  Stage stage = Stage::kReading;
  uint32_t line = 1;  // while reading: the line being read
};

// Writes the message of an allocation failure; it allocates nothing.
void ReportOutOfMemory(std::FILE* err, const Progress& progress) {
  switch (progress.stage) {
    case Progress::Stage::kReading:
      std::fprintf(err, "plm-order: out of memory while reading line %u\n",
                   static_cast<unsigned>(progress.line));
      break;
    case Progress::Stage::kOrdering:
      std::fputs("plm-order: out of memory while ordering\n", err);
      break;
    case Progress::Stage::kWriting:
      std::fputs("plm-order: out of memory while writing\n", err);
      break;
  }
}

// Switches the library's trace channel on for the life of the object; the channel is
// process-wide, and a run in-process leaves it as it found it, however the run ends.
class TraceSwitch {
 public:
  explicit TraceSwitch(bool on) : _on(on) {
    if (_on) MORTraceControl::Enable("MORPLMREOrderingTrace", true);
  }
  ~TraceSwitch() {
    if (_on) MORTraceControl::Enable("MORPLMREOrderingTrace", false);
  }
  TraceSwitch(const TraceSwitch&) = delete;
  TraceSwitch& operator=(const TraceSwitch&) = delete;

 private:
  bool _on;
};

int Run(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err, Progress& progress) {
  std::FILE* pFile = in;
  const std::string displayName = options.file == "-" ? "<stdin>" : options.file;
  if (options.file != "-") {
    pFile = std::fopen(options.file.c_str(), "rb");
    if (pFile == nullptr) {
      Fail(err, "cannot open " + options.file + ": " + std::strerror(errno));
      return kExitUsage;
    }
  }
  Structure structure;
  std::string error;
  const ReadStatus read = options.pairs
                              ? ReadPairs(pFile, displayName, structure, error, progress.line)
                              : ReadStructure(pFile, displayName, structure, error, progress.line);
  if (pFile != in) std::fclose(pFile);
  if (read == ReadStatus::kOutOfMemory) {
    ReportOutOfMemory(err, progress);
    return kExitOutOfMemory;
  }
  if (read != ReadStatus::kOk) {
    std::fprintf(err, "%s\n", error.c_str());
    return kExitUsage;
  }

  progress.stage = Progress::Stage::kOrdering;
  OrderingOutcome outcome;
  bool ran;
  {
    TraceSwitch trace(options.trace);
    ran = RunOrdering(structure, options.migration, outcome, error);
  }
  if (!ran) {
    std::fprintf(err, "%s\n", error.c_str());
    return kExitFailed;
  }
  const int result = outcome.result;
  if (result == kOutOfMemoryResult) {
    ReportOutOfMemory(err, progress);
    return kExitOutOfMemory;
  }
  const bool nothingToOrder = result == MORPLMRE_S_FALSE;
  const bool failed = result != MORPLMRE_S_OK && !nothingToOrder;

  // Success that left out an entity to order, or placed one not asked for, gets a warning.
  const bool doubtful = result == MORPLMRE_S_OK && !OrderMatchesList(structure, outcome.order);
  // The graph and the analysis are derived only when an option or the outcome asks for them.
  const bool needAnalysis =
      options.explain || options.json || options.dot || options.levels || failed || doubtful;
  std::optional<AggregationGraph> graph;
  OrderAnalysis analysis;
  if (needAnalysis) {
    graph.emplace(structure, options.migration);
    analysis = AnalyzeOrder(structure, *graph, outcome.order);
  }
  std::vector<uint32_t> levels;
  bool levelsBroken = false;
  if (options.levels) {
    levelsBroken = !ComputeLevels(*graph, analysis, structure, outcome.order, levels, error);
  }

  progress.stage = Progress::Stage::kWriting;
  int status = failed ? kExitFailed : kExitOk;
  if (options.dot) {
    std::FILE* pDot = std::fopen(options.dotPath.c_str(), "wb");
    bool written = pDot != nullptr;
    int error = errno;
    if (written) {
      {
        // Gone before the file is closed: its destructor flushes.
        Writer dot(pDot);
        WriteDot(dot, structure, *graph, analysis, !nothingToOrder);
        written = dot.Flush();
        error = dot.Error();
      }
      if (std::fclose(pDot) != 0 && written) {
        written = false;
        error = errno;
      }
    }
    if (!written) {
      Fail(err, "cannot write " + options.dotPath + ": " + std::strerror(error));
      status = kExitUsage;
    }
  }

  {
    Writer output(out);
    const std::vector<uint32_t>* pLevels = options.levels && !levelsBroken ? &levels : nullptr;
    if (options.json) {
      WriteJson(output, structure, result, outcome.order, pLevels,
                nothingToOrder ? nullptr : &analysis);
    } else {
      WriteOrderLines(output, structure, outcome.order, pLevels);
    }
    if (!output.Flush()) {
      Fail(err, std::string("cannot write the order: ") + std::strerror(output.Error()));
      return kExitUsage;
    }
  }

  if (nothingToOrder) {
    std::fprintf(err, "plm-order: no aggregation relation: no ordering required\n");
    return status;
  }
  if (options.explain) {
    Writer explanation(err);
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
  if (failed || doubtful) Fail(err, Summary(analysis, result, failed, options.explain));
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
               Progress& progress) {
  Options options;
  if (!ParseOptions(argc, argv, options, err)) return kExitUsage;
  if (options.help) {
    progress.stage = Progress::Stage::kWriting;
    return WriteAll(out, kUsage, "the help", err) ? kExitOk : kExitUsage;
  }
  if (options.version) {
    progress.stage = Progress::Stage::kWriting;
    return WriteAll(out, std::string("plm-order ") + PLM_ORDER_VERSION + "\n", "the version", err)
               ? kExitOk
               : kExitUsage;
  }
  return Run(options, in, out, err, progress);
}

}  // namespace

int RunPlmOrder(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  Progress progress;
  int status;
  try {
    status = RunChecked(argc, argv, in, out, err, progress);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory(err, progress);
    return kExitOutOfMemory;
  } catch (const std::length_error&) {
    // A size beyond what any allocation can hold.
    ReportOutOfMemory(err, progress);
    return kExitOutOfMemory;
  }
  // Every note and message on stderr counts as output: one that could not be written fails
  // the run, though nothing is left to tell it on.
  if (std::fflush(err) != 0 || std::ferror(err)) return kExitUsage;
  return status;
}

}  // namespace plmorder
