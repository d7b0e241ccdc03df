// The Eades-Lin-Smyth greedy sequence inside each cycle group, with buckets by degree.
//
// The textbook form (Eades, Lin and Smyth, "A fast and effective heuristic for the feedback arc
// set problem", 1993) builds a vertex sequence s1 s2 of the graph:
//
//   while the graph is not empty:
//     while it has a sink u:   put u in front of s2, remove u
//     while it has a source u: put u at the end of s1, remove u
//     take u with the largest delta(u) = out-degree - in-degree: put u at the end of s1, remove u
//
// and the arcs that run backwards against the sequence form the feedback arc set. This variant
// takes one entity per step, always a sink if there is one, else a source, else the largest
// delta: a source phase of the textbook form goes on while new sinks appear, here each new sink
// is taken first. Sinks and sources set no arc aside, and in both forms a delta step comes only
// when neither is left, so the textbook's bound (at most m/2 - n/6 arcs set aside on a
// connected graph without two-cycles) and its linear time hold for this variant too.

#include "analysis/CycleBreaking.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <utility>

#include "analysis/Components.h"
#include "analysis/Cycles.h"
#include "util/Text.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

// The entities of one group not yet taken, in doubly linked buckets: sinks, sources, and the
// others by delta. Each bucket is first in, first out, and the buckets are first filled in
// list order, so that a tie goes to the entity listed first among those that have not moved.
// Link and Unlink cost constant time; Highest walks down from the highest bucket linked since,
// which costs in all the number of links plus the number of buckets.
class DeltaBuckets {
 public:
  static constexpr size_t kSinks = 0;
  static constexpr size_t kSources = 1;

  explicit DeltaBuckets(uint32_t entities)
      : _next(entities, kNone), _prev(entities, kNone), _bucketOf(entities, kNone) {}

  // Empties every bucket and makes room for delta buckets 2 .. bucketCount - 1.
  void Reset(size_t bucketCount) {
    _head.assign(bucketCount, kNone);
    _tail.assign(bucketCount, kNone);
    _highest = kSources;
  }
  bool Linked(uint32_t v) const { return _bucketOf[v] != kNone; }
  void Link(uint32_t v, size_t bucket) {
    _bucketOf[v] = static_cast<uint32_t>(bucket);
    _next[v] = kNone;
    _prev[v] = _tail[bucket];
    if (_prev[v] != kNone) {
      _next[_prev[v]] = v;
    } else {
      _head[bucket] = v;
    }
    _tail[bucket] = v;
    if (bucket > _highest) _highest = bucket;
  }
  void Unlink(uint32_t v) {
    const uint32_t bucket = _bucketOf[v];
    (_prev[v] != kNone ? _next[_prev[v]] : _head[bucket]) = _next[v];
    (_next[v] != kNone ? _prev[_next[v]] : _tail[bucket]) = _prev[v];
    _next[v] = _prev[v] = _bucketOf[v] = kNone;
  }
  // The first entity of a bucket, or kNone.
  uint32_t First(size_t bucket) const { return _head[bucket]; }
  // The first entity of the highest delta bucket that holds one, or kNone.
  uint32_t Highest() {
    while (_highest > kSources && _head[_highest] == kNone) --_highest;
    return _highest > kSources ? _head[_highest] : kNone;
  }

 private:
  std::vector<uint32_t> _next, _prev, _bucketOf;  // per entity
  std::vector<uint32_t> _head, _tail;             // per bucket
  size_t _highest = kSources;                     // no delta bucket above it holds an entity
};

// The weight of an arc in the degrees: an arc cut first counts for little, so that an entity
// with many of them coming in is taken early and they run backwards.
constexpr int64_t kFreeWeight = 4;
constexpr int64_t kCutFirstWeight = 1;

// The members of every group numbered apart, so that the sequence's arrays are as large as the
// groups rather than the file: slotOf[v] is v's number, read only for members (the array is
// left uninitialised, so that the pages of the names far from any member are never touched).
struct MemberSlots {
  std::unique_ptr<uint32_t[]> slotOf;
  uint32_t count = 0;
  explicit MemberSlots(const OrderAnalysis& a) : slotOf(new uint32_t[a.groupOf.size()]) {
    for (const CycleGroup& group : a.groups)
      for (uint32_t v : group.members) slotOf[v] = count++;
  }
  uint32_t operator[](uint32_t v) const { return slotOf[v]; }
};

