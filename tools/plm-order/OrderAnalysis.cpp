// The analysis of an order. Every entity that has a node and is not placed gets its reason in
// linear time: the strongly connected components of the unplaced entities give the cycles,
// and breadth-first searches from the causes (cycles first, then entities nothing offered,
// then entities cut off by a failed first pass) give each other unplaced entity the shortest
// chain of prerequisites to its cause. Long chains and cycles are shown by their ends only.

#include "OrderAnalysis.h"

#include <algorithm>

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;
constexpr size_t kChainHead = 5;  // entities shown before an elision, the last one after it
constexpr size_t kCycleHead = 4;  // entities shown from a cycle's start, before an elision
constexpr size_t kCycleTail = 3;  // entities shown before its end, after an elision

// How an unplaced entity came by its reason.
enum Label : uint8_t { kUnlabelled, kCycle, kBehind, kUnlistedChain, kCutOffChain };

struct CycleFinder {
  const AggregationGraph& graph;
  const std::vector<uint32_t>& sccOf;
  const std::vector<uint32_t>& sccRoot;
  std::vector<uint32_t> fromRootParent;  // previous entity on a shortest path root -> v
  std::vector<uint32_t> toRootNext;      // next entity on a shortest path v -> root
  std::vector<uint32_t> toRootDistance;
  std::vector<std::vector<uint32_t>> rootCycles;  // per component, computed on first use

  CycleFinder(const AggregationGraph& g, const std::vector<uint32_t>& scc,
              const std::vector<uint32_t>& roots)
      : graph(g), sccOf(scc), sccRoot(roots), rootCycles(roots.size()) {}

  bool SelfLoop(uint32_t v) const {
    for (uint32_t w : graph.Post(v))
      if (w == v) return true;
    return false;
  }

  // Breadth-first trees inside each component with more than one entity, from and to its root.
  void BuildTrees(const std::vector<uint32_t>& componentSize) {
    const uint32_t n = graph.VertexCount();
    fromRootParent.assign(n, kNone);
    toRootNext.assign(n, kNone);
    toRootDistance.assign(n, 0);
    std::vector<uint32_t> queue;
    for (uint32_t c = 0; c < sccRoot.size(); ++c) {
      if (componentSize[c] < 2) continue;
      const uint32_t root = sccRoot[c];
      for (int direction = 0; direction < 2; ++direction) {
        std::vector<uint32_t>& link = direction == 0 ? fromRootParent : toRootNext;
        link[root] = root;
        queue.assign(1, root);
        for (size_t head = 0; head < queue.size(); ++head) {
          const uint32_t u = queue[head];
          for (uint32_t w : direction == 0 ? graph.Post(u) : graph.Pre(u)) {
            if (sccOf[w] != c || link[w] != kNone) continue;
            link[w] = u;
            if (direction == 1) toRootDistance[w] = toRootDistance[u] + 1;
            queue.push_back(w);
          }
        }
      }
    }
  }

  static std::vector<uint32_t> Shortened(const std::vector<uint32_t>& walk) {
    if (walk.size() <= kCycleHead + kCycleTail + 1) return walk;
    std::vector<uint32_t> shown(walk.begin(), walk.begin() + kCycleHead);
    shown.push_back(kElided);
    shown.insert(shown.end(), walk.end() - kCycleTail, walk.end());
    return shown;
  }

