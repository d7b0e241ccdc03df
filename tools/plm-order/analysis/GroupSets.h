// The sets of cycle groups behind which the unplaced entities wait, and how many entities to
// order wait behind each group. The diagnosis computes them once per analysis.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "input/NameTable.h"

namespace plmorder {

// The sets of cycle groups behind which the unplaced entities wait. Components of the
// unplaced entities are visited in topological order (Tarjan numbers them sinks first). A
// component that is no group and whose prerequisites' components all share one set shares
// that set too (chains, fans and hubs), so that only components that add a group or merge
// sets are kept, each with the kept components whose sets it takes in ("with"). That is an
// exact description of every set in linear size.
//
// The sizes of the sets and how many entities to order wait behind each group follow. When
// no kept component merges sets, the kept components form a forest and both are sums along
// it. Otherwise the sets are filled 64 groups at a time with one machine word per kept
// component, each chunk visiting only the kept components that its groups reach: linear in
// the file plus, per kept component, its arcs times the number of chunks that reach it.
struct GroupSets {
  std::vector<uint32_t> repOf;      // per component: the kept component whose set it shares
  std::vector<uint32_t> keptIndex;  // per component: index among the kept ones, or kNone
  std::vector<uint32_t> own;        // per kept component: its own group, or kNone
  std::vector<uint32_t> withStart;  // per kept component: the sets it takes in, in `with`
  std::vector<uint32_t> with;
  std::vector<uint32_t> size;     // per kept component: how many groups its set holds
  std::vector<uint32_t> blocked;  // per group: entities to order in components behind it

  uint32_t SetOf(uint32_t component) const {
    if (repOf.empty()) return NameTable::kNone;
    const uint32_t r = repOf[component];
    return r == NameTable::kNone ? NameTable::kNone : keptIndex[r];
  }
};

// `weight` per entity: 1 for an entity to order, 0 else. `componentOf` is kNone for every entity
// that is not unplaced, as StronglyConnected leaves it.
GroupSets ComputeGroupSets(const AggregationGraph& graph, const std::vector<uint8_t>& unplaced,
                           const std::vector<uint32_t>& componentOf,
                           const std::vector<uint32_t>& groupOfComponent, uint32_t groupCount,
                           const std::vector<uint8_t>& weight);

}  // namespace plmorder
