// Generations in one pass over the order.

#include "analysis/Levels.h"

#include <algorithm>

#include "util/Text.h"

namespace plmorder {

namespace {

std::string Name(uint32_t entity, const Structure& structure) {
  return Printable(structure.names.Name(entity));
}

}  // namespace

// `a.position` must come from this same `order`, since the check below compares the two. On an
// error, `levels` keeps its full length, with zeros from the failing entry on.
Error ComputeLevels(const AggregationGraph& graph, const OrderAnalysis& a,
                    const Structure& structure, const std::vector<uint32_t>& order,
                    std::vector<uint32_t>& levels) {
  std::vector<uint32_t> levelOf(graph.VertexCount(), 0);
  levels.assign(order.size(), 0);
  for (size_t k = 0; k < order.size(); ++k) {
    const uint32_t v = order[k];
    uint32_t level = 0;
    for (uint32_t p : graph.Pre(v)) {
      // Positions are 1-based and k is 0-based, so v itself stands at k + 1: for k = 2, a
      // prerequisite at 1 or 2 passes, while 0 (not placed) or 3 and up fails. Passing means that
      // levelOf[p] is already final.
      if (a.position[p] == 0 || a.position[p] > k)
        return Error(ErrorKind::kOrdering, "the order places " + Name(v, structure) +
                                               " before its prerequisite " + Name(p, structure));
      level = std::max(level, levelOf[p] + 1);
    }
    levelOf[v] = level;
    levels[k] = level;
  }
  return Error();
}

}  // namespace plmorder
