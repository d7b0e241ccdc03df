// --break-cycles: the relations to set aside so that no cycle group is left, and what the run
// that ordered again without them reports. PlmOrder calls BreakCycles; the JSON writer prints
// BrokenCycles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"

namespace plmorder {

// How the breaking treats a rel line: free, kept (never set aside while the kept lines close no
// cycle), or cut first (set aside rather than others where the greedy order has the choice).
enum class Steer : uint8_t { kFree, kKeep, kCutFirst };

// The relations to set aside so that no cycle group is left: per rel line 1 when it is set
// aside. Inside each group, a greedy Eades-Lin-Smyth vertex sequence, weighted by `pSteer`
// (per rel line; null: every line free) and starting from the list order; the arcs running
// back against it are set aside (all rel lines that carry such an arc). Linear in the size of
// the groups' arcs. REQUIRES: FindKeptCycle finds no cycle for `pSteer`.
std::vector<uint8_t> BreakCycles(const Structure& structure, const AggregationGraph& graph,
                                 const OrderAnalysis& analysis, bool migration,
                                 const std::vector<Steer>* pSteer = nullptr);

// A cycle made of kept lines only: no breaking can then keep every kept line.
struct KeptCycle {
  std::vector<uint32_t> cycle;  // a closed walk, first == last; empty when there is none
  std::vector<uint32_t> lines;  // per step of the walk, a kept rel line (index) that links it
};
// Linear in the size of the file.
KeptCycle FindKeptCycle(const Structure& structure, const OrderAnalysis& analysis, bool migration,
                        const std::vector<Steer>& steer);

// Per rel line, the steering that --keep and --cut-first ask for: each value names a relation
// by its ID (all its lines) or a rel line by its line number in the file. A line both kept and
// cut first is kept. False with `error` set when a value names no relation.
bool SteerLines(const Structure& structure, const std::vector<std::string>& keep,
                const std::vector<std::string>& cutFirst, std::vector<Steer>& steer,
                std::string& error);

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
  const OrderAnalysis* pBefore = nullptr;  // null when it ordered nothing again
  std::vector<SetAsideRelation> setAside;
  KeptCycle kept;  // when not empty, nothing was set aside: the kept relations close it
};

}  // namespace plmorder
