// The run of plm-order as a pipeline of stages, each a function taking and returning plain
// data: read the file, prepare the list (split, dedupe), order (again without some relations
// with --break-cycles), analyse, emit. RunPlmOrder calls Run once the options are parsed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "analysis/CycleBreaking.h"
#include "analysis/OrderAnalysis.h"
#include "cli/Options.h"
#include "cli/Outputs.h"
#include "cli/Prepare.h"
#include "cli/Progress.h"
#include "host/OrderingHost.h"
#include "input/Structure.h"
#include "util/Error.h"

namespace plmorder {

// How far a run got, for the message of an allocation failure, which unwinds the stages; and,
// with --times, how long each stage took.
struct RunStage {
  enum class Stage { kReading, kOrdering, kWriting };
  Stage stage = Stage::kReading;
  std::string file;   // the file being read, as messages name it
  uint32_t line = 1;  // while reading: the line being read
  StageTimes times;   // started by --times
};

// The read stage's result.
struct Input {
  std::string displayName;  // the file as messages name it, "<stdin>" for standard input
  Structure structure;
};

// The prepare stage's result. structure.inputs then holds what the library is to order.
struct Prepared {
  ListSplit split;  // empty with --strict
  // The `order` lines as the file gave them; empty when they are the library's list, inputs.
  std::vector<uint32_t> listAsWritten;
  bool allUnrelated = false;  // no listed entity is in an aggregation relation
  std::vector<Steer> steer;   // per rel line, as --keep and --cut-first ask; or empty
};

// The order stage's result. It stays where it was filled: `broken` points into `first`.
struct Ordered {
  Ordered() = default;
  Ordered(const Ordered&) = delete;
  Ordered& operator=(const Ordered&) = delete;

  OrderingOutcome outcome;  // of the last computation
  int firstResult = 0;
  bool nothingToOrder = false;
  bool failed = false;
  bool doubtful = false;  // success that left out an entity to order, or placed one unasked
  // --break-cycles after a failed computation: the graph and the analysis of the first
  // computation; when cycles blocked (`reordered`), the relations set aside (per rel line) and
  // what was broken, and the outcome is that of the second computation.
  std::optional<AggregationGraph> graph;
  std::optional<OrderAnalysis> first;
  bool reordered = false;
  std::vector<uint8_t> leftOut;
  BrokenCycles broken;
};

// The analyse stage's result.
struct Analysed {
  std::optional<AggregationGraph> graph;
  OrderAnalysis analysis;
  std::vector<uint32_t> order;  // the order as it is printed
  std::vector<uint32_t> levels;
  Error levelsError;
};

// The whole run after the options: every stage in turn; the error that ends it. The output
// files are written but not committed: that waits for the run's exit status.
Error Run(const Options& options, OutputFiles& files, std::FILE* in, std::FILE* out, std::FILE* err,
          RunStage& stage);

// An allocation failure: its message is made from the stage by ReportOutOfMemory.
Error OutOfMemory();
// Writes the message of an allocation failure; it allocates nothing.
void ReportOutOfMemory(std::FILE* err, const RunStage& stage);

}  // namespace plmorder
