// The text of --explain: why an entity to order was not placed, one line per cycle group, and
// why a placed entity was not asked for. PlmOrder writes these lines on stderr.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/AggregationGraph.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"

namespace plmorder {

// The explanation of one entry of analysis.unplaced, without the entity's name in front.
std::string ExplainUnplaced(const Unplaced& entry, const OrderAnalysis& analysis,
                            const Structure& structure);
// One line for a cycle group (index into analysis.groups), without a line break: its number,
// members (the first 20 past 20), a cycle (shortened past 20 entities) and how many wait.
std::string DescribeGroup(uint32_t group, const OrderAnalysis& analysis,
                          const Structure& structure);
// The explanation of a placed entity that the list to order does not hold.
std::string ExplainUnlisted(uint32_t entity, const OrderAnalysis& analysis,
                            const AggregationGraph& graph, const Structure& structure);

}  // namespace plmorder
