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

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

// The entities of one group not yet taken, in doubly linked buckets: sinks, sources, and the
// others by delta. Link and Unlink cost constant time; Highest walks down from the highest
// bucket linked since, which costs in all the number of links plus the number of buckets.
class DeltaBuckets {
 public:
  static constexpr size_t kSinks = 0;
  static constexpr size_t kSources = 1;

  explicit DeltaBuckets(uint32_t entities)
      : _next(entities, kNone), _prev(entities, kNone), _bucketOf(entities, kNone) {}

  // Empties every bucket and makes room for delta buckets 2 .. bucketCount - 1.
  void Reset(size_t bucketCount) {
    _head.assign(bucketCount, kNone);
    _highest = kSources;
  }
  void Link(uint32_t v, size_t bucket) {
    _bucketOf[v] = static_cast<uint32_t>(bucket);
    _prev[v] = kNone;
    _next[v] = _head[bucket];
    if (_next[v] != kNone) _prev[_next[v]] = v;
    _head[bucket] = v;
    if (bucket > _highest) _highest = bucket;
  }
  void Unlink(uint32_t v) {
    if (_prev[v] != kNone) {
      _next[_prev[v]] = _next[v];
    } else {
      _head[_bucketOf[v]] = _next[v];
    }
    if (_next[v] != kNone) _prev[_next[v]] = _prev[v];
    _next[v] = _prev[v] = kNone;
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
  std::vector<uint32_t> _head;                    // per bucket
  size_t _highest = kSources;                     // no delta bucket above it holds an entity
};

// The greedy sequence of the groups of `a`: per entity, its place in its group's sequence.
class GreedySequence {
 public:
  GreedySequence(const AggregationGraph& graph, const OrderAnalysis& a)
      : _graph(graph),
        _a(a),
        _out(graph.VertexCount(), 0),
        _in(graph.VertexCount(), 0),
        _place(graph.VertexCount(), 0),
        _taken(graph.VertexCount(), 0),
        _buckets(graph.VertexCount()) {
    CountDegrees();
    for (const CycleGroup& group : a.groups) Order(group);
  }
  const std::vector<uint32_t>& Places() const { return _place; }

 private:
  bool InGroup(uint32_t v, uint32_t w) const {
    return v != w && _a.groupOf[v] != kNone && _a.groupOf[v] == _a.groupOf[w];
  }
  // Degrees over the arcs between two members of one group, self-arcs left out.
  void CountDegrees() {
    for (uint32_t v = 0; v < _graph.VertexCount(); ++v) {
      for (uint32_t w : _graph.Post(v)) {
        if (!InGroup(v, w)) continue;
        ++_out[v];
        ++_in[w];
      }
    }
  }
  size_t BucketOf(uint32_t v) const {
    if (_out[v] == 0) return DeltaBuckets::kSinks;
    if (_in[v] == 0) return DeltaBuckets::kSources;
    return static_cast<size_t>(2 + _out[v] - _in[v] + _maxDegree);
  }
  void Order(const CycleGroup& group);
  void Take(uint32_t v, bool toFront);

  const AggregationGraph& _graph;
  const OrderAnalysis& _a;
  std::vector<int64_t> _out, _in;  // per entity, over the arcs to entities not yet taken
  std::vector<uint32_t> _place;    // per entity
  std::vector<uint8_t> _taken;
  DeltaBuckets _buckets;
  int64_t _maxDegree = 0;  // in the group being ordered
  int64_t _front = 0, _back = 0;
};

void GreedySequence::Order(const CycleGroup& group) {
  const int64_t size = static_cast<int64_t>(group.members.size());
  if (size == 1) return;  // a self-arc only: set aside below whatever the sequence
  _maxDegree = 0;
  for (uint32_t v : group.members) _maxDegree = std::max({_maxDegree, _out[v], _in[v]});
  // Buckets: sinks, sources, then delta from -_maxDegree to _maxDegree.
  _buckets.Reset(static_cast<size_t>(2 * _maxDegree + 3));
  for (uint32_t v : group.members) _buckets.Link(v, BucketOf(v));
  _front = 0;
  _back = size - 1;
  for (int64_t left = size; left > 0; --left) {
    if (_buckets.First(DeltaBuckets::kSinks) != kNone) {
      Take(_buckets.First(DeltaBuckets::kSinks), false);
    } else if (_buckets.First(DeltaBuckets::kSources) != kNone) {
      Take(_buckets.First(DeltaBuckets::kSources), true);
    } else {
      Take(_buckets.Highest(), true);
    }
  }
}

// Removes v from the graph: to the front of the sequence (the end of s1) or to its back (the
// front of s2); its neighbours not yet taken move to the buckets of their new degrees.
void GreedySequence::Take(uint32_t v, bool toFront) {
  _buckets.Unlink(v);
  _taken[v] = 1;
  _place[v] = static_cast<uint32_t>(toFront ? _front++ : _back--);
  for (uint32_t w : _graph.Post(v)) {
    if (!InGroup(v, w) || _taken[w]) continue;
    _buckets.Unlink(w);
    --_in[w];
    _buckets.Link(w, BucketOf(w));
  }
  for (uint32_t p : _graph.Pre(v)) {
    if (!InGroup(v, p) || _taken[p]) continue;
    _buckets.Unlink(p);
    --_out[p];
    _buckets.Link(p, BucketOf(p));
  }
}

}  // namespace

std::vector<uint8_t> BreakCycles(const Structure& structure, const AggregationGraph& graph,
                                 const OrderAnalysis& a, bool migration) {
  std::vector<uint8_t> setAside(structure.relations.size(), 0);
  if (a.groups.empty()) return setAside;
  const GreedySequence sequence(graph, a);
  const std::vector<uint32_t>& place = sequence.Places();
  // Every rel line whose arc runs back against the sequence, self-arcs included.
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!IsAggregationLine(structure, i)) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    const uint32_t v = line.aggregating, w = line.aggregated;
    if (a.groupOf[v] == kNone || a.groupOf[v] != a.groupOf[w]) continue;
    if (place[v] >= place[w]) setAside[i] = 1;
  }
  return setAside;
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
