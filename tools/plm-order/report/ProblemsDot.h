// The picture of --dot-problems: what blocks the order, small on a large structure.
#pragma once

#include <cstddef>

#include "analysis/AggregationGraph.h"
#include "analysis/Blockers.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Writer.h"

namespace plmorder {

// What --dot-problems writes, a picture of what blocks the order that stays small on a large
// structure: each cycle group with its members and arrows, each other cause (an entity not in
// the list, one the first pass did not offer, the entity it stopped at), and for each cause up
// to ten of the entities waiting directly behind it and one node counting the others.
// How many of the entities waiting directly behind a blocker the picture draws.
constexpr size_t kProblemWaitersShown = 10;

void WriteProblemsDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
                      const OrderAnalysis& analysis, const Blockers& blockers);

}  // namespace plmorder
