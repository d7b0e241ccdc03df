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
    for (uint32_t p : graph.Pre(v)) waits = waits || unplaced(p);
    if (!waits) {
      others.emplace_back();
      others.back().members.push_back(v);
    }
  }
  std::vector<uint32_t> seen(n, kNone);
  auto findWaiters = [&](Cause& cause, uint32_t stamp) {
    const uint32_t first = cause.members[0];
    for (uint32_t m : cause.members) {
      for (uint32_t w : graph.Post(m)) {
        const bool inside =
            cause.group ? a.onCycle[w] && a.component[w] == a.component[first] : w == first;
        if (inside || !relevant[w] || seen[w] == stamp) continue;
        seen[w] = stamp;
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
  std::stable_sort(groups.begin(), groups.end(), [](const Cause& x, const Cause& y) {
    return x.members.size() > y.members.size();
  });
  std::stable_sort(others.begin(), others.end(),
                   [](const Cause& x, const Cause& y) { return x.waiting > y.waiting; });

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
    const size_t otherCount = others.size() + (a.stoppedAt != kNone ? 1 : 0);
    out.PutNumber(static_cast<long long>(otherCount));
    out.Put(otherCount == 1 ? " other cause" : " other causes");
  }
  out.Put("\";\n");
  PutLegend(out, true);

  std::vector<uint8_t> drawn(n, 0);
  auto look = [&](uint32_t v) {
    if (v == a.stoppedAt) return Look::kStop;
    if (a.onCycle[v]) return Look::kOnCycle;
    if (notOffered[v]) return Look::kNotOffered;
    if (behind[v]) return Look::kBehindCycle;
    return a.timesListed[v] != 0 ? Look::kUnplaced : Look::kUnlisted;
  };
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
