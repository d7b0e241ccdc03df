// What a run tells on stderr besides its errors: the warnings on repeated relation IDs, the
// notes on how the list was split, the relations --break-cycles set aside, the explanation of
// --explain and the summary line of a failed or doubtful ordering. The emit stage calls them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "analysis/AggregationGraph.h"
#include "analysis/CycleBreaking.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Error.h"

namespace plmorder {

// "N one" or "N many".
std::string Plural(size_t count, const char* one, const char* many);

// Keeps `next` as the error to end the run with when it is one; an earlier one is told first.
void Keep(Error& kept, Error next, std::FILE* err);

// A warning for each aggregation rel line that repeats a relation ID with other ends than its
// first line's: the default computation links the first line's ends for it. Written one at a
// time; the first line's ends shortened as ShortPrintable() does.
void WriteRepeatedIdWarnings(std::FILE* err, const Structure& structure,
                             const std::string& displayName);

// One line for each relation --break-cycles set aside; with `pairs`, in pair words.
void WriteSetAside(std::FILE* err, const Structure& structure, const BrokenCycles& broken,
                   bool pairs);

// What a summary line points to, and in which words.
struct SummaryHints {
  bool explain = false;      // --explain was given: no need to point to it
  bool breakCycles = false;  // --break-cycles was given
  bool pairs = false;        // a pair list: no result codes
};

// The one-line summary of a failed (or, `failed` false, doubtful) ordering.
std::string Summary(const OrderAnalysis& a, int result, bool failed, const SummaryHints& hints);

// The summary of a run that ordered again with relations set aside.
std::string BrokenSummary(const OrderAnalysis& a, int firstResult, int result,
                          const BrokenCycles& broken, const SummaryHints& hints);

// Why --break-cycles did not order again: the relations it must keep close a cycle.
std::string KeptCycleMessage(const Structure& structure, const KeptCycle& kept);

}  // namespace plmorder
