// The parts of the DOT writers. Bytes that are no valid UTF-8 are written as U+FFFD and
// control bytes as the text \xHH, so that every reader accepts the output and dot -Tsvg writes
// well-formed XML.

#include "report/DotParts.h"

#include <algorithm>

#include "util/Text.h"

namespace plmorder {

// Turns names, looks, legend samples and arrows into DOT text, piece by piece on the writer it is
// given. Only entity names pass through the escaping here; labels, notes and attributes go out as
// they are and must already be DOT text. PutLook writes attributes that follow a label, so it has
// to be called inside an open attribute list, after the closing quote and before the bracket that
// ends the list.
void PutDotText(Writer& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(c);
      ++i;
      continue;
    }
    // A control byte would reach the SVG that dot writes, where XML allows none of most of
    // them: it is shown as the text \xHH, the way messages show it.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // The output holds two backslashes, which DOT reads as one: byte 0x0A is written as \\x0A
      // and the label shows \x0A.
      out.Put("\\\\x");
      out.Put(kHex[byte >> 4]);
      out.Put(kHex[byte & 0xF]);
      ++i;
      continue;
    }
    const size_t length = Utf8Length(text.substr(i));
    if (length == 0) {
      // A length of 0 marks a byte that starts no valid sequence. Only that byte is replaced, and
      // the next one is tried as a new start, so the loop still moves on.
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
    // Adds nothing: the node keeps the defaults set at the head of the graph.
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

// Runs through a fixed table and writes the samples that pass both filters. With the default
// arguments and problems false, the six keys not marked problemsOnly appear and the "+N more"
// sample does not.
void PutLegend(Writer& out, bool problems, uint32_t present, bool more, bool pairs) {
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
  // The last sample written, not the last in the table, so the invisible chain stays whole when
  // keys between are skipped.
  const char* previous = nullptr;
  for (const Key& key : kKeys) {
    if ((key.problemsOnly && !problems) || (present & LookBit(key.look)) == 0) continue;
    out.Put("    ");
    out.Put(key.id);
    out.Put(" [label=\"");
    // The labels already hold DOT line breaks; PutDotText would double their backslashes and show
    // them as text.
    out.Put(pairs && key.look == Look::kStop
                ? "in no pair with another name:\\nthe first pass stopped at it"
                : key.label);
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
  // Being last, this sample hangs below whichever key was written last, or stands alone if there
  // was none.
  if (problems && more) {
    out.Put("    key_more [label=\"+N more\", shape=note, color=\"gray50\"];\n");
    if (previous != nullptr) {
      out.Put("    ");
      out.Put(previous);
      out.Put(" -> key_more [style=invis];\n");
    }
  }
  out.Put("  }\n");
}

void PutNode(Writer& out, const Structure& structure, uint32_t v, const char* indent,
             std::string_view note, Look look, std::string_view suffix) {
  out.Put(indent);
  out.Put('n');
  out.PutNumber(v);
  out.Put(suffix);
  out.Put(" [label=\"");
  PutDotText(out, structure.names.Name(v));
  // The name is escaped but the note is not, so a caller can put DOT line breaks in it and must
  // escape anything else itself. An empty note leaves out the second line.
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
  // Sorting brings equal targets together, which unique needs since it drops only neighbours: 5,
  // 2, 5 becomes 2, 5. Parallel relations thus give one arrow.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
}

}  // namespace plmorder
