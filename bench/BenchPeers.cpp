/*
 * Orders the entities of an aggregation structure topologically, once with Boost.Graph and once
 * with a hand-written Kahn's algorithm. Both work on vertex indices and go back to identifiers
 * only to fill `order`, which is cleared after the sort is done. On a cycle they part: Boost.Graph
 * throws not_a_dag and `order` stays as it was, while Kahn's algorithm returns a list without the
 * entities it could not place.
 */
#include "BenchPeers.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "BenchShapes.h"

namespace MORPLMREBench {

namespace {

// Dense vertex indices for identifiers, and the identifier of each index.
class VertexIndex {
 public:
  explicit VertexIndex(size_t expected) {
    _indexOf.reserve(expected);
    _ids.reserve(expected);
  }
  uint32_t Get(const MORPLMID& id) {
    // The size before insertion is the next free index; try_emplace drops it for a known
    // identifier, so A, B, A gives 0, 1, 0.
    const auto found = _indexOf.try_emplace(id, static_cast<uint32_t>(_ids.size()));
    if (found.second) _ids.push_back(id);
    return found.first->second;
  }
  uint32_t Count() const { return static_cast<uint32_t>(_ids.size()); }
  const MORPLMID& Id(uint32_t vertex) const { return _ids[vertex]; }

 private:
  std::unordered_map<MORPLMID, uint32_t, IdHash> _indexOf;
  std::vector<MORPLMID> _ids;
};

void IndexInputs(const MORListValMORPLMID& inputPlmids, VertexIndex& vertices) {
  for (int k = 1; k <= inputPlmids.Size(); ++k) vertices.Get(inputPlmids[k]);
}

}  // namespace

void BoostTopologicalSort(const MORListValMORPLMID& aggregating,
                          const MORListValMORPLMID& aggregated,
                          const MORListValMORPLMID& inputPlmids, MORListValMORPLMID& order) {
  typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS> Graph;
  VertexIndex vertices(static_cast<size_t>(inputPlmids.Size()));
  IndexInputs(inputPlmids, vertices);
  // Relation ends absent from the input get indices past this size; with vecS vertex storage,
  // add_edge grows the graph to hold them.
  Graph graph(vertices.Count());
  for (int i = 1; i <= aggregating.Size(); ++i) {
    const uint32_t from = vertices.Get(aggregating[i]);
    const uint32_t to = vertices.Get(aggregated[i]);
    boost::add_edge(from, to, graph);
  }
  std::vector<Graph::vertex_descriptor> reversed;
  reversed.reserve(boost::num_vertices(graph));
  // Boost emits a vertex after everything reachable from it, hence the backward loop below.
  boost::topological_sort(graph, std::back_inserter(reversed));
  order.RemoveAll(MORCollec::KeepMemory);
  order.Reserve(static_cast<int>(reversed.size()));
  for (auto v = reversed.rbegin(); v != reversed.rend(); ++v) {
    order.Append(vertices.Id(static_cast<uint32_t>(*v)));
  }
}

void KahnCSR(const MORListValMORPLMID& aggregating, const MORListValMORPLMID& aggregated,
             const MORListValMORPLMID& inputPlmids, MORListValMORPLMID& order) {
  const size_t relations = static_cast<size_t>(aggregating.Size());
  VertexIndex vertices(static_cast<size_t>(inputPlmids.Size()));
  IndexInputs(inputPlmids, vertices);
  std::vector<uint32_t> from(relations), to(relations);
  for (size_t i = 0; i < relations; ++i) {
    from[i] = vertices.Get(aggregating[static_cast<int>(i + 1)]);
    to[i] = vertices.Get(aggregated[static_cast<int>(i + 1)]);
  }

  const uint32_t count = vertices.Count();
  // Counts sit one slot to the right so that the running sum makes first[v] the start of v's
  // targets and first[v + 1] their end. Relations 0-1, 0-2, 1-2 give {0, 2, 1, 0}, then {0, 2, 3,
  // 3}.
  std::vector<uint32_t> first(count + 1, 0), inDegree(count, 0);
  for (size_t i = 0; i < relations; ++i) {
    ++first[from[i] + 1];
    ++inDegree[to[i]];
  }
  for (uint32_t v = 0; v < count; ++v) first[v + 1] += first[v];
  std::vector<uint32_t> next(first.begin(), first.end() - 1), targets(relations);
  for (size_t i = 0; i < relations; ++i) targets[next[from[i]]++] = to[i];

  std::vector<uint32_t> queue;
  queue.reserve(count);
  for (uint32_t v = 0; v < count; ++v) {
    if (inDegree[v] == 0) queue.push_back(v);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t v = queue[head];
    for (uint32_t e = first[v]; e < first[v + 1]; ++e) {
      // A repeated relation is counted twice in inDegree and listed twice in targets, so it
      // cancels out.
      if (--inDegree[targets[e]] == 0) queue.push_back(targets[e]);
    }
  }

  order.RemoveAll(MORCollec::KeepMemory);
  order.Reserve(static_cast<int>(queue.size()));
  for (uint32_t v : queue) order.Append(vertices.Id(v));
}

}  // namespace MORPLMREBench
