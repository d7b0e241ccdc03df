// Output formats. Names are written as the file gave them; in JSON and DOT, bytes that are no
// valid UTF-8 are written as U+FFFD, so that every reader accepts the output.

#include "OrderOutput.h"

#include <algorithm>
#include <cerrno>

#include "MORPLMREOrdering.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

// Writes a complete JSON string, quotes included. The input is cut into three kinds of piece: a
// run of plain ASCII copied in one call, a single character that must be escaped, and a UTF-8
// sequence. Every branch advances i by at least one, so the loop ends on malformed bytes too.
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
  // The quotes are left to the caller because callers append a second label line after the name.
  // Doubling the backslash matters here: a name that holds a backslash followed by n would
  // otherwise turn into a line break in the drawn label.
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

// These codes are part of the JSON output, so changing one changes what its readers see. The
// switch has no default, which lets a compiler warn about a new Reason without a case; such a
// value would be reported as unexplained.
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

// Empties the own buffer first and the stdio buffer second, since the bytes handed to fwrite may
// still be waiting there. The result also covers failures noted before this call, so a caller can
// write everything and test once at the end.
bool Writer::Flush() {
  if (!_buffer.empty()) {
    if (std::fwrite(_buffer.data(), 1, _buffer.size(), _file) != _buffer.size()) Failed();
    // The buffer is dropped even after a short write, so a later Flush does not send the same
    // bytes again behind a partial copy.
    _buffer.clear();
  }
  if (std::fflush(_file) != 0) Failed();
  return !_failed;
}

void Writer::Failed() {
  // The first failure decides the error kept, as later ones are often just its consequences. It
  // has to be called right after the failing stdio call, before something else changes errno; EIO
  // stands in when errno is 0.
  if (!_failed) _error = errno != 0 ? errno : EIO;
  _failed = true;
}

// Every result other than the two named codes counts as failed. WriteJson replaces this text with
// cycles-broken when it is given broken cycles, while the numeric result stays as passed.
const char* StatusOf(int result) {
  if (result == MORPLMRE_S_OK) return "ok";
  if (result == MORPLMRE_S_FALSE) return "nothing-to-order";
  return "failed";
}