  // A closed walk through v, first and last entry v; a cycle whenever it is shown in full.
  std::vector<uint32_t> Through(uint32_t v) {
    if (SelfLoop(v)) return {v, v};
    const uint32_t c = sccOf[v];
    const uint32_t root = sccRoot[c];
    if (v == root) {
      // Once per component: the root, a successor nearest back to the root, then back to it.
      if (rootCycles[c].empty()) {
        uint32_t best = kNone;
        for (uint32_t w : graph.Post(root))
          if (sccOf[w] == c && (best == kNone || toRootDistance[w] < toRootDistance[best]))
            best = w;
        std::vector<uint32_t> walk{root};
        for (uint32_t x = best; x != root; x = toRootNext[x]) walk.push_back(x);
        walk.push_back(root);
        rootCycles[c] = Shortened(walk);
      }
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
      for (size_t j = 0; j + 1 < tail.size(); ++j) {
        if (tail[j] != head[i]) continue;
        std::vector<uint32_t> cycle(head.begin(), head.begin() + i + 1);
        cycle.insert(cycle.end(), tail.begin() + j + 1, tail.end());
        return cycle;
      }
    }
    head.push_back(kElided);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
};

// Tarjan's strongly connected components of the entities for which `member` holds, over the
// edges between them, without recursion. Returns the component count; `sccOf` is kNone for
// non-members, `roots` holds each component's root.
uint32_t StronglyConnected(const AggregationGraph& graph, const std::vector<uint8_t>& member,
                           std::vector<uint32_t>& sccOf, std::vector<uint32_t>& roots,
                           std::vector<uint32_t>& sizes) {
  const uint32_t n = graph.VertexCount();
  std::vector<uint32_t> index(n, kNone);
  std::vector<uint32_t> low(n, 0);
  std::vector<uint8_t> onStack(n, 0);
  std::vector<uint32_t> stack;
  struct Frame {
    uint32_t v;
    const uint32_t* pNext;
  };
  std::vector<Frame> frames;
  sccOf.assign(n, kNone);
  uint32_t counter = 0;
  for (uint32_t start = 0; start < n; ++start) {
    if (!member[start] || index[start] != kNone) continue;
    index[start] = low[start] = counter++;
    stack.push_back(start);
    onStack[start] = 1;
    frames.push_back(Frame{start, graph.Post(start).begin()});
    while (!frames.empty()) {
      const uint32_t v = frames.back().v;
      if (frames.back().pNext != graph.Post(v).end()) {
        const uint32_t w = *frames.back().pNext++;
        if (!member[w]) continue;
        if (index[w] == kNone) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = 1;
          frames.push_back(Frame{w, graph.Post(w).begin()});
        } else if (onStack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) low[frames.back().v] = std::min(low[frames.back().v], low[v]);
      if (low[v] != index[v]) continue;
      const uint32_t component = static_cast<uint32_t>(roots.size());
      roots.push_back(v);
      sizes.push_back(0);
      uint32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        onStack[w] = 0;
        sccOf[w] = component;
        ++sizes[component];
      } while (w != v);
    }
  }
  return static_cast<uint32_t>(roots.size());
}

std::string Names(const std::vector<uint32_t>& entities, const char* separator,
                  const Structure& structure) {
  std::string text;
  for (size_t i = 0; i < entities.size(); ++i) {
    if (i > 0) text += separator;
    if (entities[i] == kElided) {
      text += "...";
    } else {
      text += Printable(structure.names.Name(entities[i]));
    }
  }
  return text;
}

std::string Name(uint32_t entity, const Structure& structure) {
  return Printable(structure.names.Name(entity));
}

}  // namespace

AggregationGraph::AggregationGraph(const Structure& structure, bool migration) {
  const uint32_t n = structure.names.Size();
  _postStart.assign(size_t{n} + 1, 0);
  _preStart.assign(size_t{n} + 1, 0);
  // The ends the library links for rel line i.
  auto ends = [&](size_t i) -> const RelationLine& {
    const RelationLine& line = structure.relations[i];
    return migration ? line : structure.relations[structure.firstRelationLine[line.relation]];
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < structure.relations.size(); ++i) {
      if (!structure.types[structure.relationType[i]].aggregation) continue;
      const RelationLine& line = ends(i);
      if (pass == 0) {
        ++_postStart[line.aggregating + 1];
        ++_preStart[line.aggregated + 1];
      } else {
        _post[_postStart[line.aggregating]++] = line.aggregated;
        _pre[_preStart[line.aggregated]++] = line.aggregating;
      }
    }
    if (pass == 0) {
      for (uint32_t v = 0; v < n; ++v) {
        _postStart[v + 1] += _postStart[v];
        _preStart[v + 1] += _preStart[v];
      }
      _post.resize(_postStart[n]);
      _pre.resize(_preStart[n]);
    }
  }
  // The second pass moved every start to the next one's; shift them back.
  for (uint32_t v = n; v > 0; --v) {
    _postStart[v] = _postStart[v - 1];
    _preStart[v] = _preStart[v - 1];
  }
  _postStart[0] = 0;
  _preStart[0] = 0;
}

