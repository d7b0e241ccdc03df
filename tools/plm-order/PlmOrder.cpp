// The whole of plm-order as one call: parses the options, reads the structure, runs the
// ordering and writes every output. The executable is a thin main() around it; tests and fuzz
// targets call it in-process.
//
// Exit status: 0 when the library succeeds or finds nothing to order, 1 when the ordering
// fails, 2 for a bad file, a missing or unreadable file, a bad option or an output error.

#include "PlmOrder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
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
// Besides a failed ordering, this status covers a RunOrdering that returned false, generations
// that could not be given and memory running out. The order found so far may still have been
// printed.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Kept by hand beside ParseOptions, so a new option needs an entry in both. The parser also takes
// -h, --dot=FILE and a bare "--" that ends the options.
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
    "Options:\n"
    "  --migration   run the migration computation: each rel line passes its own ends\n"
    "  --explain     tell on stderr why each entity to order was not placed\n"
    "  --json        print one JSON object (result, order, reasons) instead of lines\n"
    "  --break-cycles  when cycles block entities, set aside a few relations inside each\n"
    "                cycle group, name them on stderr and order again without them\n"
    "  --dot FILE    write the aggregation graph with the order in DOT to FILE\n"
    "  --levels      print each entity's generation after it (tab-separated)\n"
    "  --trace       switch the library's trace channel on (to stderr)\n"
    "  --help        print this help\n"
    "  --version     print the version\n"
    "\n"
    "Exit status: 0 ordered (or nothing to order), 1 ordering failed, 2 bad file or usage.\n";

// Filled by ParseOptions and only read afterwards. The flags are independent of each other;
// combinations are sorted out in Run.
struct Options {
  bool migration = false;
  bool explain = false;
  bool json = false;
  bool breakCycles = false;
  bool levels = false;
  bool trace = false;
  bool help = false;
  bool version = false;
  // Set only together with a non-empty dotPath; it is also how a second --dot is noticed.
  bool dot = false;
  std::string dotPath;
  std::string file;
  // Needed beside `file` because an empty argument counts as a file name, so an empty `file` does
  // not mean that none was given.
  bool haveFile = false;
};

// The result is false in each case, so that ParseOptions can report and give up in one statement.
// Run ignores it and picks the exit status itself. Errors from RunOrdering already begin with
// "plm-order: ", which is why Run prints them directly instead of through here.
bool Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "plm-order: %s\n", message.c_str());
  return false;
}

// Goes through the arguments once, left to right, and stops at the first bad one, leaving
// `options` partly filled. Repeating a plain flag changes nothing, while a second file or a second
// --dot is refused. An unknown option fails even when --help came before it.
bool ParseOptions(int argc, char** argv, Options& options, std::FILE* err) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // This test comes first so that everything after "--" is a file name, even "--json", and so
    // that "-" stands for standard input instead of being an unknown option.
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      if (options.haveFile) return Fail(err, "more than one structure file given (see --help)");
      options.file = arg;
      options.haveFile = true;
    } else if (arg == "--") {
      optionsEnd = true;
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
    } else if (arg == "--dot" || arg.compare(0, 6, "--dot=") == 0) {
      // An argument shorter than "--dot=" compares unequal, so plain "--dot" needs its own test.
      // For "--dot=a.dot" the path is what follows the six characters, "a.dot".
      if (options.dot) return Fail(err, "--dot given twice");
      if (arg == "--dot") {
        if (i + 1 == argc) return Fail(err, "--dot needs a file name");
        // Advancing `i` consumes the path, so the loop does not take it for the structure file.
        // Whatever it looks like, it is a path: "-" names a file here, not standard output.
        options.dotPath = argv[++i];
      } else {
        options.dotPath = arg.substr(6);
      }
      // Catches both "--dot=" with nothing behind it and an empty argument after "--dot".
      if (options.dotPath.empty()) return Fail(err, "--dot needs a file name");
      options.dot = true;
    } else {
      return Fail(err, "unknown option " + arg + " (see --help)");
    }
  }
  // Checked only after the loop, since --help or --version may come anywhere and neither needs a
  // file.
  if (!options.help && !options.version && !options.haveFile)
    return Fail(err, "no structure file given (see --help)");
  return true;
}

