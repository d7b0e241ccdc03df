// Group sets over the components of the unplaced entities, in topological order.

#include "analysis/GroupSets.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

// The unplaced entities of each component: members[memberStart[c] .. memberStart[c + 1]).
void MembersByComponent(const AggregationGraph& graph, const std::vector<uint8_t>& unplaced,
                        const std::vector<uint32_t>& componentOf, uint32_t components,
                        std::vector<uint32_t>& memberStart, std::vector<uint32_t>& members) {
  const uint32_t n = graph.VertexCount();
  memberStart.assign(size_t{components} + 1, 0);
  for (uint32_t v = 0; v < n; ++v)
    if (unplaced[v]) ++memberStart[componentOf[v] + 1];
  for (uint32_t c = 0; c < components; ++c) memberStart[c + 1] += memberStart[c];
  members.assign(memberStart[components], 0);
  std::vector<uint32_t> fill(memberStart.begin(), memberStart.end() - 1);
  for (uint32_t v = 0; v < n; ++v)
    if (unplaced[v]) members[fill[componentOf[v]]++] = v;
}

// The kept components, in topological order, each with the kept sets it takes in. True when
// some kept component merges two sets or more.
bool KeepComponents(const AggregationGraph& graph, const std::vector<uint8_t>& unplaced,
                    const std::vector<uint32_t>& componentOf,
                    const std::vector<uint32_t>& groupOfComponent, GroupSets& g) {
  const uint32_t components = static_cast<uint32_t>(groupOfComponent.size());
  std::vector<uint32_t> memberStart, members;
  MembersByComponent(graph, unplaced, componentOf, components, memberStart, members);
  g.repOf.assign(components, kNone);
  g.keptIndex.assign(components, kNone);
  g.withStart.push_back(0);
  std::vector<uint32_t> seenBy(components, kNone);
  std::vector<uint32_t> found;
  bool merges = false;
  for (uint32_t c = components; c-- > 0;) {
    found.clear();
    for (uint32_t i = memberStart[c]; i < memberStart[c + 1]; ++i) {
      for (uint32_t p : graph.Pre(members[i])) {
        // A placed prerequisite has no component.
        const uint32_t pc = componentOf[p];
        if (pc == kNone || pc == c) continue;
        const uint32_t r = g.repOf[pc];
        if (r == kNone || seenBy[r] == c) continue;
        seenBy[r] = c;
        found.push_back(r);
      }
    }
    if (groupOfComponent[c] == kNone && found.size() <= 1) {
      g.repOf[c] = found.empty() ? kNone : found[0];
      continue;
    }
    merges = merges || found.size() > 1;
    g.repOf[c] = c;
    g.keptIndex[c] = static_cast<uint32_t>(g.own.size());
    g.own.push_back(groupOfComponent[c]);
    for (uint32_t r : found) g.with.push_back(g.keptIndex[r]);
    g.withStart.push_back(static_cast<uint32_t>(g.with.size()));
  }
  return merges;
}

// A forest: a set is its own group and the set it takes in; a group blocks what its kept
// component's subtree holds.
void CountForest(const std::vector<uint32_t>& users, GroupSets& g) {
  const size_t keptCount = g.own.size();
  for (size_t k = 0; k < keptCount; ++k) {
    g.size[k] = (g.own[k] != kNone ? 1 : 0) +
                (g.withStart[k] != g.withStart[k + 1] ? g.size[g.with[g.withStart[k]]] : 0);
  }
  std::vector<uint64_t> subtree(users.begin(), users.end());
  for (size_t k = keptCount; k-- > 0;) {
    if (g.withStart[k] != g.withStart[k + 1]) subtree[g.with[g.withStart[k]]] += subtree[k];
    if (g.own[k] != kNone) g.blocked[g.own[k]] = static_cast<uint32_t>(subtree[k]);
  }
}

// The kept components that take in the sets of others, as successor lists.
struct Successors {
  std::vector<uint32_t> start, of;
  explicit Successors(const GroupSets& g) {
    const size_t keptCount = g.own.size();
    start.assign(keptCount + 1, 0);
    for (uint32_t p : g.with) ++start[p + 1];
    for (size_t k = 0; k < keptCount; ++k) start[k + 1] += start[k];
    of.resize(g.with.size());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t k = 0; k < keptCount; ++k)
      for (uint32_t i = g.withStart[k]; i < g.withStart[k + 1]; ++i)
        of[fill[g.with[i]]++] = static_cast<uint32_t>(k);
  }
};