OrderAnalysis AnalyzeOrder(const Structure& structure, const AggregationGraph& graph,
                           const std::vector<uint32_t>& order) {
  const uint32_t n = structure.names.Size();
  OrderAnalysis a;
  a.position.assign(n, 0);
  for (size_t k = 0; k < order.size(); ++k)
    if (a.position[order[k]] == 0) a.position[order[k]] = static_cast<uint32_t>(k + 1);

  const std::vector<uint32_t>& inputs = structure.inputs;
  std::vector<uint32_t> firstListed(n, 0);  // 1-based position in the list
  a.timesListed.assign(n, 0);
  size_t stopPosition = 0;  // 1-based; 0: the first pass did not fail
  for (size_t j = 0; j < inputs.size(); ++j) {
    const uint32_t v = inputs[j];
    if (a.timesListed[v]++ == 0) {
      firstListed[v] = static_cast<uint32_t>(j + 1);
      ++a.listed;
      if (a.position[v] != 0) ++a.placed;
    } else if (a.timesListed[v] == 2) {
      a.repeated.push_back(v);
    }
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
  for (uint32_t v : order)
    if (a.timesListed[v] == 0) a.unlisted.push_back(v);

  // The entities with a node that are not placed, and their cycles.
  std::vector<uint8_t> unplaced(n, 0);
  bool anyUnplaced = false;
  for (uint32_t v = 0; v < n; ++v) {
    unplaced[v] = graph.HasNode(v) && a.position[v] == 0;
    anyUnplaced = anyUnplaced || unplaced[v];
  }
  a.onCycle.assign(n, 0);
  a.component.assign(n, kNone);
  if (!anyUnplaced && a.placed == a.listed) return a;

  std::vector<uint32_t> roots, sizes;
  StronglyConnected(graph, unplaced, a.component, roots, sizes);
  CycleFinder cycles(graph, a.component, roots);
  bool anyComponent = false;
  for (uint32_t v = 0; v < n; ++v) {
    if (!unplaced[v]) continue;
    a.onCycle[v] = sizes[a.component[v]] > 1 || cycles.SelfLoop(v);
    anyComponent = anyComponent || sizes[a.component[v]] > 1;
  }
  if (a.placed == a.listed) return a;
  if (anyComponent) cycles.BuildTrees(sizes);

  // Breadth-first labelling from the causes, strongest first.
  std::vector<uint8_t> label(n, kUnlabelled);
  std::vector<uint32_t> parent(n, kNone);
  std::vector<uint32_t> source(n, kNone);
  std::vector<uint32_t> queue;
  auto spread = [&](Label reachedLabel) {
    for (size_t head = 0; head < queue.size(); ++head) {
      const uint32_t u = queue[head];
      for (uint32_t w : graph.Post(u)) {
        if (!unplaced[w] || label[w] != kUnlabelled) continue;
        label[w] = reachedLabel;
        parent[w] = u;
        source[w] = source[u];
        queue.push_back(w);
      }
    }
    queue.clear();
  };
  auto seed = [&](uint32_t v, Label l) {
    label[v] = l;
    source[v] = v;
    queue.push_back(v);
  };
  for (uint32_t v = 0; v < n; ++v)
    if (a.onCycle[v]) seed(v, kCycle);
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

  auto chainOf = [&](uint32_t v) {
    std::vector<uint32_t> chain;
    for (uint32_t x = v; x != kNone; x = parent[x]) {
      if (chain.size() == kChainHead && parent[x] != kNone) {
        chain.push_back(kElided);
        chain.push_back(source[v]);
        break;
      }
      chain.push_back(x);
    }
    return chain;
  };
  // A prerequisite of v placed last: the one not yet placed when the first pass offered v.
  auto latestPrerequisite = [&](uint32_t v) {
    uint32_t latest = kNone;
    for (uint32_t p : graph.Pre(v))
      if (latest == kNone || a.position[p] > a.position[latest]) latest = p;
    return latest;
  };
  // Why a frontier entity, which a failed first pass cut off, was not placed.
  auto cutOff = [&](uint32_t f, Reason notOffered, Reason tooEarly, Reason sweep) {
    if (stopPosition == 0) return Reason::kUnexplained;
    if (a.timesListed[f] == 0) return graph.Pre(f).empty() ? Reason::kUnexplained : sweep;
    if (firstListed[f] > stopPosition) return notOffered;
    return graph.Pre(f).empty() ? Reason::kUnexplained : tooEarly;
  };

  for (size_t j = 0; j < inputs.size(); ++j) {
    const uint32_t v = inputs[j];
    if (firstListed[v] != j + 1 || a.position[v] != 0) continue;
    Unplaced entry;
    entry.entity = v;
    if (!graph.HasNode(v)) {
      entry.reason = Reason::kNoAggregationRelation;
    } else if (label[v] == kCycle) {
      entry.reason = Reason::kOnCycle;
      entry.cycle = cycles.Through(v);
    } else if (label[v] == kBehind) {
      entry.reason = Reason::kBehindCycle;
      entry.chain = chainOf(v);
      entry.cycle = cycles.Through(source[v]);
    } else if (label[v] == kUnlistedChain) {
      entry.reason = Reason::kWaitsForUnlisted;
      entry.chain = chainOf(v);
    } else if (label[v] == kCutOffChain &&
               (source[v] == v || (stopPosition != 0 && j + 1 > stopPosition))) {
      entry.reason = cutOff(v, Reason::kNotOffered, Reason::kOfferedTooEarly, Reason::kUnexplained);
      if (entry.reason == Reason::kOfferedTooEarly) entry.prerequisite = latestPrerequisite(v);
    } else if (label[v] == kCutOffChain) {
      entry.chain = chainOf(v);
      entry.reason = cutOff(source[v], Reason::kWaitsForNotOffered,
                            Reason::kWaitsForOfferedTooEarly, Reason::kWaitsForSkippedSweep);
      if (entry.reason == Reason::kWaitsForOfferedTooEarly)
        entry.prerequisite = latestPrerequisite(source[v]);
    } else {
      entry.reason = Reason::kUnexplained;
    }
    a.unplaced.push_back(std::move(entry));
  }
  return a;
}

std::string ExplainUnplaced(const Unplaced& e, const OrderAnalysis& a, const Structure& structure) {
  const std::string chain = Names(e.chain, " <- ", structure);
  const std::string cause = e.chain.empty() ? std::string() : Name(e.chain.back(), structure);
  const std::string stop = a.stoppedAt == kNone ? std::string() : Name(a.stoppedAt, structure);
  const std::string prerequisite =
      e.prerequisite == kNone ? std::string() : Name(e.prerequisite, structure);
  switch (e.reason) {
    case Reason::kNoAggregationRelation: {
      std::string text = "it is in no aggregation relation";
      if (e.entity != a.stoppedAt) return text;
      text += ", so the first pass stopped at it";
      const size_t count = a.notOffered.size();
      if (count == 0) return text;
      constexpr size_t kShown = 8;
      std::vector<uint32_t> shown(a.notOffered.begin(),
                                  a.notOffered.begin() + std::min(count, kShown));
      text += count == 1 ? " and the later entity "
                         : " and the " + std::to_string(count) + " later entities ";
      text += Names(shown, ", ", structure);
      if (count > kShown) text += " and " + std::to_string(count - kShown) + " more";
      text += count == 1 ? " was not offered" : " were not offered";
      return text;
    }
    case Reason::kNotOffered:
      return "it was not offered: the first pass stopped at " + stop +
             ", which is in no aggregation relation";
    case Reason::kOfferedTooEarly:
      return "the first pass offered it before its prerequisite " + prerequisite +
             " was placed, then stopped at " + stop + ", so nothing offered it again";
    case Reason::kOnCycle:
      return "it lies on a cycle: " + Names(e.cycle, " -> ", structure);
    case Reason::kBehindCycle:
      return "it waits behind a cycle: " + chain + ", and " + cause + " lies on the cycle " +
             Names(e.cycle, " -> ", structure);
    case Reason::kWaitsForUnlisted:
      return "it waits for " + cause +
             ", which nothing offered because it is not in the list to order: " + chain;
    case Reason::kWaitsForNotOffered:
      return "it waits for " + cause +
             ", which was not offered because the first pass stopped at " + stop + ": " + chain;
    case Reason::kWaitsForOfferedTooEarly:
      return "it waits for " + cause + ", which the first pass offered before its prerequisite " +
             prerequisite + " was placed, then stopped at " + stop + ": " + chain;
    case Reason::kWaitsForSkippedSweep:
      return "it waits for " + cause +
             ", which only the sweep would have offered, and the sweep did not run because the "
             "first pass stopped at " +
             stop + ": " + chain;
    case Reason::kUnexplained:
      break;
  }
  if (e.chain.size() > 1)
    return "it waits for " + cause +
           ", which is not placed although all its prerequisites are: " + chain;
  return "it is not placed although all its prerequisites are";
}

std::string ExplainUnlisted(uint32_t entity, const OrderAnalysis& a, const AggregationGraph& graph,
                            const Structure& structure) {
  // The prerequisite placed last is the one whose sweep offered it.
  uint32_t by = kNone;
  for (uint32_t p : graph.Pre(entity))
    if (a.position[p] != 0 && (by == kNone || a.position[p] > a.position[by])) by = p;
  std::string text = "placed although it is not in the list to order";
  if (by != kNone)
    text +=
        ": the sweep offered it once " + Name(by, structure) + ", which aggregates it, was placed";
  return text;
}

bool ComputeLevels(const AggregationGraph& graph, const OrderAnalysis& a,
                   const Structure& structure, const std::vector<uint32_t>& order,
                   std::vector<uint32_t>& levels, std::string& error) {
  std::vector<uint32_t> levelOf(graph.VertexCount(), 0);
  levels.assign(order.size(), 0);
  for (size_t k = 0; k < order.size(); ++k) {
    const uint32_t v = order[k];
    uint32_t level = 0;
    for (uint32_t p : graph.Pre(v)) {
      if (a.position[p] == 0 || a.position[p] > k) {
        error = "the order places " + Name(v, structure) + " before its prerequisite " +
                Name(p, structure);
        return false;
      }
      level = std::max(level, levelOf[p] + 1);
    }
    levelOf[v] = level;
    levels[k] = level;
  }
  return true;
}

}  // namespace plmorder
