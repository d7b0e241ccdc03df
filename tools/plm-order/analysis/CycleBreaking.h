// --break-cycles: the relations to set aside so that no cycle group is left, and what the run
// that ordered again without them reports. PlmOrder calls BreakCycles; the JSON writer prints
// BrokenCycles.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"

namespace plmorder {

// The relations to set aside so that no cycle group is left: per rel line 1 when it is set
// aside. Inside each group, a greedy Eades-Lin-Smyth vertex sequence; the arcs running back
// against it are set aside (all rel lines that carry such an arc). Linear in the size of the
// groups' arcs.
std::vector<uint8_t> BreakCycles(const Structure& structure, const AggregationGraph& graph,
                                 const OrderAnalysis& analysis, bool migration);

// A relation line set aside by --break-cycles, with the ends the computation linked.
struct SetAsideRelation {
  uint32_t line;  // index in Structure::relations
  uint32_t aggregating;
  uint32_t aggregated;
  uint32_t group;  // index in the groups of the run that found the cycles
};

// The lines marked in `setAside` (as BreakCycles gives them), in file order, each with the
// ends the computation linked and the group of `analysis` it breaks.
std::vector<SetAsideRelation> SetAsideRelations(const Structure& structure,
                                                const OrderAnalysis& analysis,
                                                const std::vector<uint8_t>& setAside,
                                                bool migration);

// What --break-cycles did: the analysis of the run with every relation, whose cycle groups
// were broken, and the relation lines it set aside.
struct BrokenCycles {
  const OrderAnalysis* pBefore = nullptr;
  std::vector<SetAsideRelation> setAside;
};

}  // namespace plmorder
