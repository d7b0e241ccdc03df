// The picture of --dot-problems.

#include "report/ProblemsDot.h"

#include <algorithm>

#include "report/DotParts.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

// What --dot-problems draws at most: past these, one node says how many more there are.
constexpr size_t kMaxGroups = 100;
constexpr size_t kMaxMembers = 40;
constexpr size_t kMaxCauses = 100;
constexpr size_t kMaxWaiters = kProblemWaitersShown;

}  // namespace

void WriteProblemsDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
                      const OrderAnalysis& a, const Blockers& blockers) {
  const uint32_t n = graph.VertexCount();
  const std::vector<Blocker>& groups = blockers.groups;
  const std::vector<Blocker>& others = blockers.others;
  const size_t unplacedListed = blockers.unplacedListed;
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
    const size_t otherCount = others.size() + (a.stoppedAt != kNone ? 1 : 0);
    out.PutNumber(static_cast<long long>(otherCount));
    out.Put(otherCount == 1 ? " other cause" : " other causes");
  }
  out.Put("\";\n");
  PutLegend(out, true);

  std::vector<uint8_t> drawn(n, 0);
  auto look = [&](uint32_t v) {
    if (v == a.stoppedAt) return Look::kStop;
    if (a.OnCycle(v)) return Look::kOnCycle;
    if (a.afterStop[v]) return Look::kNotOffered;
    if (a.state[v] == State::kBehindCycle) return Look::kBehindCycle;
    return a.timesListed[v] != 0 ? Look::kUnplaced : Look::kUnlisted;
  };
  auto note = [&](uint32_t v) -> std::string_view {
    if (v == a.stoppedAt) return "in no aggregation relation";
    if (a.timesListed[v] == 0) return "not listed";
    if (a.OnCycle(v)) return "on a cycle";
    if (a.afterStop[v]) return "not offered";
    if (a.state[v] == State::kBehindCycle) return "behind a cycle";
    return "not placed";
  };
  auto draw = [&](uint32_t v, const char* indent) {
    if (drawn[v]) return;
    drawn[v] = 1;
    PutNode(out, structure, v, indent, note(v), look(v));
  };
  auto putMore = [&](const std::string& id, size_t count, const char* what) {
    out.Put("  ");
    out.Put(id);
    out.Put(" [label=\"+");
    out.PutNumber(static_cast<long long>(count));
    out.Put(" more");
    out.Put(what);
    out.Put("\", shape=note, color=\"gray50\"];\n");
  };
  auto putWaiters = [&](const Blocker& cause, const std::string& moreId) {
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
    const std::vector<uint32_t>& members = a.groups[groups[g].group].members;
    const size_t shown = std::min(members.size(), kMaxMembers);
    out.Put("  subgraph cluster_group");
    out.PutNumber(static_cast<long long>(g + 1));
    out.Put(" {\n    label=\"cycle group ");
    out.PutNumber(static_cast<long long>(g + 1));
    out.Put(": ");
    out.PutNumber(static_cast<long long>(members.size()));
    out.Put(members.size() == 1 ? " member, " : " members, ");
    out.PutNumber(static_cast<long long>(groups[g].waiting));
    out.Put(" waiting directly behind\"; color=\"#b00020\";\n");
    for (size_t k = 0; k < shown; ++k) draw(members[k], "    ");
    if (shown < members.size()) {
      out.Put("  ");
      putMore("group" + std::to_string(g + 1) + "_members", members.size() - shown, " members");
    }
    out.Put("  }\n");
    for (size_t k = 0; k < shown; ++k) {
      const uint32_t v = members[k];
      DistinctPost(graph, v, targets);
      for (uint32_t w : targets) {
        // Arrows inside the group, between the members drawn.
        if (a.groupOf[w] == groups[g].group && drawn[w]) PutArrow(out, v, w, kCycleArrow);
      }
    }
  }
  for (size_t g = 0; g < groupCount; ++g)
    putWaiters(groups[g], "group" + std::to_string(g + 1) + "_more");
  if (groupCount < groups.size()) {
    size_t members = 0;
    for (size_t g = groupCount; g < groups.size(); ++g)
      members += a.groups[groups[g].group].members.size();
    putMore("groups_more", groups.size() - groupCount,
            (" cycle groups\\n(" + std::to_string(members) + " entities)").c_str());
  }

  const size_t causeCount = std::min(others.size(), kMaxCauses);
  for (size_t c = 0; c < causeCount; ++c) draw(others[c].entity, "  ");
  for (size_t c = 0; c < causeCount; ++c)
    putWaiters(others[c], "cause" + std::to_string(c + 1) + "_more");
  if (causeCount < others.size()) {
    size_t waiting = 0;
    for (size_t c = causeCount; c < others.size(); ++c) waiting += others[c].waiting;
    putMore("causes_more", others.size() - causeCount,
            (" other causes\\n(" + std::to_string(waiting) + " waiting directly behind)").c_str());
  }

  // The entities the first pass never offered wait behind the entity at which it stopped.
  if (a.stoppedAt != kNone) {
    draw(a.stoppedAt, "  ");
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
