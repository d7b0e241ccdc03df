// The stages of a run. Each stage reports what it does on the progress line; an allocation
// failure anywhere unwinds to RunPlmOrder, which tells it from the RunStage.

#include "cli/Pipeline.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "MORPLMREOrdering.h"
#include "analysis/Blockers.h"
#include "analysis/Levels.h"
#include "cli/Messages.h"
#include "cli/Outputs.h"
#include "cli/Progress.h"
#include "host/TraceNames.h"
#include "input/BlockReader.h"
#include "input/PairReader.h"
#include "input/StructureReader.h"
#include "report/Dot.h"
#include "report/Explanation.h"
#include "report/Json.h"
#include "report/OrderLines.h"
#include "report/ProblemsDot.h"
#include "report/page/ReportPage.h"
#include "util/Text.h"
#include "util/Writer.h"

namespace plmorder {

namespace {

// The result code of an allocation failure, for a library or platform that reports one as a
// result instead of throwing.
constexpr int kOutOfMemoryResult = static_cast<int>(0x8007000Eu);

// The structure file, open for reading until the read stage is done with it.
struct InputFile {
  std::FILE* pFile = nullptr;
  bool owned = false;  // opened here, not the standard input handed in
  ~InputFile() { Close(); }
  void Close() {
    if (owned && pFile != nullptr) std::fclose(pFile);
    owned = false;
  }
};

Error OpenInput(const Options& options, std::FILE* in, InputFile& input) {
  input.pFile = in;
  if (options.file != "-") {
    input.pFile = std::fopen(options.file.c_str(), "rb");
    if (input.pFile == nullptr)
      return Error(ErrorKind::kInput,
                   "cannot open " + Printable(options.file) + ": " + std::strerror(errno));
    input.owned = true;
  }
  return Error();
}

// No progress line over a trace on the same stream, nor over what a user types as input.
bool ShowProgress(const Options& options, const OutputFiles& files, std::FILE* err,
                  std::FILE* input) {
  const bool traceToStderr = options.trace && !files.traceFile.given;
  return !options.quiet && !traceToStderr && isatty(fileno(err)) == 1 && isatty(fileno(input)) != 1;
}

// The cores this process may run on.
unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Read: the whole file into a structure, checked line by line, by as many threads as asked
// (by default the cores available; one reads it on the calling thread alone).
Error ReadInput(const Options& options, InputFile& file, Progress& progress, RunStage& stage,
                Input& input) {
  input.displayName = options.file == "-" ? "<stdin>" : options.file;
  const size_t threads = std::min<size_t>(options.threads != 0 ? options.threads : AvailableCores(),
                                          BlockReading::kMostThreads);
  progress.Reading(input.displayName, fileno(file.pFile), threads);
  stage.file = input.displayName;
  Error read;
  if (threads > 1) {
    BlockReading reading;
    reading.threads = static_cast<unsigned>(threads);
    // Asked for, the threads share even a small file; by default only what is worth it.
    if (options.threads != 0) reading.minPartBytes = 1;
    read = options.pairs ? ReadPairsInBlocks(file.pFile, input.displayName, input.structure,
                                             stage.line, reading)
                         : ReadStructureInBlocks(file.pFile, input.displayName, input.structure,
                                                 stage.line, reading);
  } else {
    read = options.pairs
               ? ReadPairs(file.pFile, input.displayName, input.structure, stage.line)
               : ReadStructure(file.pFile, input.displayName, input.structure, stage.line);
  }
  file.Close();
  if (read.Failed()) return read;
  // From here on names are only asked for by index.
  FinishReading(input.structure, static_cast<unsigned>(threads));
  stage.stage = RunStage::Stage::kOrdering;
  return Error();
}

// Prepare: by default the library sees only the listed entities that stand in an aggregation
// relation, each once; the others are placed ahead of its order.
Prepared Prepare(const Options& options, Structure& structure) {
  Prepared prepared;
  if (options.strict) return prepared;
  prepared.split = SplitList(structure, structure.inputs, options.migration, nullptr);
  // Every entity listed once and related: the library's list is the list as written, kept once.
  if (prepared.split.unrelated.empty() && prepared.split.repeated.empty()) {
    std::vector<uint32_t>().swap(prepared.split.related);
    return prepared;
  }
  prepared.listAsWritten = std::move(structure.inputs);
  structure.inputs = std::move(prepared.split.related);
  prepared.allUnrelated = structure.inputs.empty() && !prepared.split.unrelated.empty();
  return prepared;
}

// The `order` lines as the file gave them: kept apart only when they differ from the list the
// library sees.
const std::vector<uint32_t>& ListAsWritten(const Prepared& prepared, const Structure& structure) {
  return prepared.listAsWritten.empty() ? structure.inputs : prepared.listAsWritten;
}

// What the order and analyse stages tell and trace as they go.
struct Reporting {
  Progress& progress;
  TraceNames* pTrace;  // null without --trace
};

// One computation with the trace switched on when asked. Once the repository is filled, the
// order stage runs, shown as `pComputing` when it is given.
Error Compute(const Structure& structure, bool migration, const Reporting& reporting,
              const char* pComputing, OrderingOutcome& outcome,
              const std::vector<uint8_t>* pLeftOut) {
  TraceSwitch trace(reporting.pTrace);
  const std::string ordering = std::to_string(structure.inputs.size()) + " entities";
  return RunOrdering(
      structure, migration, outcome,
      [&](const std::vector<MORPLMID>& ids) {
        trace.Start(ids);
        if (pComputing != nullptr) {
          reporting.progress.Stage(TimedStage::kOrder, pComputing, ordering);
        } else {
          reporting.progress.Enter(TimedStage::kOrder);
        }
      },
      pLeftOut);
}

void ShowExplaining(Progress& progress, const Structure& structure,
                    const std::vector<uint32_t>& order) {
  progress.Stage(TimedStage::kAnalyse, "explaining",
                 std::to_string(order.size()) + " of " + std::to_string(structure.inputs.size()) +
                     " entities placed");
}

// Whether cycle groups leave entities to order unplaced.
bool CyclesBlock(const OrderAnalysis& analysis) {
  for (const Unplaced& entry : analysis.unplaced)
    if (entry.group != NameTable::kNone || entry.nearestGroup != NameTable::kNone) return true;
  return false;
}

// Which parts of the analysis the outputs print: only --explain, --json and --report print the sets
// of groups behind each entity, whose exact count costs more than the rest.
GroupSetCount GroupSetsFor(const Options& options) {
  return options.explain || options.json || !options.report.empty() ? GroupSetCount::kExact
                                                                    : GroupSetCount::kSkip;
}

// The values of a --keep-file or --cut-file: one a line, '#' starting a comment.
Error ReadValueFile(const std::string& path, std::vector<std::string>& values) {
  std::FILE* pFile = std::fopen(path.c_str(), "rb");
  if (pFile == nullptr)
    return Error(ErrorKind::kInput, "cannot open " + Printable(path) + ": " + std::strerror(errno));
  std::string line;
  for (int c = 0; c != EOF;) {
    c = std::fgetc(pFile);
    if (c != '\n' && c != EOF) {
      line.push_back(static_cast<char>(c));
      continue;
    }
    line.erase(std::min(line.find('#'), line.size()));
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos)
      values.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
    line.clear();
  }
  const bool failed = std::ferror(pFile) != 0;
  std::fclose(pFile);
  if (failed) return Error(ErrorKind::kInput, "cannot read " + Printable(path));
  return Error();
}

// The steering of --keep and --cut-first, the files of values read; empty when none is given.
// A value that names no relation of the file stops the run.
Error Steering(const Options& options, const Structure& structure, std::vector<Steer>& steer) {
  std::vector<std::string> keep = options.keep, cutFirst = options.cutFirst;
  for (const auto& [pFiles, pValues] : {std::make_pair(&options.keepFiles, &keep),
                                        std::make_pair(&options.cutFirstFiles, &cutFirst)}) {
    for (const std::string& path : *pFiles) {
      Error read = ReadValueFile(path, *pValues);
      if (read.Failed()) return read;
    }
  }
  if (keep.empty() && cutFirst.empty()) return Error();
  std::string message;
  if (!SteerLines(structure, keep, cutFirst, steer, message))
    return Error(ErrorKind::kUsage, message);
  return Error();
}

// --break-cycles: when cycle groups leave entities to order unplaced, orders again on a fresh
// component without the relations that BreakCycles sets aside.
Error OrderAgain(const Options& options, Structure& structure, Prepared& prepared,
                 const Reporting& reporting, Ordered& ordered) {
  ShowExplaining(reporting.progress, structure, ordered.outcome.order);
  ordered.graph.emplace(structure, options.migration);
  ordered.first =
      AnalyzeOrder(structure, *ordered.graph, ordered.outcome.order, GroupSetsFor(options));
  if (ordered.first->groups.empty() || !CyclesBlock(*ordered.first)) return Error();
  const std::vector<Steer>* pSteer = prepared.steer.empty() ? nullptr : &prepared.steer;
  if (pSteer != nullptr)
    ordered.broken.kept = FindKeptCycle(structure, *ordered.first, options.migration, *pSteer);
  ordered.broken.pBefore = &*ordered.first;
  // Kept relations that close a cycle: nothing can be set aside that keeps them all.
  if (!ordered.broken.kept.cycle.empty()) return Error();
  ordered.leftOut =
      BreakCycles(structure, *ordered.graph, *ordered.first, options.migration, pSteer);
  ordered.broken.setAside =
      SetAsideRelations(structure, *ordered.first, ordered.leftOut, options.migration);
  // An entity whose only relations are set aside has none left: it goes first with the other
  // unrelated ones.
  if (!options.strict) {
    if (prepared.listAsWritten.empty()) prepared.listAsWritten = std::move(structure.inputs);
    prepared.split =
        SplitList(structure, prepared.listAsWritten, options.migration, &ordered.leftOut);
    structure.inputs = std::move(prepared.split.related);
  }
  reporting.progress.Stage(TimedStage::kFill, "ordering again",
                           std::to_string(ordered.broken.setAside.size()) + " relations set aside");
  OrderingOutcome again;
  Error ran = Compute(structure, options.migration, reporting, nullptr, again, &ordered.leftOut);
  if (ran.Failed()) return ran;
  if (again.result == kOutOfMemoryResult) return OutOfMemory();
  ordered.outcome = std::move(again);
  ordered.reordered = true;
  return Error();
}

// Order: one computation, and with --break-cycles a second one when cycles block.
Error Order(const Options& options, Structure& structure, Prepared& prepared,
            const Reporting& reporting, Ordered& ordered) {
  if (prepared.allUnrelated) {
    // No listed entity needs another before it: the list is the order, and there is nothing
    // for the library to order.
    ordered.outcome.result = MORPLMRE_S_FALSE;
  } else {
    reporting.progress.Stage(TimedStage::kFill, "building",
                             std::to_string(structure.entityCount) + " entities, " +
                                 std::to_string(structure.relations.size()) + " relations");
    Error ran =
        Compute(structure, options.migration, reporting, "ordering", ordered.outcome, nullptr);
    if (ran.Failed()) return ran;
  }
  ordered.firstResult = ordered.outcome.result;
  if (ordered.firstResult == kOutOfMemoryResult) return OutOfMemory();
  ordered.nothingToOrder = ordered.firstResult == MORPLMRE_S_FALSE;
  ordered.failed = ordered.firstResult != MORPLMRE_S_OK && !ordered.nothingToOrder;
  // (Only a failed run orders again, so this holds for the order that is printed too.)
  ordered.doubtful =
      ordered.firstResult == MORPLMRE_S_OK && !OrderMatchesList(structure, ordered.outcome.order);
  if (!options.breakCycles || !ordered.failed) return Error();
  return OrderAgain(options, structure, prepared, reporting, ordered);
}

// The options whose output needs the graph and the analysis; the generations need only the
// graph and the counts, and a plain failed or doubtful run only the counts of its summary line.
bool NeedsAnalysis(const Options& options) {
  return options.explain || options.json || !options.dot.empty() || !options.problems.empty() ||
         !options.report.empty();
}

// Analyse: the graph and the analysis of the order that is printed, as the options ask.
Analysed Analyse(const Options& options, const Structure& structure, const Prepared& prepared,
                 Ordered& ordered, Progress& progress) {
  progress.Enter(TimedStage::kAnalyse);
  Analysed analysed;
  const bool needed = NeedsAnalysis(options);
  const std::vector<uint32_t>& order = ordered.outcome.order;
  if (ordered.reordered) {
    ShowExplaining(progress, structure, order);
    analysed.graph.emplace(structure, options.migration, &ordered.leftOut);
    analysed.analysis = needed
                            ? AnalyzeOrder(structure, *analysed.graph, order, GroupSetsFor(options))
                            : CountOrder(structure, order);
  } else if (ordered.first) {
    // Not ordered again (kept relations close a cycle): the first analysis is the one printed,
    // and nothing else may point to it.
    analysed.graph = std::move(ordered.graph);
    analysed.analysis = std::move(*ordered.first);
    ordered.first.reset();
    ordered.broken.pBefore = nullptr;
  } else if (needed) {
    ShowExplaining(progress, structure, order);
    analysed.graph.emplace(structure, options.migration);
    analysed.analysis = AnalyzeOrder(structure, *analysed.graph, order, GroupSetsFor(options));
  } else if (ordered.failed || ordered.doubtful || options.levels) {
    if (options.levels) analysed.graph.emplace(structure, options.migration);
    analysed.analysis = CountOrder(structure, order);
  }
  if (!options.strict && (needed || ordered.failed || ordered.doubtful || options.levels))
    PlaceUnrelatedFirst(analysed.analysis, prepared.split, ListAsWritten(prepared, structure));
  if (!options.strict) analysed.order = prepared.split.unrelated;
  analysed.order.insert(analysed.order.end(), order.begin(), order.end());
  // The report page shows every generation too.
  if (options.levels || !options.report.empty())
    analysed.levelsError = ComputeLevels(*analysed.graph, analysed.analysis, structure,
                                         analysed.order, analysed.levels);
  return analysed;
}

// What emit reads: every stage's result.
struct Results {
  const Options& options;
  const Input& input;
  const Prepared& prepared;
  const Ordered& ordered;
  const Analysed& analysed;
};

// The report page: the JSON of --json with the generations and, per cycle group, its arcs and
// what --break-cycles sets aside in it (as --explain names them).
Error WriteReport(const Results& r, OutputFiles& files) {
  const Options& options = r.options;
  const Structure& structure = r.input.structure;
  const Analysed& a = r.analysed;
  const Ordered& o = r.ordered;
  std::vector<GroupDrawing> drawings;
  if (!o.nothingToOrder) {
    const OrderAnalysis& withGroups = o.reordered ? *o.broken.pBefore : a.analysis;
    const std::vector<Steer>* pSteer = r.prepared.steer.empty() ? nullptr : &r.prepared.steer;
    const std::vector<SetAsideRelation> cuts =
        o.reordered || withGroups.groups.empty()
            ? o.broken.setAside
            : SetAsideRelations(
                  structure, withGroups,
                  BreakCycles(structure, *a.graph, withGroups, options.migration, pSteer),
                  options.migration);
    drawings = DrawGroups(structure, withGroups, cuts, options.migration);
  }
  const bool failed =
      o.failed || !o.broken.kept.cycle.empty() || (options.levels && a.levelsError.Failed());
  const ReportRun run{r.input.displayName, options.arguments, failed ? 1 : 0, PLM_ORDER_VERSION};
  int error = 0;
  const bool written = WriteReportPage(
      files.report.pFile, run,
      [&](std::FILE* stream) {
        Writer json(stream);
        WriteJson(json, structure, o.outcome.result, a.order,
                  a.levelsError.Failed() ? nullptr : &a.levels,
                  o.nothingToOrder ? nullptr : &a.analysis,
                  options.strict ? nullptr : &r.prepared.split.unrelated,
                  o.reordered || !o.broken.kept.cycle.empty() ? &o.broken : nullptr, options.pairs,
                  o.nothingToOrder ? nullptr : &drawings);
        return json.Flush();
      },
      error);
  return files.Finish(files.report, written, error);
}

// Every file is written before the order: an output error leaves nothing on stdout.
Error WriteFiles(const Results& r, OutputFiles& files, const TraceNames* pTrace, std::FILE* err) {
  const Structure& structure = r.input.structure;
  const Analysed& a = r.analysed;
  Error written;
  if (files.dot.given)
    Keep(written,
         files.WriteDot(files.dot,
                        [&](Writer& dot) {
                          WriteDot(dot, structure, *a.graph, a.analysis, !r.ordered.nothingToOrder);
                        }),
         err);
  if (files.problems.given)
    Keep(written,
         files.WriteDot(files.problems,
                        [&](Writer& dot) {
                          WriteProblemsDot(dot, structure, *a.graph, a.analysis,
                                           FindBlockers(*a.graph, a.analysis, kProblemWaitersShown),
                                           r.options.problemGroups, r.options.pairs);
                        }),
         err);
  if (files.report.given) Keep(written, WriteReport(r, files), err);
  if (files.traceFile.given)
    Keep(written, files.Finish(files.traceFile, !pTrace->Failed(), pTrace->Error()), err);
  if (!files.traceFile.given && pTrace != nullptr && pTrace->Failed())
    PutError(err, Error(ErrorKind::kOutput, "cannot write the trace to stderr"));
  return written;
}

// The order on stdout, as lines or as JSON.
Error WriteOrder(const Options& options, const Results& r, std::FILE* out) {
  const Analysed& a = r.analysed;
  const Ordered& o = r.ordered;
  Writer output(out);
  const std::vector<uint32_t>* pLevels =
      options.levels && !a.levelsError.Failed() ? &a.levels : nullptr;
  if (options.json) {
    WriteJson(output, r.input.structure, o.outcome.result, a.order, pLevels,
              o.nothingToOrder ? nullptr : &a.analysis,
              options.strict ? nullptr : &r.prepared.split.unrelated,
              o.reordered || !o.broken.kept.cycle.empty() ? &o.broken : nullptr, options.pairs);
  } else {
    WriteOrderLines(output, r.input.structure, a.order, pLevels);
  }
  if (output.Flush()) return Error();
  return Error(ErrorKind::kOutput,
               std::string("cannot write the order: ") + std::strerror(output.Error()));
}

// The notes on how the list was split.
void WriteNotes(const Options& options, const Prepared& prepared, std::FILE* err) {
  if (options.quiet || options.strict) return;
  const ListSplit& split = prepared.split;
  // A name of a pair list is in no relation when it is paired with nothing but itself.
  if (prepared.allUnrelated) {
    PutNote(err, options.pairs
                     ? "no name is in a pair with another name: the order is the list"
                     : "no listed entity is in an aggregation relation: the order is the list");
  } else if (!split.unrelated.empty()) {
    PutNote(err, Plural(split.unrelated.size(), "listed entity is", "listed entities are") +
                     (options.pairs ? " in no pair with another name: placed first"
                                    : " in no aggregation relation: placed first"));
  }
  if (!split.repeated.empty())
    PutNote(err, Plural(split.repeated.size(), "entity is", "entities are") +
                     " listed more than once: each is ordered once");
}

// The error a run with an order ends with: the levels that could not be given, then the
// summary of a failed ordering; a doubtful one gets a warning.
Error Ending(const Options& options, const Results& r, std::FILE* err) {
  const Ordered& o = r.ordered;
  const OrderAnalysis& a = r.analysed.analysis;
  Error ending;
  if (options.levels && r.analysed.levelsError.Failed())
    ending =
        Error(ErrorKind::kOrdering, "cannot give generations: " + r.analysed.levelsError.Message());
  const int result = o.outcome.result;
  const SummaryHints hints{options.explain, options.breakCycles, options.pairs};
  if (!o.broken.kept.cycle.empty()) {
    Keep(ending, Error(ErrorKind::kOrdering, KeptCycleMessage(r.input.structure, o.broken.kept)),
         err);
  } else if (o.reordered) {
    Keep(ending,
         Error(ErrorKind::kOrdering, BrokenSummary(a, o.firstResult, result, o.broken, hints)),
         err);
  } else if (o.failed) {
    Keep(ending, Error(ErrorKind::kOrdering, Summary(a, result, true, hints)), err);
  } else if (o.doubtful) {
    PutWarning(err, "", 0, Summary(a, result, false, hints));
  }
  return ending;
}

// --explain. The cycle groups are told once: with --break-cycles, those that were broken,
// with the relations set aside; else with those whose setting aside would break them. A failed
// write to stderr is found by the check at the end of the run.
void WriteExplanationOf(const Options& options, const Results& r, const UnorderedTypes& unordered,
                        std::FILE* err) {
  const Structure& structure = r.input.structure;
  const OrderAnalysis& analysis = r.analysed.analysis;
  const Ordered& o = r.ordered;
  const std::vector<Steer>* pSteer = r.prepared.steer.empty() ? nullptr : &r.prepared.steer;
  const std::vector<SetAsideRelation> cuts =
      o.reordered ? o.broken.setAside
                  : SetAsideRelations(structure, analysis,
                                      BreakCycles(structure, *r.analysed.graph, analysis,
                                                  options.migration, pSteer),
                                      options.migration);
  Explained what{analysis, o.reordered ? *o.broken.pBefore : analysis, cuts, options.explainAll};
  what.pUnordered = &unordered;
  what.pUnrelated = options.strict ? nullptr : &r.prepared.split.unrelated;
  what.pairs = options.pairs;
  Writer explanation(err);
  WriteExplanation(explanation, structure, what);
}

// Emit: the warnings, the files, the order, the notes, the explanation and the summary.
Error Emit(const Options& options, const Results& r, OutputFiles& files, const TraceNames* pTrace,
           std::FILE* out, std::FILE* err) {
  const Structure& structure = r.input.structure;
  if (!options.migration && !options.quiet)
    WriteRepeatedIdWarnings(err, structure, r.input.displayName);
  const UnorderedTypes unordered = FindUnorderedTypes(structure);
  if (!options.pairs) {
    Writer warnings(err);
    WriteUnorderedTypeWarnings(warnings, structure, unordered, r.input.displayName);
  }
  Error error = WriteFiles(r, files, pTrace, err);
  if (error.Failed()) return error;
  if (!files.StdoutTaken()) {
    error = WriteOrder(options, r, out);
    if (error.Failed()) return error;
  }
  WriteNotes(options, r.prepared, err);
  if (r.ordered.nothingToOrder) {
    if (options.explain && !options.strict) {
      Writer explanation(err);
      WriteUnorderedEntities(explanation, structure, unordered, r.prepared.split.unrelated);
    }
    if (!options.quiet && !r.prepared.allUnrelated)
      PutMessage(err, "", 0, "no aggregation relation: no ordering required");
    return Error();
  }
  if (r.ordered.reordered) WriteSetAside(err, structure, r.ordered.broken, options.pairs);
  if (options.explain) WriteExplanationOf(options, r, unordered, err);
  return Ending(options, r, err);
}

}  // namespace

