// The text of --explain: why an entity to order was not placed, one line per cycle group, and
// why a placed entity was not asked for. PlmOrder writes these lines on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/AggregationGraph.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Writer.h"

namespace plmorder {

// The explanation of one entry of analysis.unplaced, without the entity's name in front.
std::string ExplainUnplaced(const Unplaced& entry, const OrderAnalysis& analysis,
                            const Structure& structure);
// One line for a cycle group (index into analysis.groups), without a line break: its number,
// members (the first 20 past 20), a cycle (shortened past 20 entities) and how many wait.
std::string DescribeGroup(uint32_t group, const OrderAnalysis& analysis,
                          const Structure& structure);
// The explanation of the placed entity analysis.unlisted[k], which the list does not hold.
std::string ExplainUnlisted(size_t k, const OrderAnalysis& analysis, const Structure& structure);

// The whole of --explain: the cycle groups of `withGroups` (with --break-cycles, the run that
// found them), then a line for each entity to order not placed, each placed entity not listed
// and each entity listed more than once in `analysis`.
void WriteExplanation(Writer& out, const OrderAnalysis& analysis, const OrderAnalysis& withGroups,
                      const Structure& structure);

}  // namespace plmorder
