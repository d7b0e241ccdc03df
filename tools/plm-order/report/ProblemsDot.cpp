// The picture of --dot-problems. Each block (a group, another cause, the first pass's stop, the
// legend) is drawn apart, and dot packs them in rows (pack, packmode array): laid out as one
// graph they would all stand side by side.

#include "report/ProblemsDot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "report/DotParts.h"

namespace plmorder {

namespace {

// Turns the blockers of an order into Graphviz text: cycle groups first, then the other causes,
// the entity at which the first pass stopped, the legend and the title. One short-lived object
// writes straight to the output and notes, as it goes, which entities are drawn, which looks they
// have and whether something was left out. The legend and the title read those notes, so they come
// last. The header comes first and so works out its number of blocks from the limits alone.
constexpr uint32_t kNone = NameTable::kNone;

// What --dot-problems draws at most of one group: past these, one node says how many more.
constexpr size_t kMaxMembers = 12;
constexpr size_t kMaxNotOffered = 10;

// Holds references to the caller's data, so those objects must outlive it. It is good for one
// Write, as the record of drawn entities is never reset.
class ProblemsPicture {
 public:
  ProblemsPicture(Writer& out, const Structure& structure, const AggregationGraph& graph,
                  const OrderAnalysis& a, const Blockers& blockers, size_t maxBlockers, bool pairs)
      : _out(out),
        _structure(structure),
        _graph(graph),
        _a(a),
        _b(blockers),
        _groupsShown(std::min(blockers.groups.size(), maxBlockers)),
        _othersShown(std::min(blockers.others.size(), maxBlockers)),
        _drawn(graph.VertexCount(), 0),
        _pairs(pairs) {}

  // A block added here must also be counted in PutHeader, or the number of columns no longer fits
  // what is drawn.
  void Write() {
    PutHeader();
    for (size_t g = 0; g < _groupsShown; ++g) PutGroup(_b.groups[g]);
    if (_groupsShown < _b.groups.size()) PutMoreGroups();
    for (size_t c = 0; c < _othersShown; ++c) PutOther(_b.others[c], c);
    if (_othersShown < _b.others.size()) PutMoreOthers();
    if (_a.stoppedAt != kNone) PutStop();
    PutLegend(_out, true, _present, _anyMore, _pairs);
    PutTitle();
    _out.Put("}\n");
  }

 private:
  // The first match wins, so the stop keeps its own look whatever else holds for it. An entity
  // that is not listed gets the unlisted look only when no earlier case applies.
  Look LookOf(uint32_t v) const {
    if (v == _a.stoppedAt) return Look::kStop;
    if (_a.OnCycle(v)) return Look::kOnCycle;
    if (_a.afterStop[v]) return Look::kNotOffered;
    if (_a.state[v] == State::kBehindCycle) return Look::kBehindCycle;
    return _a.timesListed[v] != 0 ? Look::kUnplaced : Look::kUnlisted;
  }
  // The order differs from LookOf: here a missing listing is told before the cycle. An unlisted
  // member of a cycle thus has the look of a cycle member but the note "not listed".
  std::string_view NoteOf(uint32_t v) const {
    if (v == _a.stoppedAt)
      return _pairs ? "in no pair with another name" : "in no aggregation relation";
    if (_a.timesListed[v] == 0) return "not listed";
    if (_a.OnCycle(v)) return "on a cycle";
    if (_a.afterStop[v]) return "not offered";
    if (_a.state[v] == State::kBehindCycle) return "behind a cycle";
    return "not placed";
  }
  // Draws an entity at most once, so _listedDrawn counts entities and not nodes. The mark in
  // _drawn also tells PutGroup which arrows have both ends and PutWaiters when to make a copy.
  void Draw(uint32_t v, const char* indent) {
    if (_drawn[v]) return;
    _drawn[v] = 1;
    _present |= LookBit(LookOf(v));
    if (_a.timesListed[v] != 0) ++_listedDrawn;
    PutNode(_out, _structure, v, indent, NoteOf(v), LookOf(v));
  }
  // The id and the text go into the dot source without escapes, so callers pass only their own
  // words and numbers; a "\\n" in them is a line break in the label.
  void PutMore(const std::string& id, size_t count, const std::string& what) {
    _anyMore = true;
    _out.Put("  " + id + " [label=\"+" + std::to_string(count) + " more" + what +
             "\", shape=note, color=\"gray50\"];\n");
  }
  void PutHeader();
  void PutTitle();
  void PutGroup(const Blocker& group);
  void PutWaiters(const Blocker& blocker, const std::string& moreId);
  void PutMoreGroups();
  void PutOther(const Blocker& other, size_t c);
  void PutMoreOthers();
  void PutStop();

