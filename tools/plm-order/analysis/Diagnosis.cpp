// The analysis of an order. Every entity that has a node and is not placed gets its reason in
// linear time: the strongly connected components of the unplaced entities give the cycles,
// and breadth-first searches from the causes (cycles first, then entities nothing offered,
// then entities cut off by a failed first pass) give each other unplaced entity the shortest
// chain of prerequisites to its cause. Long chains and cycles are shown by their ends only.

#include <algorithm>

#include "analysis/Components.h"
#include "analysis/Cycles.h"
#include "analysis/GroupSets.h"
#include "analysis/OrderAnalysis.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;
constexpr size_t kChainHead = 5;  // entities shown before an elision, the last one after it

// How an unplaced entity came by its reason.
enum Label : uint8_t { kUnlabelled, kCycle, kBehind, kUnlistedChain, kCutOffChain };

}  // namespace

OrderAnalysis AnalyzeOrder(const Structure& structure, const AggregationGraph& graph,
                           const std::vector<uint32_t>& order) {
  const uint32_t n = structure.names.Size();
  OrderAnalysis a = CountOrder(structure, order);

  const std::vector<uint32_t>& inputs = structure.inputs;
  std::vector<uint32_t> firstListed(n, 0);  // 1-based position in the list
  size_t stopPosition = 0;                  // 1-based; 0: the first pass did not fail
  for (size_t j = 0; j < inputs.size(); ++j) {
    const uint32_t v = inputs[j];
    if (firstListed[v] == 0) firstListed[v] = static_cast<uint32_t>(j + 1);
    if (stopPosition == 0 && !graph.HasNode(v)) {
      stopPosition = j + 1;
      a.stoppedAt = v;
    }
  }
  if (stopPosition != 0) {
    for (size_t j = stopPosition; j < inputs.size(); ++j) {
      const uint32_t v = inputs[j];
      if (firstListed[v] == j + 1 && a.position[v] == 0) a.notOffered.push_back(v);
    }
  }

  // The entities with a node that are not placed, and their cycles.
  std::vector<uint8_t> unplaced(n, 0);
  bool anyUnplaced = false;
  for (uint32_t v = 0; v < n; ++v) {
    unplaced[v] = graph.HasNode(v) && a.position[v] == 0;
    anyUnplaced = anyUnplaced || unplaced[v];
  }
  a.state.assign(n, State::kPlaced);
  a.afterStop.assign(n, 0);
  for (uint32_t v : a.notOffered) a.afterStop[v] = 1;
  a.component.assign(n, kNone);
  a.groupOf.assign(n, kNone);
  // The prerequisite placed last is the one whose sweep offered an unlisted entity.
  a.unlistedBy.reserve(a.unlisted.size());
  for (uint32_t entity : a.unlisted) {
    uint32_t by = kNone;
    for (uint32_t p : graph.Pre(entity))
      if (a.position[p] != 0 && (by == kNone || a.position[p] > a.position[by])) by = p;
    a.unlistedBy.push_back(by);
  }
  if (!anyUnplaced && a.placed == a.listed) return a;

  std::vector<uint8_t> selfLoop(n, 0);
  for (uint32_t v = 0; v < n; ++v) {
    if (!unplaced[v]) continue;
    for (uint32_t w : graph.Post(v))
      if (w == v) selfLoop[v] = 1;
  }
  std::vector<uint32_t> roots, sizes;
  StronglyConnected(graph, unplaced, a.component, roots, sizes);
  const uint32_t components = static_cast<uint32_t>(roots.size());
  CycleFinder cycles(graph, a.component, roots, selfLoop);
  bool anyComponent = false;
  // Groups get their internal numbers in topological order (Tarjan's components backwards).
  std::vector<uint32_t> groupOfComponent(components, kNone);
  uint32_t groupCount = 0;
  for (uint32_t c = components; c-- > 0;) {
    if (sizes[c] > 1 || selfLoop[roots[c]]) groupOfComponent[c] = groupCount++;
    anyComponent = anyComponent || sizes[c] > 1;
  }
  std::vector<uint32_t> internalGroup(n, kNone);
  for (uint32_t v = 0; v < n; ++v) {
    if (!unplaced[v]) continue;
    internalGroup[v] = groupOfComponent[a.component[v]];
  }
  if (anyComponent) cycles.BuildTrees(sizes);

  // Breadth-first labelling from the causes, strongest first.
  std::vector<uint8_t> label(n, kUnlabelled);
  std::vector<uint32_t> parent(n, kNone);
  std::vector<uint32_t> source(n, kNone);
  std::vector<uint32_t> queue;
  std::vector<uint32_t> visited;  // every labelled entity, each after its parent
  // Per internal group: the nearest other group it waits behind, found when the search from
  // all cycles first runs into one of its members from another group's side.
  std::vector<uint32_t> nearestUpstream(groupCount, kNone);
  auto spread = [&](Label reachedLabel) {
    for (size_t head = 0; head < queue.size(); ++head) {
      const uint32_t u = queue[head];
      for (uint32_t w : graph.Post(u)) {
        if (!unplaced[w]) continue;
        if (label[w] != kUnlabelled) {
          if (reachedLabel == kBehind && label[w] == kCycle) {
            const uint32_t to = internalGroup[w];
            const uint32_t from = internalGroup[source[u]];
            if (to != from && nearestUpstream[to] == kNone) nearestUpstream[to] = from;
          }
          continue;
        }
        label[w] = reachedLabel;
        parent[w] = u;
        source[w] = source[u];
        queue.push_back(w);
        visited.push_back(w);
      }
    }
    queue.clear();
  };
  auto seed = [&](uint32_t v, Label l) {
    label[v] = l;
    source[v] = v;
    queue.push_back(v);
    visited.push_back(v);
  };
  for (uint32_t v = 0; v < n; ++v)
    if (internalGroup[v] != kNone) seed(v, kCycle);
  spread(kBehind);
  // A frontier entity is unplaced while every prerequisite of it is placed.
  auto frontier = [&](uint32_t v) {
    for (uint32_t p : graph.Pre(v))
      if (a.position[p] == 0) return false;
    return true;
  };
  for (uint32_t v = 0; v < n; ++v)
    if (unplaced[v] && label[v] == kUnlabelled && graph.Pre(v).empty() && a.timesListed[v] == 0)
      seed(v, kUnlistedChain);
  spread(kUnlistedChain);
  for (uint32_t v = 0; v < n; ++v)
    if (unplaced[v] && label[v] == kUnlabelled && frontier(v)) seed(v, kCutOffChain);
  spread(kCutOffChain);

  // The groups' final numbers: the largest first, then the one that blocks more, then the
  // one whose first member came first.
  std::vector<uint32_t> groupSize(groupCount, 0), groupFirst(groupCount, kNone);
  for (uint32_t v = 0; v < n; ++v) {
    const uint32_t g = internalGroup[v];
    if (g == kNone) continue;
    if (groupSize[g]++ == 0) groupFirst[g] = v;
  }
  // Entities to order outside a group that wait behind it: members, whose sets hold their
  // own group, are taken off again.
  std::vector<uint8_t> weight(n, 0);
  for (uint32_t v : inputs) weight[v] = 1;
  GroupSets groupSets;
  if (groupCount > 0)
    groupSets =
        ComputeGroupSets(graph, unplaced, a.component, groupOfComponent, groupCount, weight);
  std::vector<uint32_t>& blocked = groupSets.blocked;
  blocked.resize(groupCount, 0);
  for (uint32_t v = 0; v < n; ++v)
    if (weight[v] && internalGroup[v] != kNone) --blocked[internalGroup[v]];
  std::vector<uint32_t> byRank(groupCount);
  for (uint32_t g = 0; g < groupCount; ++g) byRank[g] = g;
  std::sort(byRank.begin(), byRank.end(), [&](uint32_t x, uint32_t y) {
    if (groupSize[x] != groupSize[y]) return groupSize[x] > groupSize[y];
    if (blocked[x] != blocked[y]) return blocked[x] > blocked[y];
    return groupFirst[x] < groupFirst[y];
  });
  std::vector<uint32_t> rankOf(groupCount);
  for (uint32_t r = 0; r < groupCount; ++r) rankOf[byRank[r]] = r;
  std::vector<uint32_t> componentOfGroup(groupCount);
  for (uint32_t c = 0; c < components; ++c)
    if (groupOfComponent[c] != kNone) componentOfGroup[groupOfComponent[c]] = c;
  a.groups.resize(groupCount);
  for (uint32_t r = 0; r < groupCount; ++r) {
    CycleGroup& group = a.groups[r];
    const uint32_t g = byRank[r];
    group.blocked = blocked[g];
    group.members.reserve(groupSize[g]);
    const uint32_t c = componentOfGroup[g];
    group.cycle = sizes[c] > 1 ? cycles.RootCycle(c) : std::vector<uint32_t>{roots[c], roots[c]};
  }
  for (uint32_t v = 0; v < n; ++v) {
    if (internalGroup[v] == kNone) continue;
    a.groupOf[v] = rankOf[internalGroup[v]];
    a.groups[a.groupOf[v]].members.push_back(v);
  }
  a.setGroup = std::move(groupSets.own);
  for (uint32_t& group : a.setGroup)
    if (group != kNone) group = rankOf[group];
  a.setWithStart = std::move(groupSets.withStart);
  a.setWith = std::move(groupSets.with);

  // Per labelled entity: its depth below its cause and the first entities of its chain, each
  // taken from its parent's in the order of the search, which saves walking every chain.
  struct ChainHead {
    uint32_t depth;
    uint32_t first[kChainHead];
  };
  std::vector<ChainHead> heads(n);
  for (uint32_t w : visited) {
    ChainHead& h = heads[w];
    h.first[0] = w;
    if (parent[w] == kNone) {
      h.depth = 0;
      continue;
    }
    const ChainHead& up = heads[parent[w]];
    h.depth = up.depth + 1;
    std::copy(up.first, up.first + kChainHead - 1, h.first + 1);
  }
  auto chainOf = [&](uint32_t v) {
    const ChainHead& h = heads[v];
    const size_t length = size_t{h.depth} + 1;
    std::vector<uint32_t> chain(h.first, h.first + std::min(length, kChainHead));
    if (length == kChainHead + 1) {
      chain.push_back(source[v]);
    } else if (length > kChainHead + 1) {
      chain.push_back(kElided);
      chain.push_back(source[v]);
    }
    return chain;
  };
  // A prerequisite of v placed last: the one not yet placed when the first pass offered v.
  // Many entities can wait for one cut-off entity, so each answer is kept.
  std::vector<uint32_t> latestOf(n, kNone);
  auto latestPrerequisite = [&](uint32_t v) {
    if (latestOf[v] != kNone) return latestOf[v];
    uint32_t latest = kNone;
    for (uint32_t p : graph.Pre(v))
      if (latest == kNone || a.position[p] > a.position[latest]) latest = p;
    latestOf[v] = latest;
    return latest;
  };
  // Why a frontier entity, which a failed first pass cut off, was not placed.
  auto cutOff = [&](uint32_t f, State notOffered, State tooEarly, State sweep) {
    if (stopPosition == 0) return State::kUnexplained;
    if (a.timesListed[f] == 0) return graph.Pre(f).empty() ? State::kUnexplained : sweep;
    if (firstListed[f] > stopPosition) return notOffered;
    return graph.Pre(f).empty() ? State::kUnexplained : tooEarly;
  };
  // The state of every unplaced entity, listed or not, from the search that labelled it.
  for (uint32_t v = 0; v < n; ++v) {
    if (!unplaced[v]) {
      if (!graph.HasNode(v) && a.timesListed[v] != 0 && a.position[v] == 0)
        a.state[v] = State::kNoAggregationRelation;
      continue;
    }
    switch (label[v]) {
      case kCycle:
        a.state[v] = State::kOnCycle;
        break;
      case kBehind:
        a.state[v] = State::kBehindCycle;
        break;
      case kUnlistedChain:
        a.state[v] = State::kWaitsForUnlisted;
        break;
      case kCutOffChain:
        a.state[v] =
            source[v] == v || (stopPosition != 0 && firstListed[v] > stopPosition)
                ? cutOff(v, State::kNotOffered, State::kOfferedTooEarly, State::kUnexplained)
                : cutOff(source[v], State::kWaitsForNotOffered, State::kWaitsForOfferedTooEarly,
                         State::kWaitsForSkippedSweep);
        break;
      default:
        a.state[v] = State::kUnexplained;
    }
  }
  // For entities without a node: a later line of a repeated relation ID that names them.
  std::vector<uint32_t> repeatLineOf(n, kNone);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!RepeatsWithOtherEnds(structure, i)) continue;
    const RelationLine& line = structure.relations[i];
    for (uint32_t end : {line.aggregating, line.aggregated})
      if (!graph.HasNode(end) && repeatLineOf[end] == kNone)
        repeatLineOf[end] = static_cast<uint32_t>(i);
  }

  a.unplaced.reserve(a.listed - a.placed);
  for (size_t j = 0; j < inputs.size(); ++j) {
    const uint32_t v = inputs[j];
    if (firstListed[v] != j + 1 || a.position[v] != 0) continue;
    Unplaced entry;
    entry.entity = v;
    entry.state = a.state[v];
    switch (entry.state) {
      case State::kNoAggregationRelation:
        entry.repeatLine = repeatLineOf[v];
        break;
      case State::kOnCycle:
        entry.cycle = cycles.Through(v);
        break;
      case State::kBehindCycle:
        entry.chain = chainOf(v);
        entry.cycle = cycles.Through(source[v]);
        break;
      case State::kOfferedTooEarly:
        entry.prerequisite = latestPrerequisite(v);
        break;
      case State::kWaitsForOfferedTooEarly:
        entry.prerequisite = latestPrerequisite(source[v]);
        entry.chain = chainOf(v);
        break;
      case State::kWaitsForUnlisted:
      case State::kWaitsForNotOffered:
      case State::kWaitsForSkippedSweep:
        entry.chain = chainOf(v);
        break;
      case State::kUnexplained:
        if (label[v] == kCutOffChain && source[v] != v &&
            !(stopPosition != 0 && j + 1 > stopPosition))
          entry.chain = chainOf(v);
        break;
      default:
        break;
    }
    if (parent[v] != kNone) {
      entry.waitsFor = parent[v];
      entry.cause = source[v];
    }
    if (unplaced[v]) {
      entry.group = a.groupOf[v];
      entry.behindSet = groupSets.SetOf(a.component[v]);
      if (entry.behindSet != kNone)
        entry.behindCount = groupSets.size[entry.behindSet] - (entry.group != kNone ? 1 : 0);
      if (label[v] == kBehind) {
        entry.nearestGroup = a.groupOf[source[v]];
      } else if (label[v] == kCycle && nearestUpstream[internalGroup[v]] != kNone) {
        entry.nearestGroup = rankOf[nearestUpstream[internalGroup[v]]];
      }
    }
    a.unplaced.push_back(std::move(entry));
  }
  // The unlisted entities on those chains, so that each chain can be followed to its end.
  std::vector<uint8_t> onChain(n, 0);
  for (const Unplaced& e : a.unplaced) {
    if (e.waitsFor == kNone) continue;
    for (uint32_t x = e.waitsFor; x != kNone && !onChain[x] && a.timesListed[x] == 0; x = parent[x])
      onChain[x] = 1;
  }
  for (uint32_t v = 0; v < n; ++v)
    if (onChain[v]) a.waiting.push_back(Waiting{v, parent[v], source[v]});
  return a;
}

}  // namespace plmorder