// The cast prints a negative code as its bit pattern: -1 becomes 0xFFFFFFFF. That is ten
// characters and the terminator, which fit the buffer.
std::string Hex(int result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Zero takes the plural form. Callers may put a verb in the phrase, as in "entity is" and
// "entities are", to keep the sentence in agreement.
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The one-line summary of a failed or doubtful ordering.
std::string Summary(const OrderAnalysis& a, int result, bool failed, bool explain) {
  // When `failed` is false the caller has found the run doubtful: the code says success but the
  // order differs from the list. With result 1 and 3 of 5 entities placed, a failed run reads
  // "ordering failed (result 0x00000001): 3 of 5 entities to order placed (--explain tells why)".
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
  // The hint is given only when an entity is missing, unasked for or repeated, the cases --explain
  // has lines for, and not when those lines were just printed.
  if (!explain && (a.placed < a.listed || !a.unlisted.empty() || !a.repeated.empty()))
    text += " (--explain tells why)";
  return text;
}

// The summary of a run that ordered again with relations set aside.
std::string BrokenSummary(const OrderAnalysis& a, int firstResult, int result,
                          const BrokenCycles& broken, bool explain) {
  // Two runs meet here: `a` holds the counts of the second, while the number of cycle groups comes
  // from the first through pBefore, which must therefore be set.
  std::string text = "ordering failed (result " + Hex(firstResult) + "); with " +
                     Plural(broken.setAside.size(), "relation", "relations") +
                     " set aside to break " +
                     Plural(broken.pBefore->groups.size(), "cycle group", "cycle groups") +
                     ", ordered again (result " + Hex(result) + "): " + std::to_string(a.placed) +
                     " of " + Plural(a.listed, "entity", "entities") + " to order placed";
  if (!explain && a.placed < a.listed) text += " (--explain tells why)";
  return text;
}

// A warning for each aggregation rel line that repeats a relation ID with other ends than its
// first line's: the default computation links the first line's ends for it.
void WarnRepeatedIds(const Structure& structure, const std::string& displayName, std::FILE* err) {
  // Buffered until the function returns; its destructor then flushes, so the warnings precede
  // whatever Run writes to `err` later.
  Writer warnings(err);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    const RelationLine& line = structure.relations[i];
    const uint32_t first = structure.firstRelationLine[line.relation];
    if (first == i || !structure.types[structure.relationType[i]].aggregation) continue;
    const RelationLine& firstLine = structure.relations[first];
    // A repeat with the same ends gives the same link in either computation, so there is nothing
    // to warn about.
    if (line.aggregating == firstLine.aggregating && line.aggregated == firstLine.aggregated)
      continue;
    warnings.Put("plm-order: warning: " + displayName + ":" +
                 std::to_string(structure.relationFileLine[i]) + ": relation \"");
    warnings.Put(structure.names.Name(line.relation));
    warnings.Put("\" repeats line " + std::to_string(structure.relationFileLine[first]) +
                 " with other ends (");
    warnings.Put(structure.names.Name(line.aggregating));
    warnings.Put(" -> ");
    warnings.Put(structure.names.Name(line.aggregated));
    warnings.Put(" here, ");
    warnings.Put(structure.names.Name(firstLine.aggregating));
    warnings.Put(" -> ");
    warnings.Put(structure.names.Name(firstLine.aggregated));
    warnings.Put(
        " there); the default run uses the first line's ends, --migration each "
        "line's\n");
  }
}

// True when the order holds exactly the entities to order, each once.
bool OrderMatchesList(const Structure& structure, const std::vector<uint32_t>& order) {
  // Per name: 0 is not listed, 1 is listed and not yet met in the order, 2 is met.
  std::vector<uint8_t> mark(structure.names.Size(), 0);
  size_t listed = 0;
  for (uint32_t entity : structure.inputs) {
    // An entity listed twice can't be matched by an order that holds it once, so such a list
    // counts as a mismatch, and a successful run then gets the warning that mentions the
    // repetition.
    if (mark[entity] != 0) return false;
    mark[entity] = 1;
    ++listed;
  }
  // With equal sizes, an order without strangers or repeats can't be missing anything. For the
  // list a, b and the order a, a the sizes agree, but the second a finds mark 2 and fails.
  if (order.size() != listed) return false;
  for (uint32_t entity : order) {
    if (mark[entity] != 1) return false;
    mark[entity] = 2;
  }
  return true;
}