// The arcs between two members of one group, self-arcs left out, from the rel lines: each with
// its weight and whether a kept relation carries it (then it must run forwards). Over the
// members' slots.
struct GroupArcs {
  struct Arc {
    uint32_t to;
    int32_t weight;
    bool kept;
  };
  std::vector<size_t> outStart, inStart;  // per slot + 1
  std::vector<Arc> out, in;

  GroupArcs(const Structure& structure, const OrderAnalysis& a, bool migration,
            const std::vector<Steer>* pSteer, const MemberSlots& slots) {
    const uint32_t n = slots.count;
    outStart.assign(size_t{n} + 1, 0);
    inStart.assign(size_t{n} + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < structure.relations.size(); ++i) {
        if (!IsAggregationLine(structure, i)) continue;
        const RelationLine& line = LinkedEnds(structure, i, migration);
        if (line.aggregating == line.aggregated || a.groupOf[line.aggregating] == kNone ||
            a.groupOf[line.aggregating] != a.groupOf[line.aggregated])
          continue;
        const uint32_t v = slots[line.aggregating], w = slots[line.aggregated];
        if (pass == 0) {
          ++outStart[v + 1];
          ++inStart[w + 1];
          continue;
        }
        const Steer steer = pSteer != nullptr ? (*pSteer)[i] : Steer::kFree;
        const int32_t weight = steer == Steer::kCutFirst ? kCutFirstWeight : kFreeWeight;
        out[outStart[v]++] = Arc{w, weight, steer == Steer::kKeep};
        in[inStart[w]++] = Arc{v, weight, steer == Steer::kKeep};
      }
      if (pass == 0) {
        for (uint32_t v = 0; v < n; ++v) {
          outStart[v + 1] += outStart[v];
          inStart[v + 1] += inStart[v];
        }
        out.resize(outStart[n]);
        in.resize(inStart[n]);
      }
    }
    // The second pass moved every start to the next one's; shift them back.
    for (uint32_t v = n; v > 0; --v) {
      outStart[v] = outStart[v - 1];
      inStart[v] = inStart[v - 1];
    }
    outStart[0] = inStart[0] = 0;
  }
};

// The greedy sequence of the groups of `a`: per entity, its place in its group's sequence. In
// its weighted form, delta sums the weights of the arcs; an entity with a kept arc coming in
// from an entity not yet taken waits outside the delta buckets (it may still be taken as a
// sink), so that every kept arc runs forwards. When the kept arcs close no cycle, some entity
// is always free to be taken, and the sequence stays linear in the groups' arcs.
class GreedySequence {
 public:
  GreedySequence(const GroupArcs& arcs, const std::vector<std::vector<uint32_t>>& groupsInOrder,
                 uint32_t n)
      : _arcs(arcs), _out(n, 0), _in(n, 0), _keptIn(n, 0), _place(n, 0), _taken(n, 0), _buckets(n) {
    for (uint32_t v = 0; v < n; ++v) {
      for (size_t k = arcs.outStart[v]; k < arcs.outStart[v + 1]; ++k) {
        const GroupArcs::Arc& arc = arcs.out[k];
        _out[v] += arc.weight;
        _in[arc.to] += arc.weight;
        if (arc.kept) ++_keptIn[arc.to];
      }
    }
    for (const std::vector<uint32_t>& members : groupsInOrder) Order(members);
  }
  const std::vector<uint32_t>& Places() const { return _place; }

 private:
  // Sinks may always go to the back; the others only once no kept arc comes in.
  void Relink(uint32_t v) {
    if (_buckets.Linked(v)) _buckets.Unlink(v);
    if (_out[v] == 0) {
      _buckets.Link(v, DeltaBuckets::kSinks);
    } else if (_in[v] == 0) {
      _buckets.Link(v, DeltaBuckets::kSources);
    } else if (_keptIn[v] == 0) {
      _buckets.Link(v, static_cast<size_t>(2 + _out[v] - _in[v] + _maxDegree));
    }
  }
  void Order(const std::vector<uint32_t>& members);
  void Take(uint32_t v, bool toFront);

  const GroupArcs& _arcs;
  std::vector<int64_t> _out, _in;  // per entity, weighted, over the arcs to entities not taken
  std::vector<uint32_t> _keptIn;   // per entity: kept arcs coming in from entities not taken
  std::vector<uint32_t> _place;    // per entity
  std::vector<uint8_t> _taken;
  DeltaBuckets _buckets;
  int64_t _maxDegree = 0;  // in the group being ordered
  int64_t _front = 0, _back = 0;
};

