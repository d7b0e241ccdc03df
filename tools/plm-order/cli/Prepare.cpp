// Splitting the list to order, and telling about the order with the unrelated entities first.

#include "cli/Prepare.h"

#include <algorithm>

#include "util/Prefetch.h"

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
  // One byte per name, read and written at random: an end of an aggregation relation in the
  // reading of the computation (the ends of the first line of a relation for each of its lines,
  // or with --migration each line's own), counted among the related ones, and how often listed
  // so far (0, 1 or more; the exact counts are left to PlaceUnrelatedFirst). One array instead
  // of one per question halves the misses, and each loop loads its bytes a few entries ahead.
  constexpr uint8_t kRelated = 1, kCounted = 2, kListedOnce = 4, kListedMore = 8;
  constexpr size_t kAhead = 16;
  std::vector<uint8_t> state(structure.names.Size(), 0);
  const size_t lines = structure.relations.size();
  for (size_t i = 0; i < lines; ++i) {
    if (i + kAhead < lines) {
      PrefetchRead(&state[structure.relations[i + kAhead].aggregating]);
      PrefetchRead(&state[structure.relations[i + kAhead].aggregated]);
    }
    if (!IsAggregationLine(structure, i)) continue;
    if (pLeftOut != nullptr && (*pLeftOut)[i]) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    state[line.aggregating] |= kRelated;
    state[line.aggregated] |= kRelated;
  }
  size_t relatedCount = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    if (k + kAhead < list.size()) PrefetchRead(&state[list[k + kAhead]]);
    uint8_t& s = state[list[k]];
    if ((s & (kRelated | kCounted)) == kRelated) {
      ++relatedCount;
      s |= kCounted;
    }
  }
  ListSplit split;
  split.related.reserve(relatedCount);
  for (size_t k = 0; k < list.size(); ++k) {
    if (k + kAhead < list.size()) PrefetchRead(&state[list[k + kAhead]]);
    const uint32_t v = list[k];
    uint8_t& s = state[v];
    if ((s & (kListedOnce | kListedMore)) == 0) {
      ((s & kRelated) != 0 ? split.related : split.unrelated).push_back(v);
      s |= kListedOnce;
    } else if ((s & kListedMore) == 0) {
      split.repeated.push_back(v);
      s |= kListedMore;
    }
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
