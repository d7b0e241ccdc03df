// The counts of an order against the list to order, for the summary line.

#include "analysis/OrderAnalysis.h"

namespace plmorder {

OrderAnalysis CountOrder(const Structure& structure, const std::vector<uint32_t>& order) {
  const uint32_t n = structure.names.Size();
  OrderAnalysis a;
  a.position.assign(n, 0);
  for (size_t k = 0; k < order.size(); ++k)
    if (a.position[order[k]] == 0) a.position[order[k]] = static_cast<uint32_t>(k + 1);
  a.timesListed.assign(n, 0);
  for (uint32_t v : structure.inputs) {
    if (a.timesListed[v]++ == 0) {
      ++a.listed;
      if (a.position[v] != 0) ++a.placed;
    } else if (a.timesListed[v] == 2) {
      a.repeated.push_back(v);
    }
  }
  for (uint32_t v : order)
    if (a.timesListed[v] == 0) a.unlisted.push_back(v);
  return a;
}

}  // namespace plmorder
