// The Eades-Lin-Smyth greedy sequence inside each cycle group, with buckets by degree.

#include "analysis/CycleBreaking.h"

#include <algorithm>

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

}  // namespace

std::vector<uint8_t> BreakCycles(const Structure& structure, const AggregationGraph& graph,
                                 const OrderAnalysis& a, bool migration) {
  std::vector<uint8_t> setAside(structure.relations.size(), 0);
  const uint32_t n = graph.VertexCount();
  if (a.groups.empty()) return setAside;
  // Eades-Lin-Smyth inside each group over the arcs between its members: repeatedly take
  // sinks to the back, sources to the front, else the entity with the largest out-degree
  // minus in-degree to the front. Entities are kept in buckets by that difference, so each
  // step costs constant time apart from the arcs of the entity taken.
  std::vector<int64_t> outDegree(n, 0), inDegree(n, 0);
  std::vector<uint32_t> sequence(n, 0);  // position in its group's sequence
  std::vector<uint8_t> taken(n, 0);
  auto inGroup = [&](uint32_t v, uint32_t w) {
    return a.groupOf[v] != kNone && a.groupOf[v] == a.groupOf[w];
  };
  for (uint32_t v = 0; v < n; ++v) {
    if (a.groupOf[v] == kNone) continue;
    for (uint32_t w : graph.Post(v)) {
      if (w == v || !inGroup(v, w)) continue;
      ++outDegree[v];
      ++inDegree[w];
    }
  }
  // Doubly linked buckets: sinks, sources, and by out - in (offset so that indices are >= 0).
  std::vector<uint32_t> next(n, kNone), prev(n, kNone), bucketOf(n, kNone);
  std::vector<uint32_t> bucketHead;
  for (const CycleGroup& group : a.groups) {
    const int64_t size = static_cast<int64_t>(group.members.size());
    if (size == 1) {
      sequence[group.members[0]] = 0;
      continue;
    }
    int64_t maxDegree = 0;
    for (uint32_t v : group.members) maxDegree = std::max({maxDegree, outDegree[v], inDegree[v]});
    const size_t deltaBuckets = static_cast<size_t>(2 * maxDegree + 1);
    // Bucket 0: sinks, 1: sources, 2 + (out - in + maxDegree): the others.
    bucketHead.assign(deltaBuckets + 2, kNone);
    auto bucketFor = [&](uint32_t v) -> uint32_t {
      if (outDegree[v] == 0) return 0;
      if (inDegree[v] == 0) return 1;
      return static_cast<uint32_t>(2 + outDegree[v] - inDegree[v] + maxDegree);
    };
    auto unlink = [&](uint32_t v) {
      if (prev[v] != kNone) {
        next[prev[v]] = next[v];
      } else {
        bucketHead[bucketOf[v]] = next[v];
      }
      if (next[v] != kNone) prev[next[v]] = prev[v];
      next[v] = prev[v] = kNone;
    };
    auto link = [&](uint32_t v) {
      const uint32_t b = bucketFor(v);
      bucketOf[v] = b;
      prev[v] = kNone;
      next[v] = bucketHead[b];
      if (next[v] != kNone) prev[next[v]] = v;
      bucketHead[b] = v;
    };
    for (uint32_t v : group.members) link(v);
    size_t highest = deltaBuckets + 1;  // no bucket above it holds an entity
    int64_t front = 0, back = size - 1;
    auto take = [&](uint32_t v, bool toFront) {
      unlink(v);
      taken[v] = 1;
      sequence[v] = static_cast<uint32_t>(toFront ? front++ : back--);
      for (uint32_t w : graph.Post(v)) {
        if (w == v || taken[w] || !inGroup(v, w)) continue;
        unlink(w);
        --inDegree[w];
        link(w);
        if (bucketOf[w] > highest) highest = bucketOf[w];
      }
      for (uint32_t p : graph.Pre(v)) {
        if (p == v || taken[p] || !inGroup(v, p)) continue;
        unlink(p);
        --outDegree[p];
        link(p);
      }
    };
    for (int64_t left = size; left > 0; --left) {
      if (bucketHead[0] != kNone) {
        take(bucketHead[0], false);
      } else if (bucketHead[1] != kNone) {
        take(bucketHead[1], true);
      } else {
        while (bucketHead[highest] == kNone) --highest;
        take(bucketHead[highest], true);
      }
    }
  }
  // Every rel line whose arc runs back against the sequence, self-arcs included.
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!IsAggregationLine(structure, i)) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    const uint32_t v = line.aggregating, w = line.aggregated;
    if (a.groupOf[v] == kNone || a.groupOf[v] != a.groupOf[w]) continue;
    if (sequence[v] >= sequence[w]) setAside[i] = 1;
  }
  return setAside;
}

}  // namespace plmorder
