// The parts of the DOT writers. Bytes that are no valid UTF-8 are written as U+FFFD, so that
// every reader accepts the output.

#include "report/DotParts.h"

#include <algorithm>

#include "util/Text.h"

namespace plmorder {

void PutDotText(Writer& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(c);
      ++i;
      continue;
    }
    const size_t length = Utf8Length(text.substr(i));
    if (length == 0) {
      out.Put("\xEF\xBF\xBD");
      ++i;
    } else {
      out.Put(text.substr(i, length));
      i += length;
    }
  }
}

void PutLook(Writer& out, Look look) {
  switch (look) {
    case Look::kPlaced:
      break;
    case Look::kPlacedUnlisted:
      out.Put(", style=\"rounded,dashed\"");
      break;
    case Look::kOnCycle:
      out.Put(", style=\"rounded,filled,bold\", color=\"#b00020\", fillcolor=\"#fde0e0\"");
      break;
    case Look::kBehindCycle:
      out.Put(", style=\"rounded,filled\", color=\"#b35900\", fillcolor=\"#ffe8c7\"");
      break;
    case Look::kUnplaced:
      out.Put(", style=\"rounded,filled\", color=\"#5b3d99\", fillcolor=\"#ece6f7\"");
      break;
    case Look::kUnlisted:
      out.Put(", style=\"rounded,dashed\", color=\"gray50\", fontcolor=\"gray40\"");
      break;
    case Look::kNotOffered:
      out.Put(", style=\"rounded,filled\", color=\"#1f4e9c\", fillcolor=\"#e0ebfb\"");
      break;
    case Look::kStop:
      out.Put(", shape=octagon, style=\"filled,bold\", color=\"#1f4e9c\", fillcolor=\"#e0ebfb\"");
      break;
  }
}

void PutLegend(Writer& out, bool problems) {
  out.Put(
      "  subgraph cluster_legend {\n"
      "    label=\"Legend (red arrows lie on a cycle)\"; fontname=\"Helvetica\"; "
      "color=\"gray60\";\n");
  struct Key {
    const char* id;
    const char* label;
    Look look;
    bool problemsOnly;
  };
  static const Key kKeys[] = {
      {"key_placed", "placed\\n#place in the order", Look::kPlaced, false},
      {"key_placed_unlisted", "placed, not in the list", Look::kPlacedUnlisted, false},
      {"key_cycle", "not placed:\\non a cycle", Look::kOnCycle, false},
      {"key_behind", "not placed:\\nwaits behind a cycle", Look::kBehindCycle, false},
      {"key_unplaced", "not placed:\\nanother cause", Look::kUnplaced, false},
      {"key_unlisted", "not in the list,\\nnot placed", Look::kUnlisted, false},
      {"key_not_offered", "not offered: listed after\\nwhere the first pass stopped",
       Look::kNotOffered, true},
      {"key_stop", "in no aggregation relation:\\nthe first pass stopped at it", Look::kStop, true},
  };
  const char* previous = nullptr;
  for (const Key& key : kKeys) {
    if (key.problemsOnly && !problems) continue;
    out.Put("    ");
    out.Put(key.id);
    out.Put(" [label=\"");
    out.Put(key.label);
    out.Put("\"");
    PutLook(out, key.look);
    out.Put("];\n");
    // Invisible arrows keep the samples in one column.
    if (previous != nullptr) {
      out.Put("    ");
      out.Put(previous);
      out.Put(" -> ");
      out.Put(key.id);
      out.Put(" [style=invis];\n");
    }
    previous = key.id;
  }
  if (problems) {
    out.Put(
        "    key_more [label=\"+N more\", shape=note, color=\"gray50\"];\n"
        "    ");
    out.Put(previous);
    out.Put(" -> key_more [style=invis];\n");
  }
  out.Put("  }\n");
}

bool IsUnplaced(const AggregationGraph& graph, const OrderAnalysis& a, uint32_t v) {
  return graph.HasNode(v) && a.position[v] == 0;
}

// Per name: 1 for an unplaced entity that is on no cycle and that a chain of unplaced
// prerequisites links to one.
std::vector<uint8_t> BehindCycle(const AggregationGraph& graph, const OrderAnalysis& a) {
  const uint32_t n = graph.VertexCount();
  std::vector<uint8_t> behind(n, 0);
  std::vector<uint32_t> queue;
  for (uint32_t v = 0; v < n; ++v)
    if (a.onCycle[v] && IsUnplaced(graph, a, v)) queue.push_back(v);
  for (size_t head = 0; head < queue.size(); ++head) {
    for (uint32_t w : graph.Post(queue[head])) {
      if (a.onCycle[w] || behind[w] || !IsUnplaced(graph, a, w)) continue;
      behind[w] = 1;
      queue.push_back(w);
    }
  }
  return behind;
}

void PutNode(Writer& out, const Structure& structure, uint32_t v, const char* indent,
             std::string_view note, Look look) {
  out.Put(indent);
  out.Put('n');
  out.PutNumber(v);
  out.Put(" [label=\"");
  PutDotText(out, structure.names.Name(v));
  if (!note.empty()) {
    out.Put("\\n");
    out.Put(note);
  }
  out.Put('"');
  PutLook(out, look);
  out.Put("];\n");
}

void PutArrow(Writer& out, uint32_t from, uint32_t to, const char* attributes) {
  out.Put("  n");
  out.PutNumber(from);
  out.Put(" -> n");
  out.PutNumber(to);
  out.Put(attributes);
  out.Put(";\n");
}

// The distinct targets of v's arrows, sorted.
void DistinctPost(const AggregationGraph& graph, uint32_t v, std::vector<uint32_t>& targets) {
  const AggregationGraph::Range post = graph.Post(v);
  targets.assign(post.begin(), post.end());
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
}

}  // namespace plmorder