// Reads the structure, runs the ordering, analyses it as far as needed and perhaps orders again
// with cycles broken. Then come the DOT file, the order on `out` and last the messages on `err`.
// After a second run `outcome`, `graph` and `analysis` describe that run, while `firstResult`,
// `failed` and `nothingToOrder` keep describing the first.
int Run(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err) {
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
  const bool read = ReadStructure(pFile, displayName, structure, error);
  // `in` belongs to the caller, so only a file opened here is closed, and before the error check
  // so that both paths close it.
  if (pFile != in) std::fclose(pFile);
  if (!read) {
    std::fprintf(err, "%s\n", error.c_str());
    return kExitUsage;
  }

  // With --migration each line passes its own ends, so a repeated ID with other ends causes no
  // surprise there.
  if (!options.migration) WarnRepeatedIds(structure, displayName, err);

  if (options.trace) MORTraceControl::Enable("MORPLMREOrderingTrace", true);
  OrderingOutcome outcome;
  const bool ran = RunOrdering(structure, options.migration, outcome, error);
  // The trace channel is process-wide; a run in-process leaves it as it found it.
  if (options.trace) MORTraceControl::Enable("MORPLMREOrderingTrace", false);
  if (!ran) {
    std::fprintf(err, "%s\n", error.c_str());
    return kExitFailed;
  }
  const int firstResult = outcome.result;
  const bool nothingToOrder = firstResult == MORPLMRE_S_FALSE;
  const bool failed = firstResult != MORPLMRE_S_OK && !nothingToOrder;

  // The graph and the analysis are derived only when an option or the outcome asks for them;
  // a plain failed run needs only the counts of its summary line.
  const bool needAnalysis = options.explain || options.json || options.dot || options.levels;
  // Empty unless the condition below builds it. Each later use stands under an option that makes
  // needAnalysis true, or under --break-cycles with a failed run; a new use must keep to that.
  std::optional<AggregationGraph> graph;
  // Stays empty after a plain run that needs no summary, since nothing reads it then.
  OrderAnalysis analysis;
  if (needAnalysis || (options.breakCycles && failed)) {
    graph.emplace(structure, options.migration);
    analysis = AnalyzeOrder(structure, *graph, outcome.order);
  } else if (failed ||
             (firstResult == MORPLMRE_S_OK && !OrderMatchesList(structure, outcome.order))) {
    analysis = CountOrder(structure, outcome.order);
  }

  // --break-cycles: when cycle groups leave entities to order unplaced, order again on a fresh
  // component without the relations that BreakCycles sets aside.
  OrderAnalysis before;
  BrokenCycles broken;
  bool cyclesBroken = false;
  if (options.breakCycles && failed && !analysis.groups.empty()) {
    // Finding cycle groups is not enough for a second run: some unplaced entity must belong to a
    // group or have a positive behindCount. Otherwise setting relations aside would not help, and
    // the first result stands.
    bool blocks = false;
    for (const Unplaced& entry : analysis.unplaced)
      blocks = blocks || entry.group != NameTable::kNone || entry.behindCount > 0;
    if (blocks) {
      // One flag per entry of structure.relations. `analysis` must still be that of the first run
      // here, as its groups are what gets broken.
      const std::vector<uint8_t> leftOut =
          BreakCycles(structure, *graph, analysis, options.migration);
      for (size_t i = 0; i < leftOut.size(); ++i) {
        if (!leftOut[i]) continue;
        // Takes the ends the computation really linked. If r1 first links a to b and a later line
        // reuses r1 for a and c, setting aside the later line records a and b by default, but a
        // and c with --migration.
        const RelationLine& line =
            options.migration
                ? structure.relations[i]
                : structure.relations[structure.firstRelationLine[structure.relations[i].relation]];
        broken.setAside.push_back(SetAsideRelation{static_cast<uint32_t>(i), line.aggregating,
                                                   line.aggregated,
                                                   analysis.groupOf[line.aggregating]});
      }
      // Kept apart from `outcome`, which is replaced only once the second run has gone through. If
      // it does not, the program ends without printing an order.
      OrderingOutcome again;
      if (!RunOrdering(structure, options.migration, again, error, &leftOut)) {
        std::fprintf(err, "%s\n", error.c_str());
        return kExitFailed;
      }
      // The first analysis has to be moved out before `analysis` is assigned again below. `before`
      // is declared outside this block because `broken` points to it and the JSON output and the
      // explanation still read it.
      before = std::move(analysis);
      broken.pBefore = &before;
      outcome = std::move(again);
      // Rebuilt without the relations set aside, so that generations, DOT graph and reasons agree
      // with the second order.
      graph.emplace(structure, options.migration, &leftOut);
      analysis = needAnalysis ? AnalyzeOrder(structure, *graph, outcome.order)
                              : CountOrder(structure, outcome.order);
      cyclesBroken = true;
    }
  }
  const int result = outcome.result;
  // Success that left out an entity to order, or placed one not asked for, gets a warning.
  const bool doubtful =
      !cyclesBroken && result == MORPLMRE_S_OK && !OrderMatchesList(structure, outcome.order);
  std::vector<uint32_t> levels;
  bool levelsBroken = false;
  if (options.levels) {
    // On failure the order is still printed, only without generations. `error` must stay untouched
    // until it is reported near the end.
    levelsBroken = !ComputeLevels(*graph, analysis, structure, outcome.order, levels, error);
  }

  // The structure has cycles even when the second run placed everything.
  int status = failed ? kExitFailed : kExitOk;
  // A DOT file that can't be written changes the exit status but does not stop the run: the order
  // is still printed.
  if (options.dot) {
    std::FILE* pDot = std::fopen(options.dotPath.c_str(), "wb");
    bool written = pDot != nullptr;
    if (written) {
      Writer dot(pDot);
      WriteDot(dot, structure, *graph, analysis, !nothingToOrder);
      written = dot.Flush();
      // fclose stands left of the && so that the file is closed even after a failed write. Its own
      // result counts too, since data may reach the disk only on closing.
      written = std::fclose(pDot) == 0 && written;
    }
    if (!written) {
      Fail(err, "cannot write " + options.dotPath + ": " + std::strerror(errno));
      status = kExitUsage;
    }
  }

  {
    // The block ends the writer's life before the messages begin, so the order is written out
    // ahead of them.
    Writer output(out);
    const std::vector<uint32_t>* pLevels = options.levels && !levelsBroken ? &levels : nullptr;
    if (options.json) {
      WriteJson(output, structure, result, outcome.order, pLevels,
                nothingToOrder ? nullptr : &analysis, cyclesBroken ? &broken : nullptr);
    } else {
      WriteOrderLines(output, structure, outcome.order, pLevels);
    }
    if (!output.Flush()) {
      Fail(err, std::string("cannot write the order: ") + std::strerror(errno));
      return kExitUsage;
    }
  }

  if (nothingToOrder) {
    std::fprintf(err, "plm-order: no aggregation relation: no ordering required\n");
    // Not simply kExitOk, because a failed --dot write may have set the status to 2.
    return status;
  }
  if (cyclesBroken) {
    // Scoped like the writers around it, so that these notes are flushed before the explanation
    // starts. Groups are indexed from 0 and printed from 1.
    Writer notes(err);
    for (const SetAsideRelation& r : broken.setAside) {
      notes.Put("plm-order: set aside relation ");
      notes.Put(structure.names.Name(structure.relations[r.line].relation));
      notes.Put(" on line " + std::to_string(structure.relationFileLine[r.line]) + ": ");
      notes.Put(structure.names.Name(r.aggregating));
      notes.Put(" aggregates ");
      notes.Put(structure.names.Name(r.aggregated));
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
    // These reasons belong to the last run: after --break-cycles they cover only what the second
    // run still left out, although the groups above are those of the first.
    for (const Unplaced& entry : analysis.unplaced) {
      explanation.Put(structure.names.Name(entry.entity));
      explanation.Put(": not placed: ");
      explanation.Put(ExplainUnplaced(entry, analysis, structure));
      explanation.Put('\n');
    }
    for (uint32_t entity : analysis.unlisted) {
      explanation.Put(structure.names.Name(entity));
      explanation.Put(": ");
      explanation.Put(ExplainUnlisted(entity, analysis, *graph, structure));
      explanation.Put('\n');
    }
    for (uint32_t entity : analysis.repeated) {
      explanation.Put(structure.names.Name(entity));
      explanation.Put(": listed " + std::to_string(analysis.timesListed[entity]) +
                      " times to order; it is placed at most once");
      explanation.Put('\n');
    }
  }
  if (levelsBroken) {
    Fail(err, "cannot give generations: " + error);
    status = kExitFailed;
  }
  // Comes last so that the summary closes the messages, and it is given even when the second run
  // placed everything.
  if (cyclesBroken) {
    Fail(err, BrokenSummary(analysis, firstResult, result, broken, options.explain));
  } else if (failed || doubtful) {
    Fail(err, Summary(analysis, result, failed, options.explain));
  }
  return status;
}

}  // namespace

// The arguments are parsed to the end before --help or --version is acted on, and --help wins when
// both are given. Neither reads `in`.
int RunPlmOrder(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  Options options;
  if (!ParseOptions(argc, argv, options, err)) return kExitUsage;
  if (options.help) {
    std::fputs(kUsage, out);
    return kExitOk;
  }
  if (options.version) {
    std::fprintf(out, "plm-order %s\n", PLM_ORDER_VERSION);
    return kExitOk;
  }
  // Only running out of memory is turned into an exit status here; other exceptions pass on to the
  // caller.
  try {
    return Run(options, in, out, err);
  } catch (const std::bad_alloc&) {
    Fail(err, "out of memory");
    return kExitFailed;
  }
}

}  // namespace plmorder
