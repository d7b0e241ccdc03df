// The DOT graph of --dot.

#include "report/Dot.h"

#include "report/DotParts.h"

namespace plmorder {

namespace {

// Draws the graph in one pass over the writer: graph defaults and legend first, then a box for
// each entity that has a node or is listed, then the arrows. The vertex number is the DOT node
// name in both loops, so boxes and arrows meet without a lookup table.
constexpr uint32_t kNone = NameTable::kNone;

}  // namespace

void WriteDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
              const OrderAnalysis& a, bool markUnplaced) {
  out.Put(
      "digraph aggregation {\n"
      "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
      "  edge [color=\"gray30\"];\n");
  PutLegend(out, false);
  const uint32_t n = graph.VertexCount();
  for (uint32_t v = 0; v < n; ++v) {
    const bool listed = a.timesListed[v] != 0;
    if (!graph.HasNode(v) && !listed) continue;
    out.Put("  n");
    out.PutNumber(v);
    out.Put(" [label=\"");
    PutDotText(out, structure.names.Name(v));
    Look look = Look::kPlaced;
    // Position 0 means not placed, so the places shown start at 1.
    if (a.position[v] != 0) {
      out.Put("\\n#");
      out.PutNumber(a.position[v]);
      if (!listed) out.Put(" (not listed)");
      look = listed ? Look::kPlaced : Look::kPlacedUnlisted;
    } else if (markUnplaced) {
      out.Put(listed ? "\\nnot placed" : "\\nnot listed");
      // The cycle test comes first, so an unlisted entity on a cycle still shows the cycle's look.
      look = a.OnCycle(v)                        ? Look::kOnCycle
             : a.state[v] == State::kBehindCycle ? Look::kBehindCycle
             : listed                            ? Look::kUnplaced
                                                 : Look::kUnlisted;
    }
    out.Put('"');
    PutLook(out, look);
    out.Put("];\n");
  }
  std::vector<uint32_t> targets;
  for (uint32_t v = 0; v < n; ++v) {
    DistinctPost(graph, v, targets);
    for (uint32_t w : targets) {
      // Two cycles may be joined by an arrow that lies on neither, so both ends must share a
      // component.
      const bool cycle =
          a.OnCycle(v) && a.component[v] != kNone && a.component[v] == a.component[w];
      PutArrow(out, v, w, cycle ? kCycleArrow : "");
    }
  }
  out.Put("}\n");
}

}  // namespace plmorder