// With pLevels, each line is the name, a tab and the level. The levels are read by position in the
// order and not by entity, so that vector needs at least as many entries as order.
void WriteOrderLines(Writer& out, const Structure& structure, const std::vector<uint32_t>& order,
                     const std::vector<uint32_t>* pLevels) {
  // Names are looked up in random order: fetch them a little ahead.
  constexpr size_t kIndexAhead = 16;
  // The name distance is shorter so that the index entry has had time to arrive when the name is
  // fetched. For entry 16 the index is requested at k = 0, the name at k = 8, and the name is
  // written at k = 16.
  constexpr size_t kNameAhead = 8;
  for (size_t k = 0; k < order.size(); ++k) {
    // The bounds tests stop the fetching near the end of the order, where no entry lies that far
    // ahead. An order of 8 or fewer names is written without any prefetch.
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

// Starts with a comma, so it can only follow an earlier member of the same JSON object. Groups are
// numbered from 1 by their position in drawings, which therefore has to match the order of the
// cycle groups.
static void PutJsonGroupDrawings(Writer& out, const Structure& structure,
                                 const std::vector<GroupDrawing>& drawings) {
  out.Put(",\n  \"group_drawings\": [");
  for (size_t g = 0; g < drawings.size(); ++g) {
    out.Put(g > 0 ? ",\n    {\"group\": " : "\n    {\"group\": ");
    out.PutNumber(static_cast<long long>(g + 1));
    out.Put(", \"arcs\": [");
    for (size_t k = 0; k < drawings[g].arcs.size(); ++k) {
      out.Put(k > 0 ? ", [" : "[");
      out.PutNumber(drawings[g].arcs[k].first);
      out.Put(", ");
      out.PutNumber(drawings[g].arcs[k].second);
      out.Put(']');
    }
    out.Put("], \"would_set_aside\": [");
    for (size_t k = 0; k < drawings[g].setAside.size(); ++k) {
      const SetAsideRelation& r = drawings[g].setAside[k];
      out.Put(k > 0 ? ", {\"relation\": " : "{\"relation\": ");
      // r.line is an index into the relations, not a line of the file. The same index into
      // relationFileLine gives the number printed as line below, so the two vectors must stay
      // parallel.
      PutJsonString(out, structure.names.Name(structure.relations[r.line].relation));
      out.Put(", \"aggregating\": ");
      PutJsonString(out, structure.names.Name(r.aggregating));
      out.Put(", \"aggregated\": ");
      PutJsonString(out, structure.names.Name(r.aggregated));
      out.Put(", \"line\": ");
      out.PutNumber(structure.relationFileLine[r.line]);
      out.Put('}');
    }
    out.Put("]}");
  }
  out.Put(drawings.empty() ? "]" : "\n  ]");
}

static void PutJsonCycleGroups(Writer& out, const Structure& structure, const OrderAnalysis& a) {
  out.Put(",\n  \"cycle_groups\": [");
  for (size_t g = 0; g < a.groups.size(); ++g) {
    const CycleGroup& group = a.groups[g];
    out.Put(g > 0 ? ",\n    {\"group\": " : "\n    {\"group\": ");
    // The analysis counts groups from 0 and the output from 1. The group, nearest_group and groups
    // values written by WriteJson add the same 1, so a change here has to be made there as well.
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

// A null pointer leaves its part of the object out. The drawings and the relations set aside are
// written inside the analysis part, so without pAnalysis they are dropped even when given,
// although pBroken still changes the status.
void WriteJson(Writer& out, const Structure& structure, int result,
               const std::vector<uint32_t>& order, const std::vector<uint32_t>* pLevels,
               const OrderAnalysis* pAnalysis, const std::vector<uint32_t>* pUnrelated,
               const BrokenCycles* pBroken, const std::vector<GroupDrawing>* pDrawings) {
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
  if (pUnrelated != nullptr) {
    out.Put(",\n  \"unrelated\": ");
    PutJsonNames(out, structure, *pUnrelated);
  }
  if (pAnalysis != nullptr) {
    const OrderAnalysis& a = *pAnalysis;
    out.Put(",\n  \"listed\": ");
    out.PutNumber(a.listed);
    out.Put(",\n  \"placed\": ");
    out.PutNumber(a.placed);
    // After cycles were broken, the groups come from the analysis made before that, because the
    // group numbers of the relations set aside refer to those. The other fields of this part
    // describe the final analysis a.
    PutJsonCycleGroups(out, structure, pBroken != nullptr ? *pBroken->pBefore : a);
    if (pDrawings != nullptr) PutJsonGroupDrawings(out, structure, *pDrawings);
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
    // A set keeps its 0-based number, and group_set of an unplaced entity is written without
    // adding 1 to match it. Only the group numbers inside a set are shifted to start at 1.
    out.Put(",\n  \"group_sets\": [");
    for (size_t i = 0; i < a.setGroup.size(); ++i) {
      out.Put(i > 0 ? ",\n    {\"set\": " : "\n    {\"set\": ");
      out.PutNumber(static_cast<long long>(i));
      out.Put(", \"groups\": [");
      // A set has at most one group of its own, yet it is written as an array, so a set without
      // one gives [] and readers need no special case.
      if (a.setGroup[i] != kNone) out.PutNumber(static_cast<long long>(a.setGroup[i]) + 1);
      out.Put("], \"with\": [");
      // setWithStart holds one more offset than there are sets, and set i owns the entries from
      // its offset up to the next. With offsets 0, 2, 2, set 0 owns entries 0 and 1 and set 1 owns
      // none.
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
      // The two names go out together: cause is looked up only when waitsFor is set. Testing
      // before the lookup also keeps kNone from being used as an index into the names.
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
      // nearestGroup is read only when at least one group lies behind the entity; with a count of
      // 0 both members are left out of the object.
      if (e.behindCount > 0) {
        out.Put(", \"groups_behind\": ");
        out.PutNumber(e.behindCount);
        out.Put(", \"nearest_group\": ");
        out.PutNumber(static_cast<long long>(e.nearestGroup) + 1);
      }
      // The list of entities not offered hangs on the one entity at which the first pass stopped,
      // and so appears at most once per distinct entity and is not repeated for those it names.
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
      // Here, unlike for the unplaced entities above, cause is written in either case and only
      // waits_for is optional.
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

namespace {

// How an entity is drawn; the legend shows each.
enum class Look : uint8_t {
  kPlaced,
  kPlacedUnlisted,  // placed, but the list to order does not hold it
  kOnCycle,
  kBehindCycle,  // a chain of unplaced prerequisites leads to a cycle
  kUnplaced,     // not placed for another cause
  kUnlisted,     // not placed, and the list to order does not hold it
  kNotOffered,   // listed after the entity at which the first pass stopped
  kStop,         // in no aggregation relation: the first pass stopped at it
};

// Writes further attributes into an open attribute list: it starts with a comma, so a label must
// come before it and the closing bracket after it. A node's style replaces the default style as a
// whole, which is why the looks with round corners repeat rounded. A placed node adds nothing and
// keeps the defaults.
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

// Carries its own space and brackets because PutArrow copies its attributes unchanged between the
// target and the semicolon.
constexpr const char* kCycleArrow = " [color=\"#b00020\", penwidth=2]";

// The legend, a box of sample nodes; `problems` adds the causes of --dot-problems.
void PutLegend(Writer& out, bool problems) {
  // Graphviz draws a box around a subgraph whose name begins with cluster. The sample nodes have
  // ids starting with key_, which cannot collide with the n and number ids of the entities.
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
  // The labels are already in DOT form, with \n as a line break, and are written without
  // PutDotText, which would double the backslashes.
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
    // A skipped sample does not become previous, so the invisible chain runs past it and names no
    // node that was left out.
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

// An entity without a node is not unplaced in this sense even when it is listed and has no
// position. The entity at which the first pass stopped is such a case, so the problem drawing
// handles it separately.
bool IsUnplaced(const AggregationGraph& graph, const OrderAnalysis& a, uint32_t v) {
  return graph.HasNode(v) && a.position[v] == 0;
}

// Per name: 1 for an unplaced entity that is on no cycle and that a chain of unplaced
// prerequisites links to one.
std::vector<uint8_t> BehindCycle(const AggregationGraph& graph, const OrderAnalysis& a) {
  // A breadth-first walk that starts from all unplaced cycle entities at once and follows Post,
  // from prerequisite to dependent. If A and B form a cycle, B aggregates C and C aggregates D,
  // all unplaced, then C and D are marked and A and B are not.
  const uint32_t n = graph.VertexCount();
  std::vector<uint8_t> behind(n, 0);
  std::vector<uint32_t> queue;
  for (uint32_t v = 0; v < n; ++v)
    if (a.onCycle[v] && IsUnplaced(graph, a, v)) queue.push_back(v);
  // The loop goes by index because the body appends to the queue, which may reallocate it. Marking
  // an entity before queuing it keeps it from entering twice, so the walk ends even where several
  // chains meet.
  for (size_t head = 0; head < queue.size(); ++head) {
    for (uint32_t w : graph.Post(queue[head])) {
      if (a.onCycle[w] || behind[w] || !IsUnplaced(graph, a, w)) continue;
      behind[w] = 1;
      queue.push_back(w);
    }
  }
  return behind;
}

// Only the name is escaped. The note is written as it stands and must already be valid DOT text.
// The id, n followed by the name index, has to stay the same as in PutArrow and WriteDot, or
// arrows would point at nodes of their own.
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
  // The graph keeps one entry per relation, so a pair related twice would get two arrows. Targets
  // 5, 3, 5 become 3, 5. The caller's vector is overwritten, which lets a loop reuse its memory.
  const AggregationGraph::Range post = graph.Post(v);
  targets.assign(post.begin(), post.end());
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
}

}  // namespace

void WriteDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
              const OrderAnalysis& a, bool markUnplaced) {
  out.Put(
      "digraph aggregation {\n"
      "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
      "  edge [color=\"gray30\"];\n");
  PutLegend(out, false);
  const uint32_t n = graph.VertexCount();
  const std::vector<uint8_t> behind =
      markUnplaced ? BehindCycle(graph, a) : std::vector<uint8_t>(n, 0);
  for (uint32_t v = 0; v < n; ++v) {
    const bool listed = a.timesListed[v] != 0;
    // The name table holds more than entities, relation names among them. A name with neither a
    // node nor a place in the list is skipped; a listed one without a node is still drawn, with no
    // arrows.
    if (!graph.HasNode(v) && !listed) continue;
    out.Put("  n");
    out.PutNumber(v);
    out.Put(" [label=\"");
    PutDotText(out, structure.names.Name(v));
    Look look = Look::kPlaced;
    if (a.position[v] != 0) {
      out.Put("\\n#");
      out.PutNumber(a.position[v]);
      if (!listed) out.Put(" (not listed)");
      look = listed ? Look::kPlaced : Look::kPlacedUnlisted;
    } else if (markUnplaced) {
      out.Put(listed ? "\\nnot placed" : "\\nnot listed");
      // The first match wins: cycle, then behind a cycle, then listed or not. An unlisted entity
      // on a cycle thus gets the cycle colours while its label says that it is not listed.
      look = a.onCycle[v] ? Look::kOnCycle
             : behind[v]  ? Look::kBehindCycle
             : listed     ? Look::kUnplaced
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
      // Both ends must share a component, so an arrow from one cycle to another stays gray. The
      // test against kNone is needed because placed entities have no component and would otherwise
      // compare equal to each other.
      const bool cycle =
          a.onCycle[v] && a.component[v] != kNone && a.component[v] == a.component[w];
      PutArrow(out, v, w, cycle ? kCycleArrow : "");
    }
  }
  out.Put("}\n");
}

namespace {

// What --dot-problems draws at most: past these, one node says how many more there are.
constexpr size_t kMaxGroups = 100;
constexpr size_t kMaxMembers = 40;
constexpr size_t kMaxCauses = 100;
// Applies to each cause separately, and also to the entities drawn behind the one at which the
// first pass stopped.
constexpr size_t kMaxWaiters = 10;

// A cycle group, or another entity that blocks others, and who waits directly behind it.
struct Cause {
  std::vector<uint32_t> members;  // one entity, or every entity of a cycle group
  bool group = false;
  // Up to kMaxWaiters arrows (member, waiter); `waiting` counts every waiter.
  std::vector<std::pair<uint32_t, uint32_t>> shown;
  size_t waiting = 0;
  uint32_t moreFrom = kNone;  // the member that the first waiter not shown waits for
};

}  // namespace

// Works in stages that depend on each other: find the entities that matter, split off the causes
// among them, count who waits behind each cause, then filter and sort by those counts, and only
// then write. The limits cut after sorting, so the largest causes are the ones drawn.
void WriteProblemsDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
                      const OrderAnalysis& a) {
  const uint32_t n = graph.VertexCount();
  auto unplaced = [&](uint32_t v) { return IsUnplaced(graph, a, v); };

  // The unplaced entities that an entity to order waits for, through unplaced prerequisites,
  // or that are one: only they block the order.
  std::vector<uint8_t> relevant(n, 0);
  std::vector<uint32_t> queue;
  for (uint32_t v = 0; v < n; ++v) {
    if (a.timesListed[v] != 0 && unplaced(v)) {
      relevant[v] = 1;
      queue.push_back(v);
    }
  }
  // Walks backward over Pre, from the listed entities to what they wait for. An unplaced entity
  // that no entity to order depends on, directly or through others, stays unmarked and is not
  // drawn as a cause or a waiter.
  for (size_t head = 0; head < queue.size(); ++head) {
    for (uint32_t p : graph.Pre(queue[head])) {
      if (relevant[p] || !unplaced(p)) continue;
      relevant[p] = 1;
      queue.push_back(p);
    }
  }
  const std::vector<uint8_t> behind = BehindCycle(graph, a);
  std::vector<uint8_t> notOffered(n, 0);
  for (uint32_t v : a.notOffered) notOffered[v] = 1;

  // The causes: each cycle group, and each entity on no cycle that waits for nothing unplaced.
  std::vector<Cause> groups;
  std::vector<Cause> others;
  std::vector<uint32_t> groupOf(n, kNone);  // per component
  for (uint32_t v = 0; v < n; ++v) {
    if (!relevant[v]) continue;
    if (a.onCycle[v]) {
      const uint32_t c = a.component[v];
      // groupOf has n entries, so a component number outside that range cannot be looked up and
      // the entity is passed over.
      if (c >= n) continue;
      if (groupOf[c] == kNone) {
        groupOf[c] = static_cast<uint32_t>(groups.size());
        groups.emplace_back();
        groups.back().group = true;
      }
      groups[groupOf[c]].members.push_back(v);
      continue;
    }
    bool waits = false;
    // An entity with an unplaced prerequisite is no cause itself; it can show up as a waiter. With
    // X unplaced and free of unplaced prerequisites, X aggregating Y and Y aggregating Z, only X
    // is a cause and only Y waits directly behind it.
    for (uint32_t p : graph.Pre(v)) waits = waits || unplaced(p);
    if (!waits) {
      others.emplace_back();
      others.back().members.push_back(v);
    }
  }
  // Holds the stamp of the last cause that counted an entity, which avoids clearing n entries per
  // cause. The stamps run on from the groups to the others, so no two causes share one.
  std::vector<uint32_t> seen(n, kNone);
  auto findWaiters = [&](Cause& cause, uint32_t stamp) {
    const uint32_t first = cause.members[0];
    for (uint32_t m : cause.members) {
      for (uint32_t w : graph.Post(m)) {
        // Members of the cause itself are no waiters: for a group these are the cycle entities of
        // the same component, for a single entity just itself.
        const bool inside =
            cause.group ? a.onCycle[w] && a.component[w] == a.component[first] : w == first;
        // An entity aggregated by several members of a group is counted once, and its arrow starts
        // at the first member that reaches it.
        if (inside || !relevant[w] || seen[w] == stamp) continue;
        seen[w] = stamp;
        // The count before the increment decides. With 12 waiters the first 10 are kept as arrows,
        // the 11th sets moreFrom, and waiting ends at 12, which later gives a node reading +2
        // more.
        if (cause.waiting++ < kMaxWaiters) {
          cause.shown.emplace_back(m, w);
        } else if (cause.moreFrom == kNone) {
          cause.moreFrom = m;
        }
      }
    }
  };
  uint32_t stamp = 0;
  for (Cause& cause : groups) findWaiters(cause, stamp++);
  for (Cause& cause : others) findWaiters(cause, stamp++);
  // An unlisted or unoffered entity that nobody waits for blocks nothing but itself, and the
  // entities not offered are drawn behind the entity at which the first pass stopped.
  others.erase(std::remove_if(others.begin(), others.end(),
                              [&](const Cause& c) {
                                const uint32_t v = c.members[0];
                                return c.waiting == 0 && (a.timesListed[v] == 0 || notOffered[v]);
                              }),
               others.end());
  // The largest groups come first, so the limit on groups drops the smallest. The sort is stable,
  // so equal sizes stay in the order in which they were found and repeated runs give the same
  // drawing. The cluster numbers follow this order.
  std::stable_sort(groups.begin(), groups.end(), [](const Cause& x, const Cause& y) {
    return x.members.size() > y.members.size();
  });
  std::stable_sort(others.begin(), others.end(),
                   [](const Cause& x, const Cause& y) { return x.waiting > y.waiting; });

  // Counts listed entities by position alone, so those without a node are included, unlike in the
  // unplaced test above.
  size_t unplacedListed = 0;
  for (uint32_t v = 0; v < n; ++v)
    unplacedListed += a.timesListed[v] != 0 && a.position[v] == 0 ? 1 : 0;
  out.Put(
      "digraph problems {\n"
      "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
      "  edge [color=\"gray30\"];\n"
      "  fontname=\"Helvetica\"; labelloc=t;\n"
      "  label=\"");
  if (unplacedListed == 0) {
    out.Put("Nothing blocks the order");
  } else {
    out.PutNumber(static_cast<long long>(unplacedListed));
    out.Put(unplacedListed == 1 ? " entity to order not placed: "
                                : " entities to order not placed: ");
    out.PutNumber(static_cast<long long>(groups.size()));
    out.Put(groups.size() == 1 ? " cycle group, " : " cycle groups, ");
    // The entity at which the first pass stopped has no node and so is not among the others; it is
    // added as one more cause. With 3 others and a stop, the title says 4 other causes.
    const size_t otherCount = others.size() + (a.stoppedAt != kNone ? 1 : 0);
    out.PutNumber(static_cast<long long>(otherCount));
    out.Put(otherCount == 1 ? " other cause" : " other causes");
  }
  out.Put("\";\n");
  PutLegend(out, true);

  // An entity can wait behind several causes, but its node is written at the first call alone.
  // That makes the order of the drawing steps below matter, since the first call also decides
  // whether the node lies inside a cluster.
  std::vector<uint8_t> drawn(n, 0);
  auto look = [&](uint32_t v) {
    if (v == a.stoppedAt) return Look::kStop;
    if (a.onCycle[v]) return Look::kOnCycle;
    if (notOffered[v]) return Look::kNotOffered;
    if (behind[v]) return Look::kBehindCycle;
    return a.timesListed[v] != 0 ? Look::kUnplaced : Look::kUnlisted;
  };
  // Checks the list before the cycle, unlike look, so that an unlisted entity is labelled as such
  // whatever its colour. The texts are literals, which keeps the returned views valid and lets
  // PutNode write them unescaped.
  auto note = [&](uint32_t v) -> std::string_view {
    if (v == a.stoppedAt) return "in no aggregation relation";
    if (a.timesListed[v] == 0) return "not listed";
    if (a.onCycle[v]) return "on a cycle";
    if (notOffered[v]) return "not offered";
    if (behind[v]) return "behind a cycle";
    return "not placed";
  };
  auto draw = [&](uint32_t v, const char* indent) {
    if (drawn[v]) return;
    drawn[v] = 1;
    PutNode(out, structure, v, indent, note(v), look(v));
  };
  // The id must be a plain DOT identifier, unique in the graph. The text in what follows the word
  // more directly, so it brings its own space or \n.
  auto putMore = [&](const std::string& id, size_t count, const char* what) {
    out.Put("  ");
    out.Put(id);
    out.Put(" [label=\"+");
    out.PutNumber(static_cast<long long>(count));
    out.Put(" more");
    out.Put(what);
    out.Put("\", shape=note, color=\"gray50\"];\n");
  };
  auto putWaiters = [&](const Cause& cause, const std::string& moreId) {
    for (const auto& arrow : cause.shown) draw(arrow.second, "  ");
    for (const auto& arrow : cause.shown) PutArrow(out, arrow.first, arrow.second, "");
    if (cause.waiting > cause.shown.size()) {
      putMore(moreId, cause.waiting - cause.shown.size(), "\\nwaiting directly behind");
      out.Put("  n");
      out.PutNumber(cause.moreFrom);
      out.Put(" -> ");
      out.Put(moreId);
      out.Put(" [style=dashed];\n");
    }
  };

  std::vector<uint32_t> targets;
  const size_t groupCount = std::min(groups.size(), kMaxGroups);
  for (size_t g = 0; g < groupCount; ++g) {
    const Cause& group = groups[g];
    const size_t shown = std::min(group.members.size(), kMaxMembers);
    out.Put("  subgraph cluster_group");
    out.PutNumber(static_cast<long long>(g + 1));
    out.Put(" {\n    label=\"cycle group ");
    out.PutNumber(static_cast<long long>(g + 1));
    out.Put(": ");
    out.PutNumber(static_cast<long long>(group.members.size()));
    out.Put(group.members.size() == 1 ? " member, " : " members, ");
    out.PutNumber(static_cast<long long>(group.waiting));
    out.Put(" waiting directly behind\"; color=\"#b00020\";\n");
    for (size_t k = 0; k < shown; ++k) draw(group.members[k], "    ");
    if (shown < group.members.size()) {
      out.Put("  ");
      // Written before the closing brace, so the node for the members left out lies within the
      // cluster. For 45 members, 40 are drawn and it reads +5 more members.
      putMore("group" + std::to_string(g + 1) + "_members", group.members.size() - shown,
              " members");
    }
    out.Put("  }\n");
    for (size_t k = 0; k < shown; ++k) {
      const uint32_t v = group.members[k];
      DistinctPost(graph, v, targets);
      for (uint32_t w : targets) {
        // Arrows inside the group, between the members drawn.
        if (a.onCycle[w] && a.component[w] == a.component[v] && drawn[w])
          PutArrow(out, v, w, kCycleArrow);
      }
    }
  }
  // A second loop, after all clusters are written: a waiter of one group may be a member of
  // another, and drawing it earlier would place its node outside its own cluster.
  for (size_t g = 0; g < groupCount; ++g)
    putWaiters(groups[g], "group" + std::to_string(g + 1) + "_more");
  if (groupCount < groups.size()) {
    size_t members = 0;
    for (size_t g = groupCount; g < groups.size(); ++g) members += groups[g].members.size();
    putMore("groups_more", groups.size() - groupCount,
            (" cycle groups\\n(" + std::to_string(members) + " entities)").c_str());
  }

  const size_t causeCount = std::min(others.size(), kMaxCauses);
  for (size_t c = 0; c < causeCount; ++c) draw(others[c].members[0], "  ");
  for (size_t c = 0; c < causeCount; ++c)
    putWaiters(others[c], "cause" + std::to_string(c + 1) + "_more");
  if (causeCount < others.size()) {
    // Adds up the counts of the causes left out. An entity that waits directly behind two of them
    // is counted twice, since waiters are distinct only within one cause.
    size_t waiting = 0;
    for (size_t c = causeCount; c < others.size(); ++c) waiting += others[c].waiting;
    putMore("causes_more", others.size() - causeCount,
            (" other causes\\n(" + std::to_string(waiting) + " waiting directly behind)").c_str());
  }

  // The entities the first pass never offered wait behind the entity at which it stopped.
  if (a.stoppedAt != kNone) {
    draw(a.stoppedAt, "  ");
    // Takes the first entities in the order of notOffered. One that already appeared as a waiter
    // keeps its node and just gains the dashed arrow.
    const size_t shown = std::min(a.notOffered.size(), kMaxWaiters);
    for (size_t k = 0; k < shown; ++k) draw(a.notOffered[k], "  ");
    for (size_t k = 0; k < shown; ++k)
      PutArrow(out, a.stoppedAt, a.notOffered[k], " [style=dashed, color=\"#1f4e9c\"]");
    if (shown < a.notOffered.size()) {
      putMore("stop_more", a.notOffered.size() - shown, "\\nnot offered");
      out.Put("  n");
      out.PutNumber(a.stoppedAt);
      out.Put(" -> stop_more [style=dashed, color=\"#1f4e9c\"];\n");
    }
  }
  out.Put("}\n");
}

}  // namespace plmorder