void GreedySequence::Order(const std::vector<uint32_t>& members) {
  const int64_t size = static_cast<int64_t>(members.size());
  if (size == 1) return;  // a self-arc only: set aside below whatever the sequence
  _maxDegree = 0;
  for (uint32_t v : members) _maxDegree = std::max({_maxDegree, _out[v], _in[v]});
  // Buckets: sinks, sources, then delta from -_maxDegree to _maxDegree.
  _buckets.Reset(static_cast<size_t>(2 * _maxDegree + 3));
  for (uint32_t v : members) Relink(v);
  _front = 0;
  _back = size - 1;
  size_t nextListed = 0;  // only for kept arcs that close a cycle, which callers check before
  for (int64_t left = size; left > 0; --left) {
    if (_buckets.First(DeltaBuckets::kSinks) != kNone) {
      Take(_buckets.First(DeltaBuckets::kSinks), false);
    } else if (_buckets.First(DeltaBuckets::kSources) != kNone) {
      Take(_buckets.First(DeltaBuckets::kSources), true);
    } else if (_buckets.Highest() != kNone) {
      Take(_buckets.Highest(), true);
    } else {
      while (_taken[members[nextListed]]) ++nextListed;
      Take(members[nextListed], true);
    }
  }
}

// Removes v from the graph: to the front of the sequence (the end of s1) or to its back (the
// front of s2); its neighbours not yet taken move to the buckets of their new degrees.
void GreedySequence::Take(uint32_t v, bool toFront) {
  if (_buckets.Linked(v)) _buckets.Unlink(v);
  _taken[v] = 1;
  _place[v] = static_cast<uint32_t>(toFront ? _front++ : _back--);
  for (size_t k = _arcs.outStart[v]; k < _arcs.outStart[v + 1]; ++k) {
    const GroupArcs::Arc& arc = _arcs.out[k];
    if (_taken[arc.to]) continue;
    _in[arc.to] -= arc.weight;
    if (arc.kept) --_keptIn[arc.to];
    Relink(arc.to);
  }
  for (size_t k = _arcs.inStart[v]; k < _arcs.inStart[v + 1]; ++k) {
    const GroupArcs::Arc& arc = _arcs.in[k];
    if (_taken[arc.to]) continue;
    _out[arc.to] -= arc.weight;
    Relink(arc.to);
  }
}

// The slots of the members of each group, those listed first in list order, then the others.
std::vector<std::vector<uint32_t>> MembersInListOrder(const Structure& structure,
                                                      const OrderAnalysis& a,
                                                      const MemberSlots& slots) {
  std::vector<std::vector<uint32_t>> members(a.groups.size());
  std::vector<uint8_t> seen(slots.count, 0);
  for (uint32_t v : structure.inputs) {
    if (a.groupOf[v] == kNone || seen[slots[v]]) continue;
    seen[slots[v]] = 1;
    members[a.groupOf[v]].push_back(slots[v]);
  }
  for (uint32_t g = 0; g < a.groups.size(); ++g)
    for (uint32_t v : a.groups[g].members)
      if (!seen[slots[v]]) members[g].push_back(slots[v]);
  return members;
}

}  // namespace

std::vector<uint8_t> BreakCycles(const Structure& structure, const AggregationGraph& /*graph*/,
                                 const OrderAnalysis& a, bool migration,
                                 const std::vector<Steer>* pSteer) {
  std::vector<uint8_t> setAside(structure.relations.size(), 0);
  if (a.groups.empty()) return setAside;
  const MemberSlots slots(a);
  const GroupArcs arcs(structure, a, migration, pSteer, slots);
  const GreedySequence sequence(arcs, MembersInListOrder(structure, a, slots), slots.count);
  const std::vector<uint32_t>& place = sequence.Places();
  // Every rel line whose arc runs back against the sequence, self-arcs included.
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!IsAggregationLine(structure, i)) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    const uint32_t v = line.aggregating, w = line.aggregated;
    if (a.groupOf[v] == kNone || a.groupOf[v] != a.groupOf[w]) continue;
    if (place[slots[v]] >= place[slots[w]]) setAside[i] = 1;
  }
  return setAside;
}