// How many entities to order wait behind each of 64 groups, as bit-sliced counters: bit j of
// level[l] is bit l of group j's count, so that adding a set's users to all of its groups
// costs a few word operations, whatever the number of groups in it.
class SlicedCounts {
 public:
  // Adds `times` to the count of every group of `groups`.
  void Add(uint64_t groups, uint32_t times) {
    for (uint32_t l = 0; times != 0; ++l, times >>= 1) {
      if ((times & 1) == 0) continue;
      for (uint64_t carry = groups, at = l; carry != 0; ++at) {
        const uint64_t next = _level[at] & carry;
        _level[at] ^= carry;
        carry = next;
      }
    }
  }
  // Adds the counts of groups base .. last - 1 to `blocked` and starts again from zero.
  void Take(uint32_t base, uint32_t last, std::vector<uint32_t>& blocked) {
    for (uint32_t group = base; group < last; ++group) {
      uint64_t count = 0;
      for (size_t l = 0; l < kLevels; ++l) count |= ((_level[l] >> (group - base)) & 1) << l;
      blocked[group] += static_cast<uint32_t>(count);
    }
    std::fill(std::begin(_level), std::end(_level), 0);
  }

 private:
  // A count of the entities to order, at most 2^32 - 1, plus the carries of one addition.
  static constexpr size_t kLevels = 64;
  uint64_t _level[kLevels] = {};
};

// Sets that merge: 64 groups at a time, one machine word per kept component reached from them.
void CountByChunks(const std::vector<uint32_t>& users, const std::vector<uint32_t>& keptOfGroup,
                   uint32_t groupCount, GroupSets& g) {
  const Successors succs(g);
  std::vector<uint64_t> word(g.own.size(), 0);
  std::vector<uint32_t> stamp(g.own.size(), kNone);
  std::vector<uint32_t> reached, stack;
  SlicedCounts counts;
  for (uint32_t base = 0; base < groupCount; base += 64) {
    const uint32_t chunk = base / 64;
    const uint32_t last = std::min(groupCount, base + 64);
    reached.clear();
    for (uint32_t group = base; group < last; ++group) {
      const uint32_t k = keptOfGroup[group];
      if (stamp[k] == chunk) continue;
      stamp[k] = chunk;
      stack.assign(1, k);
      while (!stack.empty()) {
        const uint32_t u = stack.back();
        stack.pop_back();
        reached.push_back(u);
        for (uint32_t i = succs.start[u]; i < succs.start[u + 1]; ++i) {
          if (stamp[succs.of[i]] == chunk) continue;
          stamp[succs.of[i]] = chunk;
          stack.push_back(succs.of[i]);
        }
      }
    }
    // Kept components come in topological order: when a chunk reaches many of them, taking
    // them from the stamps costs less than sorting.
    if (reached.size() * 16 > g.own.size()) {
      reached.clear();
      for (uint32_t k = 0; k < g.own.size(); ++k)
        if (stamp[k] == chunk) reached.push_back(k);
    } else {
      std::sort(reached.begin(), reached.end());
    }
    for (uint32_t k : reached) {
      uint64_t w = 0;
      const uint32_t own = g.own[k];
      if (own != kNone && own >= base && own < last) w = uint64_t{1} << (own - base);
      for (uint32_t i = g.withStart[k]; i < g.withStart[k + 1]; ++i)
        if (stamp[g.with[i]] == chunk) w |= word[g.with[i]];
      word[k] = w;
      g.size[k] += static_cast<uint32_t>(__builtin_popcountll(w));
      counts.Add(w, users[k]);
    }
    counts.Take(base, last, g.blocked);
  }
}

}  // namespace

GroupSets ComputeGroupSets(const AggregationGraph& graph, const std::vector<uint8_t>& unplaced,
                           const std::vector<uint32_t>& componentOf,
                           const std::vector<uint32_t>& groupOfComponent, uint32_t groupCount,
                           const std::vector<uint8_t>& weight) {
  GroupSets g;
  const bool merges = KeepComponents(graph, unplaced, componentOf, groupOfComponent, g);
  const size_t keptCount = g.own.size();
  std::vector<uint32_t> users(keptCount, 0);  // entities to order sharing each kept set
  for (uint32_t v = 0; v < graph.VertexCount(); ++v) {
    if (!unplaced[v] || !weight[v]) continue;
    const uint32_t set = g.SetOf(componentOf[v]);
    if (set != kNone) ++users[set];
  }
  g.size.assign(keptCount, 0);
  g.blocked.assign(groupCount, 0);
  if (!merges) {
    CountForest(users, g);
    return g;
  }
  std::vector<uint32_t> keptOfGroup(groupCount, 0);
  for (size_t k = 0; k < keptCount; ++k)
    if (g.own[k] != kNone) keptOfGroup[g.own[k]] = static_cast<uint32_t>(k);
  CountByChunks(users, keptOfGroup, groupCount, g);
  return g;
}

}  // namespace plmorder
