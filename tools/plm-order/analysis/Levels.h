// --levels: the generation of each placed entity, the longest chain of prerequisites before it.
// PlmOrder calls it on the printed order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Error.h"

namespace plmorder {

// The generation of each entry of `order`: 0 without prerequisite, else one more than its
// highest prerequisite's. An error of kind kOrdering when the order places an entity before
// one of its prerequisites.
Error ComputeLevels(const AggregationGraph& graph, const OrderAnalysis& analysis,
                    const Structure& structure, const std::vector<uint32_t>& order,
                    std::vector<uint32_t>& levels);

}  // namespace plmorder
