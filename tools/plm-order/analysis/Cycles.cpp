// Closed walks through the members of strongly connected components.

#include "analysis/Cycles.h"

#include <algorithm>

#include "analysis/OrderAnalysis.h"
#include "input/NameTable.h"

namespace plmorder {

namespace {

// Gives closed walks, first entry equal to last, through members of components with more than one
// entity, and through self-loops. BuildTrees has to run before RootCycle, or before Through on an
// entity without a self-loop, because both follow its links. Through joins a piece of each tree at
// the entity asked for, and keeps the root's shortened cycle in rootCycles for later calls.
constexpr uint32_t kNone = NameTable::kNone;

}  // namespace

void CycleFinder::BuildTrees(const std::vector<uint32_t>& componentSize) {
  const uint32_t n = graph.VertexCount();
  fromRootParent.reset(new uint32_t[n]);
  toRootNext.reset(new uint32_t[n]);
  toRootDistance.reset(new uint32_t[n]);
  for (uint32_t v = 0; v < n; ++v) {
    const uint32_t c = sccOf[v];
    if (c == kNone || componentSize[c] < 2) continue;
    fromRootParent[v] = toRootNext[v] = kNone;
    toRootDistance[v] = 0;
  }
  std::vector<uint32_t> queue;
  for (uint32_t c = 0; c < sccRoot.size(); ++c) {
    if (componentSize[c] < 2) continue;
    const uint32_t root = sccRoot[c];
    for (int direction = 0; direction < 2; ++direction) {
      uint32_t* const link = direction == 0 ? fromRootParent.get() : toRootNext.get();
      // The root links to itself, which marks it visited; walks along the links must therefore
      // stop at the root or never end.
      link[root] = root;
      queue.assign(1, root);
      for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t u = queue[head];
        for (uint32_t w : direction == 0 ? graph.Post(u) : graph.Pre(u)) {
          // The component test comes first because link is left uninitialised for entities in
          // single-entity components.
          if (sccOf[w] != c || link[w] != kNone) continue;
          link[w] = u;
          if (direction == 1) toRootDistance[w] = toRootDistance[u] + 1;
          queue.push_back(w);
        }
      }
    }
  }
}

std::vector<uint32_t> CycleFinder::Shortened(const std::vector<uint32_t>& walk) {
  // With a head of 4 and a tail of 3, a walk of 8 entries stays whole, while one of 9 becomes 4,
  // the marker and 3.
  if (walk.size() <= kCycleHead + kCycleTail + 1) return walk;
  std::vector<uint32_t> shown(walk.begin(), walk.begin() + kCycleHead);
  shown.push_back(kElided);
  shown.insert(shown.end(), walk.end() - kCycleTail, walk.end());
  return shown;
}

std::vector<uint32_t> CycleFinder::RootCycle(uint32_t c) const {
  const uint32_t root = sccRoot[c];
  uint32_t best = kNone;
  for (uint32_t w : graph.Post(root))
    if (w != root && sccOf[w] == c && (best == kNone || toRootDistance[w] < toRootDistance[best]))
      best = w;
  std::vector<uint32_t> walk{root};
  for (uint32_t x = best; x != root; x = toRootNext[x]) walk.push_back(x);
  walk.push_back(root);
  return walk;
}

std::vector<uint32_t> CycleFinder::Through(uint32_t v) {
  static_assert(kCycleHead + kCycleTail + 3 <= kShownCycle, "an entry holds the cycle it shows");
  // Tested first, since a self-loop may be its component's only member and then has no tree links.
  if (selfLoop[v]) return {v, v};
  const uint32_t c = sccOf[v];
  const uint32_t root = sccRoot[c];
  if (v == root) {
    if (rootCycles[c].empty()) rootCycles[c] = Shortened(RootCycle(c));
    return rootCycles[c];
  }
  // v -> ... -> root along toRootNext, then root -> ... -> v along fromRootParent. Only the
  // head of the first path and the tail of the second are walked.
  std::vector<uint32_t> head{v};
  while (head.size() < kCycleHead + 1 && head.back() != root)
    head.push_back(toRootNext[head.back()]);
  std::vector<uint32_t> tail{v};
  while (tail.size() < kCycleTail + 1 && tail.back() != root)
    tail.push_back(fromRootParent[tail.back()]);
  std::reverse(tail.begin(), tail.end());
  // The first entity of the head that the tail also holds closes a simple cycle.
  for (size_t i = 1; i < head.size(); ++i) {
    // The bound leaves out the closing v. Head v, a, root and tail root, a, v meet at a, giving v,
    // a, v.
    for (size_t j = 0; j + 1 < tail.size(); ++j) {
      if (tail[j] != head[i]) continue;
      std::vector<uint32_t> cycle(head.begin(), head.begin() + i + 1);
      cycle.insert(cycle.end(), tail.begin() + j + 1, tail.end());
      return cycle;
    }
  }
  // Nothing shared means at least one piece stopped short of the root.
  head.push_back(kElided);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace plmorder
