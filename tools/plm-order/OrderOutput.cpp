// Output formats. Names are written as the file gave them; in JSON and DOT, bytes that are no
// valid UTF-8 are written as U+FFFD, so that every reader accepts the output.

#include "OrderOutput.h"

#include <algorithm>

#include "MORPLMREOrdering.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
size_t Utf8Length(std::string_view text) {
  const unsigned char c = static_cast<unsigned char>(text[0]);
  size_t length;
  uint32_t min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  uint32_t code = c & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const unsigned char d = static_cast<unsigned char>(text[i]);
    if ((d & 0xC0) != 0x80) return 0;
    code = (code << 6) | (d & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void PutJsonString(Writer& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.Put('"');
  size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII other than the quote and the backslash goes out a run at a time.
    size_t plain = i;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.Put(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      out.Put("\\u00");
      out.Put(kHex[c >> 4]);
      out.Put(kHex[c & 0xF]);
      ++i;
    } else {
      const size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        out.Put("\\ufffd");
        ++i;
      } else {
        out.Put(text.substr(i, length));
        i += length;
      }
    }
  }
  out.Put('"');
}

// The text of a DOT double-quoted string, without the quotes.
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

void PutJsonNames(Writer& out, const Structure& structure, const std::vector<uint32_t>& names) {
  out.Put('[');
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.Put(", ");
    PutJsonString(out, structure.names.Name(names[i]));
  }
  out.Put(']');
}

const char* ReasonCode(Reason reason) {
  switch (reason) {
    case Reason::kNoAggregationRelation:
      return "no-aggregation-relation";
    case Reason::kNotOffered:
      return "not-offered";
    case Reason::kOfferedTooEarly:
      return "offered-too-early";
    case Reason::kOnCycle:
      return "on-cycle";
    case Reason::kBehindCycle:
      return "behind-cycle";
    case Reason::kWaitsForUnlisted:
      return "waits-for-unlisted";
    case Reason::kWaitsForNotOffered:
      return "waits-for-not-offered";
    case Reason::kWaitsForOfferedTooEarly:
      return "waits-for-offered-too-early";
    case Reason::kWaitsForSkippedSweep:
      return "waits-for-skipped-sweep";
    case Reason::kUnexplained:
      break;
  }
  return "unexplained";
}

}  // namespace

bool Writer::Flush() {
  if (!_buffer.empty()) {
    if (std::fwrite(_buffer.data(), 1, _buffer.size(), _file) != _buffer.size()) _failed = true;
    _buffer.clear();
  }
  if (std::fflush(_file) != 0) _failed = true;
  return !_failed;
}

const char* StatusOf(int result) {
  if (result == MORPLMRE_S_OK) return "ok";
  if (result == MORPLMRE_S_FALSE) return "nothing-to-order";
  return "failed";
}

void WriteOrderLines(Writer& out, const Structure& structure, const std::vector<uint32_t>& order,
                     const std::vector<uint32_t>* pLevels) {
  // Names are looked up in random order: fetch them a little ahead.
  constexpr size_t kIndexAhead = 16;
  constexpr size_t kNameAhead = 8;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k + kIndexAhead < order.size()) structure.names.PrefetchIndex(order[k + kIndexAhead]);
    if (k + kNameAhead < order.size()) structure.names.PrefetchName(order[k + kNameAhead]);
    out.Put(structure.names.Name(order[k]));
    if (pLevels != nullptr) {
      out.Put('\t');
      out.PutNumber((*pLevels)[k]);
    }
    out.Put('\n');
  }
}

static void PutJsonCycleGroups(Writer& out, const Structure& structure, const OrderAnalysis& a) {
  out.Put(",\n  \"cycle_groups\": [");
  for (size_t g = 0; g < a.groups.size(); ++g) {
    const CycleGroup& group = a.groups[g];
    out.Put(g > 0 ? ",\n    {\"group\": " : "\n    {\"group\": ");
    out.PutNumber(static_cast<long long>(g + 1));
    out.Put(", \"blocked\": ");
    out.PutNumber(group.blocked);
    out.Put(", \"members\": ");
    PutJsonNames(out, structure, group.members);
    out.Put(", \"cycle\": ");
    PutJsonNames(out, structure, group.cycle);
    out.Put('}');
  }
  out.Put(a.groups.empty() ? "]" : "\n  ]");
}

