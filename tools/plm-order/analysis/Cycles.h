// The cycle through an unplaced entity on a cycle: breadth-first trees inside each strongly
// connected component, from and to its root, give a closed walk through any member in constant
// time. The diagnosis uses it for each entry on or behind a cycle and for each group's cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/AggregationGraph.h"

namespace plmorder {

constexpr size_t kCycleHead = 4;  // entities shown from a cycle's start, before an elision
constexpr size_t kCycleTail = 3;  // entities shown before its end, after an elision

struct CycleFinder {
  const AggregationGraph& graph;
  const std::vector<uint32_t>& sccOf;
  const std::vector<uint32_t>& sccRoot;
  const std::vector<uint8_t>& selfLoop;
  // Per entity, set for the members of components with more than one entity only: the rest of
  // each array is never touched, so that its pages cost nothing.
  std::unique_ptr<uint32_t[]> fromRootParent;  // previous entity on a shortest path root -> v
  std::unique_ptr<uint32_t[]> toRootNext;      // next entity on a shortest path v -> root
  std::unique_ptr<uint32_t[]> toRootDistance;
  std::vector<std::vector<uint32_t>> rootCycles;  // per component, computed on first use

  CycleFinder(const AggregationGraph& g, const std::vector<uint32_t>& scc,
              const std::vector<uint32_t>& roots, const std::vector<uint8_t>& loops)
      : graph(g), sccOf(scc), sccRoot(roots), selfLoop(loops), rootCycles(roots.size()) {}

  // Breadth-first trees inside each component with more than one entity, from and to its root.
  void BuildTrees(const std::vector<uint32_t>& componentSize);

  static std::vector<uint32_t> Shortened(const std::vector<uint32_t>& walk);

  // The whole cycle of a component with more than one entity: the root, a successor nearest
  // back to the root, then along the shortest path back to it. A simple cycle.
  std::vector<uint32_t> RootCycle(uint32_t c) const;

  // A closed walk through v, first and last entry v, shortened when long; a cycle whenever it
  // is shown in full. Constant time apart from the root's, which is computed once.
  std::vector<uint32_t> Through(uint32_t v);
};

}  // namespace plmorder
