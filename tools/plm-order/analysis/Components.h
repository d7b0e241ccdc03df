// Strongly connected components of a part of the aggregation graph (Tarjan, iterative). The
// diagnosis calls it on the unplaced entities to find their cycle groups.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/AggregationGraph.h"

namespace plmorder {

// Tarjan's strongly connected components of the entities for which `member` holds, over the
// edges between them, without recursion. Returns the component count; `sccOf` is kNone for
// non-members, `roots` holds each component's root.
uint32_t StronglyConnected(const AggregationGraph& graph, const std::vector<uint8_t>& member,
                           std::vector<uint32_t>& sccOf, std::vector<uint32_t>& roots,
                           std::vector<uint32_t>& sizes);

}  // namespace plmorder
