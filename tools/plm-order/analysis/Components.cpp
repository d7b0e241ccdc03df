// Tarjan's algorithm with an explicit stack of frames instead of recursion.

#include "analysis/Components.h"

#include <algorithm>

#include "input/NameTable.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

}  // namespace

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

}  // namespace plmorder
