// Tarjan's algorithm with an explicit stack of frames instead of recursion.

#include "analysis/Components.h"

#include <algorithm>

#include "input/NameTable.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;
// The index of an entity that is no member, of a member not reached yet, and of a member whose
// component is complete: one read per arc tells all the walk needs.
constexpr uint32_t kOutside = kNone;
constexpr uint32_t kUnvisited = kNone - 1;
constexpr uint32_t kFinished = kNone - 2;

}  // namespace

uint32_t StronglyConnected(const AggregationGraph& graph, const std::vector<uint8_t>& member,
                           std::vector<uint32_t>& sccOf, std::vector<uint32_t>& roots,
                           std::vector<uint32_t>& sizes) {
  const uint32_t n = graph.VertexCount();
  std::vector<uint32_t> index(n);
  for (uint32_t v = 0; v < n; ++v) index[v] = member[v] ? kUnvisited : kOutside;
  std::vector<uint32_t> low(n, 0);
  std::vector<uint32_t> stack;
  struct Frame {
    uint32_t v;
    const uint32_t* pNext;
    const uint32_t* pEnd;
  };
  std::vector<Frame> frames;
  sccOf.assign(n, kNone);
  uint32_t counter = 0;
  for (uint32_t start = 0; start < n; ++start) {
    if (index[start] != kUnvisited) continue;
    index[start] = low[start] = counter++;
    stack.push_back(start);
    frames.push_back(Frame{start, graph.Post(start).begin(), graph.Post(start).end()});
    while (!frames.empty()) {
      const uint32_t v = frames.back().v;
      if (frames.back().pNext != frames.back().pEnd) {
        const uint32_t w = *frames.back().pNext++;
        const uint32_t at = index[w];
        if (at == kOutside || at == kFinished) continue;
        if (at == kUnvisited) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          frames.push_back(Frame{w, graph.Post(w).begin(), graph.Post(w).end()});
        } else {
          low[v] = std::min(low[v], at);  // on the stack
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
        index[w] = kFinished;
        sccOf[w] = component;
        ++sizes[component];
      } while (w != v);
    }
  }
  return static_cast<uint32_t>(roots.size());
}

}  // namespace plmorder