  Writer& _out;
  const Structure& _structure;
  const AggregationGraph& _graph;
  const OrderAnalysis& _a;
  const Blockers& _b;
  const size_t _groupsShown, _othersShown;
  std::vector<uint8_t> _drawn;
  uint32_t _present = 0;    // LookBit of each look drawn
  size_t _listedDrawn = 0;  // entities to order drawn
  bool _anyMore = false;
  const bool _pairs;
};

void ProblemsPicture::PutHeader() {
  _out.Put(
      "digraph problems {\n"
      "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
      "  edge [color=\"gray30\"];\n"
      "  fontname=\"Helvetica\"; labelloc=t;\n");
  // Rows of about the square root of half the blocks: a block is about twice as tall as wide.
  const size_t blocks = _groupsShown + (_groupsShown < _b.groups.size() ? 1 : 0) + _othersShown +
                        (_othersShown < _b.others.size() ? 1 : 0) +
                        (_a.stoppedAt != kNone ? 1 : 0) + 1;
  // Dividing by 2.0 keeps the half: 12 groups, their "more" node, 5 other causes and the legend
  // are 19 blocks, the root of 9.5 is about 3.08, and so there are 4 columns.
  const size_t columns =
      std::max<size_t>(1, static_cast<size_t>(std::ceil(std::sqrt(blocks / 2.0))));
  _out.Put("  pack=true; packmode=\"array_t" + std::to_string(columns) + "\";\n");
}

// The title, once everything is drawn: it counts what is drawn and what is left out.
void ProblemsPicture::PutTitle() {
  _out.Put("  label=\"");
  // The label's quote is already open here, so both ways out of the method must close it.
  const size_t unplaced = _b.unplacedListed;
  if (unplaced == 0) {
    _out.Put("Nothing blocks the order\";\n");
    return;
  }
  const size_t groups = _b.groups.size();
  // The stop is not among _b.others, so it is added to both counts; as it is drawn whenever there
  // is one, it never makes them differ.
  const size_t others = _b.others.size() + (_a.stoppedAt != kNone ? 1 : 0);
  const size_t othersShown = _othersShown + (_a.stoppedAt != kNone ? 1 : 0);
  std::string title =
      std::to_string(unplaced) +
      (unplaced == 1 ? " entity to order not placed (" : " entities to order not placed (") +
      std::to_string(_listedDrawn) + " drawn): " + std::to_string(groups) +
      (groups == 1 ? " cycle group" : " cycle groups");
  if (_groupsShown < groups)
    title += " (the " + std::to_string(_groupsShown) + " that block the most drawn)";
  title += ", " + std::to_string(others) + (others == 1 ? " other cause" : " other causes");
  if (othersShown < others) title += " (" + std::to_string(othersShown) + " drawn)";
  _out.Put(title + "\";\n");
}

void ProblemsPicture::PutGroup(const Blocker& blocker) {
  const CycleGroup& group = _a.groups[blocker.group];
  // The number comes from the group's index in the analysis, not from its rank among the blockers:
  // index 4 is "cycle group 5" even when it is drawn first.
  const std::string number = std::to_string(blocker.group + 1);
  const size_t shown = std::min(group.members.size(), kMaxMembers);
  // Without the full counts, only the entities that have this group as their nearest are known,
  // and the label then says so.
  const uint32_t behind = _a.groupSetsCounted ? group.blocked : group.nearest;
  _out.Put(
      "  subgraph cluster_group" + number + " {\n    label=\"cycle group " + number + ": " +
      std::to_string(group.members.size()) +
      (group.members.size() == 1 ? " member, " : " members, ") + std::to_string(behind) +
      (behind == 1 ? " entity to order waits behind it" : " entities to order wait behind it") +
      (_a.groupSetsCounted ? "" : " and no nearer group") + "\"; color=\"#b00020\";\n");
  for (size_t k = 0; k < shown; ++k) Draw(group.members[k], "    ");
  // With 15 members, 12 are drawn and this node reads "+3 more members". It is written before the
  // closing brace so that it lies inside the cluster.
  if (shown < group.members.size()) {
    _out.Put("  ");
    PutMore("group" + number + "_members", group.members.size() - shown, " members");
  }
  _out.Put("  }\n");
  std::vector<uint32_t> targets;
  for (size_t k = 0; k < shown; ++k) {
    const uint32_t v = group.members[k];
    DistinctPost(_graph, v, targets);
    // Dot would create a bare node for an arrow's end that was never declared, so a member past
    // the limit gets no arrow.
    for (uint32_t w : targets)  // arrows inside the group, between the members drawn
      if (_a.groupOf[w] == blocker.group && _drawn[w]) PutArrow(_out, v, w, kCycleArrow);
  }
  PutWaiters(blocker, "group" + number + "_more");
}

// A waiter that an earlier block drew already is drawn again as a copy, so that each block
// stays a part of its own for the packing.
void ProblemsPicture::PutWaiters(const Blocker& blocker, const std::string& moreId) {
  // The suffix holds the block's own id, so copies in different blocks stay apart: entity 7 behind
  // group 3 becomes n7_group3_more.
  const std::string copy = "_" + moreId;
  for (const auto& arrow : blocker.shown) {
    const uint32_t w = arrow.second;
    if (!_drawn[w]) {
      Draw(w, "  ");
      PutArrow(_out, arrow.first, w, "");
    } else {
      // The copy bypasses Draw, so it is not counted again in the title; its look was noted when
      // the entity was first drawn.
      PutNode(_out, _structure, w, "  ", NoteOf(w), LookOf(w), copy);
      _out.Put("  n" + std::to_string(arrow.first) + " -> n" + std::to_string(w) + copy + ";\n");
    }
  }
  // Returning here also keeps the unsigned subtraction below from wrapping. With 8 waiting and 3
  // shown, the node says 5 more.
  if (blocker.waiting <= blocker.shown.size()) return;
  PutMore(moreId, blocker.waiting - blocker.shown.size(), "\\nwaiting directly behind");
  _out.Put("  n" + std::to_string(blocker.moreFrom) + " -> " + moreId + " [style=dashed];\n");
}

void ProblemsPicture::PutMoreGroups() {
  size_t members = 0;
  for (size_t g = _groupsShown; g < _b.groups.size(); ++g)
    members += _a.groups[_b.groups[g].group].members.size();
  PutMore("groups_more", _b.groups.size() - _groupsShown,
          " cycle groups\\n(" + std::to_string(members) + " entities)");
}

void ProblemsPicture::PutOther(const Blocker& other, size_t c) {
  Draw(other.entity, "  ");
  PutWaiters(other, "cause" + std::to_string(c + 1) + "_more");
}

void ProblemsPicture::PutMoreOthers() {
  size_t waiting = 0;
  for (size_t c = _othersShown; c < _b.others.size(); ++c) waiting += _b.others[c].waiting;
  PutMore("causes_more", _b.others.size() - _othersShown,
          " other causes\\n(" + std::to_string(waiting) + " waiting directly behind)");
}

// The entities the first pass never offered wait behind the entity at which it stopped.
void ProblemsPicture::PutStop() {
  const uint32_t stop = _a.stoppedAt;
  Draw(stop, "  ");
  // The nodes are declared before the arrows, so that each has its label and look; of 14 entities
  // not offered, 10 are drawn and the last node counts 4.
  const size_t shown = std::min(_a.notOffered.size(), kMaxNotOffered);
  for (size_t k = 0; k < shown; ++k) Draw(_a.notOffered[k], "  ");
  for (size_t k = 0; k < shown; ++k)
    PutArrow(_out, stop, _a.notOffered[k], " [style=dashed, color=\"#1f4e9c\"]");
  if (shown < _a.notOffered.size()) {
    PutMore("stop_more", _a.notOffered.size() - shown, "\\nnot offered");
    _out.Put("  n" + std::to_string(stop) + " -> stop_more [style=dashed, color=\"#1f4e9c\"];\n");
  }
}

}  // namespace

void WriteProblemsDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
                      const OrderAnalysis& a, const Blockers& blockers, size_t maxBlockers,
                      bool pairs) {
  ProblemsPicture(out, structure, graph, a, blockers, maxBlockers, pairs).Write();
}

}  // namespace plmorder
