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
// first line's: the default computation links the first line's ends for it.
void WriteRepeatedIdWarnings(std::FILE* err, const Structure& structure,
                             const std::string& displayName);

// One line for each relation --break-cycles set aside.
void WriteSetAside(std::FILE* err, const Structure& structure, const BrokenCycles& broken);

// --explain: the cycle groups of `withGroups`, then why each entity of `analysis` to order was
// not placed, each placed entity not asked for and each entity listed more than once.
void WriteExplanation(std::FILE* err, const Structure& structure, const AggregationGraph& graph,
                      const OrderAnalysis& analysis, const OrderAnalysis& withGroups);

// The one-line summary of a failed (or, `failed` false, doubtful) ordering.
std::string Summary(const OrderAnalysis& a, int result, bool failed, bool explain);

// The summary of a run that ordered again with relations set aside.
std::string BrokenSummary(const OrderAnalysis& a, int firstResult, int result,
                          const BrokenCycles& broken, bool explain);

}  // namespace plmorder
