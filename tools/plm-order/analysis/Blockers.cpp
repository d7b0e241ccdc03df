// The blockers of the order: a backward search from the entities to order that are not placed
// marks what holds them back; each group and each unplaced entity that waits for nothing
// unplaced is a blocker, and a look at its arrows finds who waits directly behind it.

#include "analysis/Blockers.h"

#include <algorithm>

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

bool IsUnplaced(const AggregationGraph& graph, const OrderAnalysis& a, uint32_t v) {
  return graph.HasNode(v) && a.position[v] == 0;
}

// Marks the unplaced entities that an entity to order waits for, through unplaced
// prerequisites, or that are one.
std::vector<uint8_t> MarkRelevant(const AggregationGraph& graph, const OrderAnalysis& a) {
  const uint32_t n = graph.VertexCount();
  std::vector<uint8_t> relevant(n, 0);
  std::vector<uint32_t> queue;
  for (uint32_t v = 0; v < n; ++v) {
    if (a.timesListed[v] != 0 && IsUnplaced(graph, a, v)) {
      relevant[v] = 1;
      queue.push_back(v);
    }
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    for (uint32_t p : graph.Pre(queue[head])) {
      if (relevant[p] || !IsUnplaced(graph, a, p)) continue;
      relevant[p] = 1;
      queue.push_back(p);
    }
  }
  return relevant;
}

// The relevant entities waiting directly behind a blocker: arrows from its members (or its
// entity) to relevant entities outside it. `seen` holds `stamp` for each one counted.
void FindWaiters(const AggregationGraph& graph, const OrderAnalysis& a,
                 const std::vector<uint8_t>& relevant, const std::vector<uint32_t>& members,
                 size_t maxShown, std::vector<uint32_t>& seen, uint32_t stamp, Blocker& blocker) {
  for (uint32_t m : members) {
    for (uint32_t w : graph.Post(m)) {
      const bool inside =
          blocker.group != kNone ? a.groupOf[w] == blocker.group : w == blocker.entity;
      if (inside || !relevant[w] || seen[w] == stamp) continue;
      seen[w] = stamp;
      if (blocker.waiting++ < maxShown) {
        blocker.shown.emplace_back(m, w);
      } else if (blocker.moreFrom == kNone) {
        blocker.moreFrom = m;
      }
    }
  }
}

}  // namespace

Blockers FindBlockers(const AggregationGraph& graph, const OrderAnalysis& a, size_t maxShown) {
  const uint32_t n = graph.VertexCount();
  Blockers b;
  b.relevant = MarkRelevant(graph, a);
  for (uint32_t v = 0; v < n; ++v)
    b.unplacedListed += a.timesListed[v] != 0 && a.position[v] == 0 ? 1 : 0;

  // Each relevant group, in the order of its first member, and each relevant entity on no
  // cycle that waits for nothing unplaced.
  std::vector<uint8_t> groupSeen(a.groups.size(), 0);
  for (uint32_t v = 0; v < n; ++v) {
    if (!b.relevant[v]) continue;
    if (a.OnCycle(v)) {
      const uint32_t g = a.groupOf[v];
      if (groupSeen[g]) continue;
      groupSeen[g] = 1;
      b.groups.emplace_back();
      b.groups.back().group = g;
      continue;
    }
    bool waits = false;
    for (uint32_t p : graph.Pre(v)) waits = waits || IsUnplaced(graph, a, p);
    if (!waits) {
      b.others.emplace_back();
      b.others.back().entity = v;
    }
  }
  std::vector<uint32_t> seen(n, kNone);
  uint32_t stamp = 0;
  for (Blocker& group : b.groups)
    FindWaiters(graph, a, b.relevant, a.groups[group.group].members, maxShown, seen, stamp++,
                group);
  for (Blocker& other : b.others)
    FindWaiters(graph, a, b.relevant, {other.entity}, maxShown, seen, stamp++, other);
  // An unlisted or unoffered entity that nobody waits for blocks nothing but itself, and the
  // entities not offered are drawn behind the entity at which the first pass stopped.
  b.others.erase(std::remove_if(b.others.begin(), b.others.end(),
                                [&](const Blocker& c) {
                                  const uint32_t v = c.entity;
                                  return c.waiting == 0 &&
                                         (a.timesListed[v] == 0 || a.afterStop[v]);
                                }),
                 b.others.end());
  // The groups in the order of every listing: those that block the most first.
  std::sort(b.groups.begin(), b.groups.end(), [&](const Blocker& x, const Blocker& y) {
    return a.rankOf[x.group] < a.rankOf[y.group];
  });
  std::stable_sort(b.others.begin(), b.others.end(),
                   [](const Blocker& x, const Blocker& y) { return x.waiting > y.waiting; });
  return b;
}

}  // namespace plmorder
