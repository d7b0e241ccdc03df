// What blocks the order, for the picture of --dot-problems: each cycle group and each other
// entity that holds entities to order back, with the entities that wait directly behind it.
// PlmOrder asks for it only when the picture is written; report/ProblemsDot.cpp draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "analysis/OrderAnalysis.h"
#include "input/NameTable.h"

namespace plmorder {

// A cycle group, or another unplaced entity that waits for nothing unplaced, and who waits
// directly behind it.
struct Blocker {
  uint32_t group = NameTable::kNone;   // index into OrderAnalysis::groups, or kNone
  uint32_t entity = NameTable::kNone;  // the entity, for a blocker that is no group
  // Up to the number asked for of arrows (member or entity, waiter); `waiting` counts every
  // entity waiting directly behind it.
  std::vector<std::pair<uint32_t, uint32_t>> shown;
  size_t waiting = 0;
  uint32_t moreFrom = NameTable::kNone;  // the member that the first waiter not shown waits for
};

struct Blockers {
  // Only entities that hold an entity to order back, or are one, are relevant; per name.
  std::vector<uint8_t> relevant;
  std::vector<Blocker> groups;  // in the order of OrderAnalysis::ranked
  std::vector<Blocker> others;  // those with the most waiting directly behind first
  uint32_t unplacedListed = 0;  // entities to order not placed
};

// The blockers of an analysis made by AnalyzeOrder, each with up to `maxShown` waiters shown.
// An unlisted entity, or one the first pass did not offer, that no one waits for is left out:
// it blocks nothing but itself. Linear in the size of the graph.
Blockers FindBlockers(const AggregationGraph& graph, const OrderAnalysis& analysis,
                      size_t maxShown);

}  // namespace plmorder