Error Run(const Options& options, OutputFiles& files, std::FILE* in, std::FILE* out, std::FILE* err,
          RunStage& stage) {
  // Every path is checked before any is opened: opening a FIFO waits for its other end.
  const FileIdentity inputIdentity = options.file == "-" ? IdentityOfDescriptor(fileno(in), true)
                                                         : IdentityOfPath(options.file, true);
  // A picture or the report page on standard output takes the place of the order there.
  if (files.StdoutTaken() && options.json)
    return Error(ErrorKind::kUsage, std::string(files.dot.toStdout        ? "--dot"
                                                : files.problems.toStdout ? "--dot-problems"
                                                                          : "--report") +
                                        " and --json both write to standard output");
  Error error = files.Check(inputIdentity, out, err);
  if (error.Failed()) return error;
  InputFile file;
  error = OpenInput(options, in, file);
  if (error.Failed()) return error;
  error = files.Open();
  if (error.Failed()) return error;
  Progress progress(err, ShowProgress(options, files, err, file.pFile), stage.times);
  Input input;
  error = ReadInput(options, file, progress, stage, input);
  if (error.Failed()) return error;
  progress.Enter(TimedStage::kPrepare);
  Structure& structure = input.structure;
  Prepared prepared = Prepare(options, structure);
  error = Steering(options, structure, prepared.steer);
  if (error.Failed()) return error;
  std::optional<TraceNames> trace;
  if (options.trace) trace.emplace(structure, files.traceFile.given ? files.traceFile.pFile : err);
  const Reporting reporting{progress, trace ? &*trace : nullptr};
  Ordered ordered;
  error = Order(options, structure, prepared, reporting, ordered);
  if (error.Failed()) return error;
  const Analysed analysed = Analyse(options, structure, prepared, ordered, progress);
  progress.Stop();
  progress.Enter(TimedStage::kWrite);
  stage.stage = RunStage::Stage::kWriting;
  return Emit(options, Results{options, input, prepared, ordered, analysed}, files,
              reporting.pTrace, out, err);
}

Error OutOfMemory() { return Error(ErrorKind::kOutOfMemory, std::string()); }

void ReportOutOfMemory(std::FILE* err, const RunStage& stage) {
  switch (stage.stage) {
    case RunStage::Stage::kReading:
      PutMessage(err, stage.file, stage.line, "out of memory while reading");
      break;
    case RunStage::Stage::kOrdering:
      PutMessage(err, "", 0, "out of memory while ordering");
      break;
    case RunStage::Stage::kWriting:
      PutMessage(err, "", 0, "out of memory while writing");
      break;
  }
}

}  // namespace plmorder
