// The analysis of an order. Every entity that has a node and is not placed gets its reason in
// linear time: the strongly connected components of the unplaced entities give the cycles,
// and breadth-first searches from the causes (cycles first, then entities nothing offered,
// then entities cut off by a failed first pass) give each other unplaced entity the shortest
// chain of prerequisites to its cause. Long chains and cycles are shown by their ends only.

#include "OrderAnalysis.h"

#include <algorithm>
#include <charconv>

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
  const std::vector<uint8_t>& selfLoop;
  std::vector<uint32_t> fromRootParent;  // previous entity on a shortest path root -> v
  std::vector<uint32_t> toRootNext;      // next entity on a shortest path v -> root
  std::vector<uint32_t> toRootDistance;
  std::vector<std::vector<uint32_t>> rootCycles;  // per component, computed on first use

  CycleFinder(const AggregationGraph& g, const std::vector<uint32_t>& scc,
              const std::vector<uint32_t>& roots, const std::vector<uint8_t>& loops)
      : graph(g), sccOf(scc), sccRoot(roots), selfLoop(loops), rootCycles(roots.size()) {}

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

  // The whole cycle of a component with more than one entity: the root, a successor nearest
  // back to the root, then along the shortest path back to it. A simple cycle.
  std::vector<uint32_t> RootCycle(uint32_t c) const {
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

  // A closed walk through v, first and last entry v, shortened when long; a cycle whenever it
  // is shown in full. Constant time apart from the root's, which is computed once.
  std::vector<uint32_t> Through(uint32_t v) {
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

void AppendNames(std::string& text, const std::vector<uint32_t>& entities, const char* separator,
                 const Structure& structure) {
  for (size_t i = 0; i < entities.size(); ++i) {
    if (i > 0) text += separator;
    if (entities[i] == kElided) {
      text += "...";
    } else {
      AppendPrintable(text, structure.names.Name(entities[i]));
    }
  }
}

void AppendNumber(std::string& text, uint32_t value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

std::string Name(uint32_t entity, const Structure& structure) {
  return Printable(structure.names.Name(entity));
}

}  // namespace

AggregationGraph::AggregationGraph(const Structure& structure, bool migration,
                                   const std::vector<uint8_t>* pLeftOut) {
  const uint32_t n = structure.names.Size();
  _postStart.assign(size_t{n} + 1, 0);
  _preStart.assign(size_t{n} + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < structure.relations.size(); ++i) {
      if (!IsAggregationLine(structure, i)) continue;
      if (pLeftOut != nullptr && (*pLeftOut)[i]) continue;
      const RelationLine& line = LinkedEnds(structure, i, migration);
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

namespace {

// The sets of cycle groups behind which the unplaced entities wait. Components of the
// unplaced entities are visited in topological order (Tarjan numbers them sinks first). A
// component that is no group and whose prerequisites' components all share one set shares
// that set too (chains, fans and hubs), so that only components that add a group or merge
// sets are kept, each with the kept components whose sets it takes in ("with"). That is an
// exact description of every set in linear size.
//
// The sizes of the sets and how many entities to order wait behind each group follow. When
// no kept component merges sets, the kept components form a forest and both are sums along
// it. Otherwise the sets are filled 64 groups at a time with one machine word per kept
// component, each chunk visiting only the kept components that its groups reach: linear in
// the file plus, per kept component, its arcs times the number of chunks that reach it.
struct GroupSets {
  std::vector<uint32_t> repOf;      // per component: the kept component whose set it shares
  std::vector<uint32_t> keptIndex;  // per component: index among the kept ones, or kNone
  std::vector<uint32_t> own;        // per kept component: its own group, or kNone
  std::vector<uint32_t> withStart;  // per kept component: the sets it takes in, in `with`
  std::vector<uint32_t> with;
  std::vector<uint32_t> size;     // per kept component: how many groups its set holds
  std::vector<uint32_t> blocked;  // per group: entities to order in components behind it

  uint32_t SetOf(uint32_t component) const {
    if (repOf.empty()) return kNone;
    const uint32_t r = repOf[component];
    return r == kNone ? kNone : keptIndex[r];
  }
};

// `weight` per entity: 1 for an entity to order, 0 else.
GroupSets ComputeGroupSets(const AggregationGraph& graph, const std::vector<uint8_t>& unplaced,
                           const std::vector<uint32_t>& componentOf,
                           const std::vector<uint32_t>& groupOfComponent, uint32_t groupCount,
                           const std::vector<uint8_t>& weight) {
  const uint32_t n = graph.VertexCount();
  const uint32_t components = static_cast<uint32_t>(groupOfComponent.size());
  // Members per component.
  std::vector<uint32_t> memberStart(size_t{components} + 1, 0);
  for (uint32_t v = 0; v < n; ++v)
    if (unplaced[v]) ++memberStart[componentOf[v] + 1];
  for (uint32_t c = 0; c < components; ++c) memberStart[c + 1] += memberStart[c];
  std::vector<uint32_t> members(memberStart[components]);
  {
    std::vector<uint32_t> fill(memberStart.begin(), memberStart.end() - 1);
    for (uint32_t v = 0; v < n; ++v)
      if (unplaced[v]) members[fill[componentOf[v]]++] = v;
  }

  GroupSets g;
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
        if (!unplaced[p] || componentOf[p] == c) continue;
        const uint32_t r = g.repOf[componentOf[p]];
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

  const size_t keptCount = g.own.size();
  std::vector<uint32_t> users(keptCount, 0);  // entities to order sharing each kept set
  for (uint32_t v = 0; v < n; ++v) {
    if (!unplaced[v] || !weight[v]) continue;
    const uint32_t set = g.SetOf(componentOf[v]);
    if (set != kNone) ++users[set];
  }
  g.size.assign(keptCount, 0);
  g.blocked.assign(groupCount, 0);
  std::vector<uint32_t> keptOfGroup(groupCount, 0);
  for (size_t k = 0; k < keptCount; ++k)
    if (g.own[k] != kNone) keptOfGroup[g.own[k]] = static_cast<uint32_t>(k);

  if (!merges) {
    // A forest: a set is its own group and the set it takes in; a group blocks what its
    // kept component's subtree holds.
    for (size_t k = 0; k < keptCount; ++k) {
      g.size[k] = (g.own[k] != kNone ? 1 : 0) +
                  (g.withStart[k] != g.withStart[k + 1] ? g.size[g.with[g.withStart[k]]] : 0);
    }
    std::vector<uint64_t> subtree(users.begin(), users.end());
    for (size_t k = keptCount; k-- > 0;) {
      if (g.withStart[k] != g.withStart[k + 1]) subtree[g.with[g.withStart[k]]] += subtree[k];
      if (g.own[k] != kNone) g.blocked[g.own[k]] = static_cast<uint32_t>(subtree[k]);
    }
    return g;
  }

  std::vector<uint32_t> succStart(keptCount + 1, 0);
  for (uint32_t p : g.with) ++succStart[p + 1];
  for (size_t k = 0; k < keptCount; ++k) succStart[k + 1] += succStart[k];
  std::vector<uint32_t> succs(g.with.size());
  {
    std::vector<uint32_t> fill(succStart.begin(), succStart.end() - 1);
    for (size_t k = 0; k < keptCount; ++k)
      for (uint32_t i = g.withStart[k]; i < g.withStart[k + 1]; ++i)
        succs[fill[g.with[i]]++] = static_cast<uint32_t>(k);
  }
  std::vector<uint64_t> word(keptCount, 0);
  std::vector<uint32_t> stamp(keptCount, kNone);
  std::vector<uint32_t> reached, stack;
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
        for (uint32_t i = succStart[u]; i < succStart[u + 1]; ++i) {
          if (stamp[succs[i]] == chunk) continue;
          stamp[succs[i]] = chunk;
          stack.push_back(succs[i]);
        }
      }
    }
    std::sort(reached.begin(), reached.end());
    for (uint32_t k : reached) {
      uint64_t w = 0;
      const uint32_t own = g.own[k];
      if (own != kNone && own >= base && own < last) w = uint64_t{1} << (own - base);
      for (uint32_t i = g.withStart[k]; i < g.withStart[k + 1]; ++i)
        if (stamp[g.with[i]] == chunk) w |= word[g.with[i]];
      word[k] = w;
      g.size[k] += static_cast<uint32_t>(__builtin_popcountll(w));
      if (users[k] == 0) continue;
      for (; w != 0; w &= w - 1) g.blocked[base + __builtin_ctzll(w)] += users[k];
    }
  }
  return g;
}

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
  a.onCycle.assign(n, 0);
  a.component.assign(n, kNone);
  a.groupOf.assign(n, kNone);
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
    a.onCycle[v] = internalGroup[v] != kNone;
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
  auto cutOff = [&](uint32_t f, Reason notOffered, Reason tooEarly, Reason sweep) {
    if (stopPosition == 0) return Reason::kUnexplained;
    if (a.timesListed[f] == 0) return graph.Pre(f).empty() ? Reason::kUnexplained : sweep;
    if (firstListed[f] > stopPosition) return notOffered;
    return graph.Pre(f).empty() ? Reason::kUnexplained : tooEarly;
  };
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
    if (!graph.HasNode(v)) {
      entry.reason = Reason::kNoAggregationRelation;
      entry.repeatLine = repeatLineOf[v];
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

std::string ExplainUnplaced(const Unplaced& e, const OrderAnalysis& a, const Structure& structure) {
  // The reasons of cycles come first: most entries of a structure with cycles have them, so
  // their text is built in one string.
  if (e.reason == Reason::kOnCycle || e.reason == Reason::kBehindCycle) {
    std::string text;
    text.reserve(256);
    if (e.reason == Reason::kOnCycle) {
      text += "it lies on a cycle: ";
      AppendNames(text, e.cycle, " -> ", structure);
      text += " (group ";
      AppendNumber(text, e.group + 1);
      text += ')';
      if (e.behindCount > 0) {
        text += "; it also waits behind ";
        AppendNumber(text, e.behindCount);
        text += e.behindCount == 1 ? " other cycle group" : " other cycle groups";
        text += ", the nearest group ";
        AppendNumber(text, e.nearestGroup + 1);
      }
      return text;
    }
    if (e.behindCount > 1) {
      text += "it waits behind ";
      AppendNumber(text, e.behindCount);
      text += " cycle groups, the nearest: ";
    } else {
      text += "it waits behind a cycle: ";
    }
    AppendNames(text, e.chain, " <- ", structure);
    text += ", and ";
    AppendPrintable(text, structure.names.Name(e.chain.back()));
    text += " lies on the cycle ";
    AppendNames(text, e.cycle, " -> ", structure);
    text += " (group ";
    AppendNumber(text, e.nearestGroup + 1);
    text += ')';
    return text;
  }
  const std::string chain = Names(e.chain, " <- ", structure);
  const std::string cause = e.chain.empty() ? std::string() : Name(e.chain.back(), structure);
  const std::string stop = a.stoppedAt == kNone ? std::string() : Name(a.stoppedAt, structure);
  const std::string prerequisite =
      e.prerequisite == kNone ? std::string() : Name(e.prerequisite, structure);
  switch (e.reason) {
    case Reason::kNoAggregationRelation: {
      std::string text = "it is in no aggregation relation";
      if (e.repeatLine != kNone) {
        const RelationLine& line = structure.relations[e.repeatLine];
        const uint32_t first = structure.firstRelationLine[line.relation];
        text = "it is in no aggregation relation of the default run: line " +
               std::to_string(structure.relationFileLine[e.repeatLine]) +
               " names it, but repeats the relation ID \"" + Name(line.relation, structure) +
               "\" of line " + std::to_string(structure.relationFileLine[first]) +
               " with other ends; the default run uses the first line's ends, --migration each "
               "line's";
      }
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
    case Reason::kBehindCycle:
      break;  // above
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

std::string DescribeGroup(uint32_t g, const OrderAnalysis& a, const Structure& structure) {
  constexpr size_t kShownMembers = 20;
  const CycleGroup& group = a.groups[g];
  const size_t size = group.members.size();
  std::string text = "group " + std::to_string(g + 1) + ": " + std::to_string(size) +
                     (size == 1 ? " entity: " : " entities: ");
  if (size <= kShownMembers) {
    text += Names(group.members, ", ", structure);
  } else {
    std::vector<uint32_t> shown(group.members.begin(), group.members.begin() + kShownMembers);
    text +=
        Names(shown, ", ", structure) + " and " + std::to_string(size - kShownMembers) + " more";
  }
  text += "; cycle: ";
  const std::vector<uint32_t>& cycle = group.cycle;
  if (cycle.size() <= kShownMembers + 1) {
    text += Names(cycle, " -> ", structure);
  } else {
    // The first entities and the way back to the start.
    std::vector<uint32_t> shown(cycle.begin(), cycle.begin() + kShownMembers - 4);
    shown.push_back(kElided);
    shown.insert(shown.end(), cycle.end() - 3, cycle.end());
    text +=
        Names(shown, " -> ", structure) + " (" + std::to_string(cycle.size() - 1) + " entities)";
  }
  text += "; " + std::to_string(group.blocked) +
          (group.blocked == 1 ? " entity waits behind it" : " entities wait behind it");
  return text;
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