void WriteJson(Writer& out, const Structure& structure, int result,
               const std::vector<uint32_t>& order, const std::vector<uint32_t>* pLevels,
               const OrderAnalysis* pAnalysis, const BrokenCycles* pBroken) {
  out.Put("{\n  \"result\": ");
  out.PutNumber(result);
  out.Put(",\n  \"status\": \"");
  out.Put(pBroken != nullptr ? "cycles-broken" : StatusOf(result));
  out.Put("\",\n  \"order\": ");
  PutJsonNames(out, structure, order);
  if (pLevels != nullptr) {
    out.Put(",\n  \"levels\": [");
    for (size_t k = 0; k < pLevels->size(); ++k) {
      if (k > 0) out.Put(", ");
      out.PutNumber((*pLevels)[k]);
    }
    out.Put(']');
  }
  if (pAnalysis != nullptr) {
    const OrderAnalysis& a = *pAnalysis;
    out.Put(",\n  \"listed\": ");
    out.PutNumber(a.listed);
    out.Put(",\n  \"placed\": ");
    out.PutNumber(a.placed);
    PutJsonCycleGroups(out, structure, pBroken != nullptr ? *pBroken->pBefore : a);
    if (pBroken != nullptr) {
      out.Put(",\n  \"set_aside\": [");
      for (size_t i = 0; i < pBroken->setAside.size(); ++i) {
        const SetAsideRelation& r = pBroken->setAside[i];
        out.Put(i > 0 ? ",\n    {\"relation\": " : "\n    {\"relation\": ");
        PutJsonString(out, structure.names.Name(structure.relations[r.line].relation));
        out.Put(", \"aggregating\": ");
        PutJsonString(out, structure.names.Name(r.aggregating));
        out.Put(", \"aggregated\": ");
        PutJsonString(out, structure.names.Name(r.aggregated));
        out.Put(", \"line\": ");
        out.PutNumber(structure.relationFileLine[r.line]);
        out.Put(", \"group\": ");
        out.PutNumber(static_cast<long long>(r.group) + 1);
        out.Put('}');
      }
      out.Put(pBroken->setAside.empty() ? "]" : "\n  ]");
    }
    out.Put(",\n  \"group_sets\": [");
    for (size_t i = 0; i < a.setGroup.size(); ++i) {
      out.Put(i > 0 ? ",\n    {\"set\": " : "\n    {\"set\": ");
      out.PutNumber(static_cast<long long>(i));
      out.Put(", \"groups\": [");
      if (a.setGroup[i] != kNone) out.PutNumber(static_cast<long long>(a.setGroup[i]) + 1);
      out.Put("], \"with\": [");
      for (uint32_t j = a.setWithStart[i]; j < a.setWithStart[i + 1]; ++j) {
        if (j > a.setWithStart[i]) out.Put(", ");
        out.PutNumber(a.setWith[j]);
      }
      out.Put("]}");
    }
    out.Put(a.setGroup.empty() ? "]" : "\n  ]");
    out.Put(",\n  \"unplaced\": [");
    for (size_t i = 0; i < a.unplaced.size(); ++i) {
      const Unplaced& e = a.unplaced[i];
      out.Put(i > 0 ? ",\n    {\"entity\": " : "\n    {\"entity\": ");
      PutJsonString(out, structure.names.Name(e.entity));
      out.Put(", \"reason\": \"");
      out.Put(ReasonCode(e.reason));
      out.Put("\", \"message\": ");
      PutJsonString(out, ExplainUnplaced(e, a, structure));
      if (e.waitsFor != kNone) {
        out.Put(", \"waits_for\": ");
        PutJsonString(out, structure.names.Name(e.waitsFor));
        out.Put(", \"cause\": ");
        PutJsonString(out, structure.names.Name(e.cause));
      }
      if (e.group != kNone) {
        out.Put(", \"group\": ");
        out.PutNumber(static_cast<long long>(e.group) + 1);
      }
      if (e.behindSet != kNone) {
        out.Put(", \"group_set\": ");
        out.PutNumber(e.behindSet);
      }
      if (e.behindCount > 0) {
        out.Put(", \"groups_behind\": ");
        out.PutNumber(e.behindCount);
        out.Put(", \"nearest_group\": ");
        out.PutNumber(static_cast<long long>(e.nearestGroup) + 1);
      }
      if (e.entity == a.stoppedAt) {
        out.Put(", \"not_offered\": ");
        PutJsonNames(out, structure, a.notOffered);
      }
      out.Put('}');
    }
    out.Put(a.unplaced.empty() ? "]" : "\n  ]");
    out.Put(",\n  \"unlisted_waiting\": [");
    for (size_t i = 0; i < a.waiting.size(); ++i) {
      const Waiting& w = a.waiting[i];
      out.Put(i > 0 ? ",\n    {\"entity\": " : "\n    {\"entity\": ");
      PutJsonString(out, structure.names.Name(w.entity));
      if (w.waitsFor != kNone) {
        out.Put(", \"waits_for\": ");
        PutJsonString(out, structure.names.Name(w.waitsFor));
      }
      out.Put(", \"cause\": ");
      PutJsonString(out, structure.names.Name(w.cause));
      out.Put('}');
    }
    out.Put(a.waiting.empty() ? "]" : "\n  ]");
    out.Put(",\n  \"unlisted\": ");
    PutJsonNames(out, structure, a.unlisted);
    out.Put(",\n  \"repeated\": [");
    for (size_t i = 0; i < a.repeated.size(); ++i) {
      if (i > 0) out.Put(", ");
      out.Put("{\"entity\": ");
      PutJsonString(out, structure.names.Name(a.repeated[i]));
      out.Put(", \"times\": ");
      out.PutNumber(a.timesListed[a.repeated[i]]);
      out.Put('}');
    }
    out.Put(']');
  }
  out.Put("\n}\n");
}

void WriteDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
              const OrderAnalysis& a, bool markUnplaced) {
  out.Put(
      "digraph aggregation {\n"
      "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
      "  edge [color=\"gray30\"];\n");
  const uint32_t n = graph.VertexCount();
  for (uint32_t v = 0; v < n; ++v) {
    const bool listed = a.timesListed[v] != 0;
    if (!graph.HasNode(v) && !listed) continue;
    out.Put("  n");
    out.PutNumber(v);
    out.Put(" [label=\"");
    PutDotText(out, structure.names.Name(v));
    if (a.position[v] != 0) {
      out.Put("\\n#");
      out.PutNumber(a.position[v]);
      out.Put(listed ? "\"" : " (not listed)\", style=\"rounded,dashed\"");
    } else if (!markUnplaced) {
      out.Put("\"");
    } else if (listed) {
      out.Put(
          "\\nnot placed\", style=\"rounded,filled,bold\", color=\"#b00020\", "
          "fillcolor=\"#fde0e0\"");
    } else {
      out.Put("\\nnot listed\", style=\"rounded,dashed\", color=\"gray50\", fontcolor=\"gray40\"");
    }
    out.Put("];\n");
  }
  std::vector<uint32_t> targets;
  for (uint32_t v = 0; v < n; ++v) {
    const AggregationGraph::Range post = graph.Post(v);
    targets.assign(post.begin(), post.end());
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (uint32_t w : targets) {
      out.Put("  n");
      out.PutNumber(v);
      out.Put(" -> n");
      out.PutNumber(w);
      const bool cycle =
          a.onCycle[v] && a.component[v] != kNone && a.component[v] == a.component[w];
      out.Put(cycle ? " [color=\"#b00020\", penwidth=2];\n" : ";\n");
    }
  }
  out.Put("}\n");
}

}  // namespace plmorder
