// The picture of --dot-problems: what blocks the order, small and near a page's proportions on a
// large structure. PlmOrder calls it with the blockers that analysis/Blockers.h finds.
#pragma once

#include <cstddef>

#include "analysis/AggregationGraph.h"
#include "analysis/Blockers.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Writer.h"

namespace plmorder {

// How many of the entities waiting directly behind a blocker the picture draws.
constexpr size_t kProblemWaitersShown = 3;
// How many cycle groups, and how many other causes, it draws by default.
constexpr size_t kProblemGroupsShown = 12;

// The picture: the `maxBlockers` groups that block the most, each a small cluster with its
// members and arrows, how many entities to order wait behind it and a few of those waiting
// directly behind it; as many other causes (an entity not in the list, the entity at which the
// first pass stopped, ...); the rest counted in one node each. The blocks are laid out in rows,
// so that the picture stays near a page's proportions, and the legend shows only the kinds
// drawn. With `pairs` (a pair list), in pair words.
void WriteProblemsDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
                      const OrderAnalysis& analysis, const Blockers& blockers,
                      size_t maxBlockers = kProblemGroupsShown, bool pairs = false);

}  // namespace plmorder
