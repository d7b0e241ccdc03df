// Splitting the list to order, and telling about the order with the unrelated entities first.

#include "cli/Prepare.h"

#include <algorithm>

namespace plmorder {

bool OrderMatchesList(const Structure& structure, const std::vector<uint32_t>& order) {
  std::vector<uint8_t> mark(structure.names.Size(), 0);
  size_t listed = 0;
  for (uint32_t entity : structure.inputs) {
    if (mark[entity] != 0) return false;
    mark[entity] = 1;
    ++listed;
  }
  if (order.size() != listed) return false;
  for (uint32_t entity : order) {
    if (mark[entity] != 1) return false;
    mark[entity] = 2;
  }
  return true;
}

ListSplit SplitList(const Structure& structure, const std::vector<uint32_t>& list, bool migration,
                    const std::vector<uint8_t>* pLeftOut) {
  const uint32_t n = structure.names.Size();
  // An end of an aggregation relation in the reading of the computation: the ends of the
  // first line of a relation for each of its lines, or with --migration each line's own.
  std::vector<uint8_t> related(n, 0);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!IsAggregationLine(structure, i)) continue;
    if (pLeftOut != nullptr && (*pLeftOut)[i]) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    related[line.aggregating] = 1;
    related[line.aggregated] = 1;
  }
  ListSplit split;
  // Per name: listed 0, 1 or more times; the exact counts are left to PlaceUnrelatedFirst.
  std::vector<uint8_t> seen(n, 0);
  size_t relatedCount = 0;
  for (uint32_t v : list) relatedCount += related[v] != 0 && seen[v]++ == 0 ? 1 : 0;
  std::fill(seen.begin(), seen.end(), 0);
  split.related.reserve(relatedCount);
  for (uint32_t v : list) {
    if (seen[v] == 0) {
      (related[v] ? split.related : split.unrelated).push_back(v);
    } else if (seen[v] == 1) {
      split.repeated.push_back(v);
    }
    if (seen[v] < 2) ++seen[v];
  }
  return split;
}

// Makes an analysis of the library's order tell about the order with the unrelated entities
// in front, and about the list as it was written.
void PlaceUnrelatedFirst(OrderAnalysis& a, const ListSplit& split,
                         const std::vector<uint32_t>& list) {
  const uint32_t count = static_cast<uint32_t>(split.unrelated.size());
  for (uint32_t& place : a.position)
    if (place != 0) place += count;
  for (uint32_t k = 0; k < count; ++k) a.position[split.unrelated[k]] = k + 1;
  a.timesListed.assign(a.position.size(), 0);
  a.listed = 0;
  for (uint32_t v : list)
    if (a.timesListed[v]++ == 0) ++a.listed;
  a.placed += count;
  a.repeated = split.repeated;
}

}  // namespace plmorder