namespace {

// The walk of a cycle with, per step, the first kept line that links it.
KeptCycle WithLines(const Structure& structure, bool migration, const std::vector<Steer>& steer,
                    std::vector<uint32_t> walk) {
  KeptCycle kept;
  std::vector<uint32_t> next(structure.names.Size(), kNone), lineOf(walk.size(), kNone);
  for (size_t k = 0; k + 1 < walk.size(); ++k) next[walk[k]] = static_cast<uint32_t>(k);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (steer[i] != Steer::kKeep || !IsAggregationLine(structure, i)) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    const uint32_t k = next[line.aggregating];
    if (k != kNone && walk[k + 1] == line.aggregated && lineOf[k] == kNone)
      lineOf[k] = static_cast<uint32_t>(i);
  }
  lineOf.pop_back();
  kept.cycle = std::move(walk);
  kept.lines = std::move(lineOf);
  return kept;
}

}  // namespace

KeptCycle FindKeptCycle(const Structure& structure, const OrderAnalysis& a, bool migration,
                        const std::vector<Steer>& steer) {
  // The graph of the kept lines alone, over the members of the groups.
  std::vector<uint8_t> notKept(structure.relations.size(), 1);
  bool anyKept = false;
  for (size_t i = 0; i < steer.size(); ++i) {
    notKept[i] = steer[i] != Steer::kKeep;
    anyKept = anyKept || !notKept[i];
  }
  if (!anyKept || a.groups.empty()) return {};
  const AggregationGraph kept(structure, migration, &notKept);
  const uint32_t n = kept.VertexCount();
  std::vector<uint8_t> member(n, 0), selfLoop(n, 0);
  for (uint32_t v = 0; v < n; ++v) member[v] = a.groupOf[v] != kNone;
  for (uint32_t v = 0; v < n; ++v)
    for (uint32_t w : kept.Post(v))
      if (w == v && member[v]) return WithLines(structure, migration, steer, {v, v});
  std::vector<uint32_t> sccOf, roots, sizes;
  StronglyConnected(kept, member, sccOf, roots, sizes);
  for (uint32_t c = 0; c < roots.size(); ++c) {
    if (sizes[c] < 2) continue;
    CycleFinder cycles(kept, sccOf, roots, selfLoop);
    cycles.BuildTrees(sizes);
    return WithLines(structure, migration, steer, cycles.RootCycle(c));
  }
  return {};
}

bool SteerLines(const Structure& structure, const std::vector<std::string>& keep,
                const std::vector<std::string>& cutFirst, std::vector<Steer>& steer,
                std::string& error) {
  steer.assign(structure.relations.size(), Steer::kFree);
  std::vector<Steer> byRelation(structure.names.Size(), Steer::kFree);
  for (const auto& [values, mark] :
       {std::make_pair(&cutFirst, Steer::kCutFirst), std::make_pair(&keep, Steer::kKeep)}) {
    for (const std::string& value : *values) {
      const uint32_t name = structure.names.Find(value);
      if (name != kNone && structure.kinds[name] == NameKind::kRelation) {
        byRelation[name] = mark;
        continue;
      }
      // A line number: the rel line written there.
      uint32_t number = 0;
      const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
      const size_t at = parsed.ec == std::errc() ? RelLineAt(structure, number) : SIZE_MAX;
      if (parsed.ptr != value.data() + value.size() || at == SIZE_MAX) {
        error = "no relation \"" + Printable(value) +
                "\" in the file (give a relation ID or the line number of a rel line)";
        return false;
      }
      steer[at] = mark;
    }
  }
  // A relation named by its ID steers each of its lines; a kept line stays kept.
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    const Steer mark = byRelation[RelationOfLine(structure, i)];
    if (mark != Steer::kFree && steer[i] != Steer::kKeep) steer[i] = mark;
  }
  return true;
}

std::vector<SetAsideRelation> SetAsideRelations(const Structure& structure, const OrderAnalysis& a,
                                                const std::vector<uint8_t>& setAside,
                                                bool migration) {
  std::vector<SetAsideRelation> relations;
  for (size_t i = 0; i < setAside.size(); ++i) {
    if (!setAside[i]) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    relations.push_back(SetAsideRelation{static_cast<uint32_t>(i), line.aggregating,
                                         line.aggregated, a.groupOf[line.aggregating]});
  }
  return relations;
}

}  // namespace plmorder
