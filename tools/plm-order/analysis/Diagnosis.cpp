// The analysis of an order. Every entity that has a node and is not placed gets its state in
// linear time: the strongly connected components of the unplaced entities give the cycles,
// and breadth-first searches from the causes (cycles first, then entities nothing offered,
// then entities cut off by a failed first pass) give each other unplaced entity the shortest
// chain of prerequisites to its cause. Long chains and cycles are shown by their ends only.
// The steps run in the order of the functions below, each filling what the next ones read.

#include <algorithm>
#include <utility>

#include "analysis/Components.h"
#include "analysis/Cycles.h"
#include "analysis/GroupSets.h"
#include "analysis/OrderAnalysis.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;
constexpr size_t kChainHead = 5;  // entities shown before an elision, the last one after it

// How the search from the causes reached an unplaced entity; kOutside for every other entity,
// so that the search tells both apart with one read.
enum Label : uint8_t { kUnlabelled, kCycle, kBehind, kUnlistedChain, kCutOffChain, kOutside };

class Diagnosis {
 public:
  Diagnosis(const Structure& structure, const AggregationGraph& graph,
            const std::vector<uint32_t>& order)
      : _structure(structure),
        _graph(graph),
        _n(structure.names.Size()),
        _a(CountOrder(structure, order)),
        _component(_a.component),
        _cycles(graph, _component, _roots, _selfLoop) {}

  OrderAnalysis Run(GroupSetCount groupSets) {
    FindStop();
    if (!MarkUnplaced()) return std::move(_a);
    FindGroups();
    SearchFromCauses();
    NumberGroups();
    if (groupSets == GroupSetCount::kExact) CountGroupSets();
    RankGroups();
    SetStates();
    MakeEntries();
    FindWaiting();
    return std::move(_a);
  }

 private:
  void FindStop();
  bool MarkUnplaced();
  void FindGroups();
  void SearchFromCauses();
  void Spread(Label reachedLabel);
  void Seed(uint32_t v, Label label);
  void NumberGroups();
  void CountGroupSets();
  void RankGroups();
  void SetStates();
  State CutOff(uint32_t f, State notOffered, State tooEarly, State sweep) const;
  void MakeEntries();
  void FillEntry(Unplaced& entry, size_t listPosition);
  void ChainOf(uint32_t v, ShownWalk<kShownChain>& chain) const;
  uint32_t LatestPrerequisite(uint32_t v);
  uint32_t CauseIndex(uint32_t cause);
  void FindWaiting();

  const Structure& _structure;
  const AggregationGraph& _graph;
  const uint32_t _n;
  OrderAnalysis _a;

  std::vector<uint32_t> _firstListed;  // per name: 1-based position in the list, 0 unlisted
  size_t _stopPosition = 0;            // 1-based; 0: the first pass did not fail
  std::vector<uint8_t> _unplaced;      // per name: has a node and is not placed
  // The components of the unplaced entities and their groups.
  std::vector<uint8_t> _selfLoop;
  std::vector<uint32_t>& _component;  // the analysis' own, filled here
  std::vector<uint32_t> _roots, _sizes;
  std::vector<uint32_t> _groupOfComponent;  // internal group numbers, in topological order
  std::vector<uint32_t> _internalGroup;     // per name
  uint32_t _groupCount = 0;
  CycleFinder _cycles;
  // The search from the causes.
  std::vector<uint8_t> _label;
  std::vector<uint32_t> _parent, _source, _queue;
  std::vector<uint32_t> _visited;  // every labelled entity, each after its parent
  // Per internal group: the nearest other group it waits behind, found when the search from
  // all cycles first runs into one of its members from another group's side.
  std::vector<uint32_t> _nearestUpstream;
  std::vector<uint32_t> _numberOf;  // per internal group: its index in _a.groups
  GroupSets _groupSets;
  std::vector<uint32_t> _latestOf;      // per name, computed on first use; made on first use
  std::vector<uint32_t> _causeIndexOf;  // per name, given on first use
};

// The entity at which the first pass stopped, the first in the list without a node, and the
// entities listed after it that are not placed.
void Diagnosis::FindStop() {
  const std::vector<uint32_t>& inputs = _structure.inputs;
  _firstListed.assign(_n, 0);
  for (size_t j = 0; j < inputs.size(); ++j) {
    const uint32_t v = inputs[j];
    if (_firstListed[v] == 0) _firstListed[v] = static_cast<uint32_t>(j + 1);
    if (_stopPosition == 0 && !_graph.HasNode(v)) {
      _stopPosition = j + 1;
      _a.stoppedAt = v;
    }
  }
  if (_stopPosition == 0) return;
  for (size_t j = _stopPosition; j < inputs.size(); ++j) {
    const uint32_t v = inputs[j];
    if (_firstListed[v] == j + 1 && _a.position[v] == 0) _a.notOffered.push_back(v);
  }
}

// False when nothing is left to explain but the unlisted entities the order holds.
bool Diagnosis::MarkUnplaced() {
  _unplaced.assign(_n, 0);
  bool anyUnplaced = false;
  for (uint32_t v = 0; v < _n; ++v) {
    _unplaced[v] = _graph.HasNode(v) && _a.position[v] == 0;
    anyUnplaced = anyUnplaced || _unplaced[v];
  }
  _a.state.assign(_n, State::kPlaced);
  _a.afterStop.assign(_n, 0);
  for (uint32_t v : _a.notOffered) _a.afterStop[v] = 1;
  _a.component.assign(_n, kNone);
  _a.groupOf.assign(_n, kNone);
  // The prerequisite placed last is the one whose sweep offered an unlisted entity.
  _a.unlistedBy.reserve(_a.unlisted.size());
  for (uint32_t entity : _a.unlisted) {
    uint32_t by = kNone;
    for (uint32_t p : _graph.Pre(entity))
      if (_a.position[p] != 0 && (by == kNone || _a.position[p] > _a.position[by])) by = p;
    _a.unlistedBy.push_back(by);
  }
  return anyUnplaced || _a.placed != _a.listed;
}

// The strongly connected components of the unplaced entities; a group is one with a cycle.
void Diagnosis::FindGroups() {
  _selfLoop.assign(_n, 0);
  for (uint32_t v = 0; v < _n; ++v) {
    if (!_unplaced[v]) continue;
    for (uint32_t w : _graph.Post(v))
      if (w == v) _selfLoop[v] = 1;
  }
  StronglyConnected(_graph, _unplaced, _component, _roots, _sizes);
  const uint32_t components = static_cast<uint32_t>(_roots.size());
  _cycles.rootCycles.assign(components, {});
  bool anyComponent = false;
  // Groups get their internal numbers in topological order (Tarjan's components backwards).
  _groupOfComponent.assign(components, kNone);
  for (uint32_t c = components; c-- > 0;) {
    if (_sizes[c] > 1 || _selfLoop[_roots[c]]) _groupOfComponent[c] = _groupCount++;
    anyComponent = anyComponent || _sizes[c] > 1;
  }
  _internalGroup.assign(_n, kNone);
  for (uint32_t v = 0; v < _n; ++v)
    if (_unplaced[v]) _internalGroup[v] = _groupOfComponent[_component[v]];
  if (anyComponent) _cycles.BuildTrees(_sizes);
}

void Diagnosis::Seed(uint32_t v, Label label) {
  _label[v] = label;
  _source[v] = v;
  _queue.push_back(v);
  _visited.push_back(v);
}

void Diagnosis::Spread(Label reachedLabel) {
  for (size_t head = 0; head < _queue.size(); ++head) {
    const uint32_t u = _queue[head];
    for (uint32_t w : _graph.Post(u)) {
      if (_label[w] == kOutside) continue;
      if (_label[w] != kUnlabelled) {
        if (reachedLabel == kBehind && _label[w] == kCycle) {
          const uint32_t to = _internalGroup[w];
          const uint32_t from = _internalGroup[_source[u]];
          if (to != from && _nearestUpstream[to] == kNone) _nearestUpstream[to] = from;
        }
        continue;
      }
      _label[w] = reachedLabel;
      _parent[w] = u;
      _source[w] = _source[u];
      _queue.push_back(w);
      _visited.push_back(w);
    }
  }
  _queue.clear();
}

// Breadth-first labelling from the causes, strongest first.
void Diagnosis::SearchFromCauses() {
  _label.resize(_n);
  for (uint32_t v = 0; v < _n; ++v) _label[v] = _unplaced[v] ? kUnlabelled : kOutside;
  _parent.assign(_n, kNone);
  _source.assign(_n, kNone);
  _nearestUpstream.assign(_groupCount, kNone);
  for (uint32_t v = 0; v < _n; ++v)
    if (_internalGroup[v] != kNone) Seed(v, kCycle);
  Spread(kBehind);
  for (uint32_t v = 0; v < _n; ++v)
    if (_unplaced[v] && _label[v] == kUnlabelled && _graph.Pre(v).empty() && _a.timesListed[v] == 0)
      Seed(v, kUnlistedChain);
  Spread(kUnlistedChain);
  // A frontier entity is unplaced while every prerequisite of it is placed.
  auto frontier = [&](uint32_t v) {
    for (uint32_t p : _graph.Pre(v))
      if (_a.position[p] == 0) return false;
    return true;
  };
  for (uint32_t v = 0; v < _n; ++v)
    if (_unplaced[v] && _label[v] == kUnlabelled && frontier(v)) Seed(v, kCutOffChain);
  Spread(kCutOffChain);
}

// The groups' numbers: the largest first, then the one whose first member came first. They
// depend on nothing an option changes, so that every output names a group alike.
void Diagnosis::NumberGroups() {
  std::vector<uint32_t> size(_groupCount, 0), first(_groupCount, kNone);
  for (uint32_t v = 0; v < _n; ++v) {
    const uint32_t g = _internalGroup[v];
    if (g == kNone) continue;
    if (size[g]++ == 0) first[g] = v;
  }
  std::vector<uint32_t> byNumber(_groupCount);
  for (uint32_t g = 0; g < _groupCount; ++g) byNumber[g] = g;
  std::sort(byNumber.begin(), byNumber.end(), [&](uint32_t x, uint32_t y) {
    return size[x] != size[y] ? size[x] > size[y] : first[x] < first[y];
  });
  _numberOf.assign(_groupCount, 0);
  for (uint32_t k = 0; k < _groupCount; ++k) _numberOf[byNumber[k]] = k;
  std::vector<uint32_t> componentOfGroup(_groupCount);
  for (uint32_t c = 0; c < _roots.size(); ++c)
    if (_groupOfComponent[c] != kNone) componentOfGroup[_groupOfComponent[c]] = c;
  _a.groups.resize(_groupCount);
  for (uint32_t k = 0; k < _groupCount; ++k) {
    CycleGroup& group = _a.groups[k];
    const uint32_t c = componentOfGroup[byNumber[k]];
    group.members.reserve(size[byNumber[k]]);
    group.cycle =
        _sizes[c] > 1 ? _cycles.RootCycle(c) : std::vector<uint32_t>{_roots[c], _roots[c]};
  }
  for (uint32_t v = 0; v < _n; ++v) {
    if (_internalGroup[v] == kNone) continue;
    const uint32_t number = _numberOf[_internalGroup[v]];
    _a.groupOf[v] = number;
    CycleGroup& group = _a.groups[number];
    group.members.push_back(v);
    if (_a.timesListed[v] != 0) ++group.listedMembers;
  }
  for (uint32_t v = 0; v < _n; ++v)
    if (_a.timesListed[v] != 0 && _label[v] == kBehind) ++_a.groups[_a.groupOf[_source[v]]].nearest;
}

// The exact sets of groups behind each entity, how many wait behind each group, and how many
// nothing but one group holds back.
void Diagnosis::CountGroupSets() {
  if (_groupCount == 0) return;
  std::vector<uint8_t> weight(_n, 0);
  for (uint32_t v : _structure.inputs) weight[v] = 1;
  _groupSets =
      ComputeGroupSets(_graph, _unplaced, _component, _groupOfComponent, _groupCount, weight);
  _a.groupSetsCounted = true;
  // Entities to order outside a group that wait behind it: members, whose sets hold their own
  // group, are taken off again.
  std::vector<uint32_t>& blocked = _groupSets.blocked;
  for (uint32_t v = 0; v < _n; ++v)
    if (weight[v] && _internalGroup[v] != kNone) --blocked[_internalGroup[v]];
  for (uint32_t g = 0; g < _groupCount; ++g) _a.groups[_numberOf[g]].blocked = blocked[g];
  // Breaking a group alone places what waits behind it and nothing else: an entity whose set
  // is that one group, and that no cause other than a cycle holds back. Such a set is always
  // the one of the group's own component (a set of one group that only takes sets in would
  // take in two sets of that group, and only one component has it).
  std::vector<uint8_t> otherCause(_n, 0);
  std::vector<uint32_t> queue;
  for (uint32_t v : _visited) {
    if ((_label[v] == kUnlistedChain || _label[v] == kCutOffChain) && _source[v] == v) {
      otherCause[v] = 1;
      queue.push_back(v);
    }
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    for (uint32_t w : _graph.Post(queue[head])) {
      if (!_unplaced[w] || otherCause[w]) continue;
      otherCause[w] = 1;
      queue.push_back(w);
    }
  }
  for (uint32_t v = 0; v < _n; ++v) {
    if (!weight[v] || !_unplaced[v] || otherCause[v]) continue;
    const uint32_t set = _groupSets.SetOf(_component[v]);
    if (set == kNone || _groupSets.size[set] != 1 || _groupSets.own[set] == kNone) continue;
    ++_a.groups[_numberOf[_groupSets.own[set]]].wouldPlace;
  }
  // The sets' groups and links go to the analysis; the entries need only the sets' sizes.
  _a.setGroup = std::move(_groupSets.own);
  for (uint32_t& group : _a.setGroup)
    if (group != kNone) group = _numberOf[group];
  _a.setWithStart = std::move(_groupSets.withStart);
  _a.setWith = std::move(_groupSets.with);
}

void Diagnosis::RankGroups() {
  const std::vector<CycleGroup>& groups = _a.groups;
  _a.ranked.resize(groups.size());
  for (uint32_t g = 0; g < groups.size(); ++g) _a.ranked[g] = g;
  const bool exact = _a.groupSetsCounted;
  std::sort(_a.ranked.begin(), _a.ranked.end(), [&](uint32_t x, uint32_t y) {
    const uint32_t bx = exact ? groups[x].blocked : groups[x].nearest;
    const uint32_t by = exact ? groups[y].blocked : groups[y].nearest;
    if (bx != by) return bx > by;
    if (groups[x].members.size() != groups[y].members.size())
      return groups[x].members.size() > groups[y].members.size();
    return x < y;
  });
  _a.rankOf.assign(groups.size(), 0);
  for (uint32_t r = 0; r < groups.size(); ++r) _a.rankOf[_a.ranked[r]] = r;
}

// Why a frontier entity, which a failed first pass cut off, was not placed.
State Diagnosis::CutOff(uint32_t f, State notOffered, State tooEarly, State sweep) const {
  if (_stopPosition == 0) return State::kUnexplained;
  if (_a.timesListed[f] == 0) return _graph.Pre(f).empty() ? State::kUnexplained : sweep;
  if (_firstListed[f] > _stopPosition) return notOffered;
  return _graph.Pre(f).empty() ? State::kUnexplained : tooEarly;
}

// The state of every unplaced entity, listed or not, from the search that labelled it.
void Diagnosis::SetStates() {
  for (uint32_t v = 0; v < _n; ++v) {
    if (!_unplaced[v]) {
      if (!_graph.HasNode(v) && _a.timesListed[v] != 0 && _a.position[v] == 0)
        _a.state[v] = State::kNoAggregationRelation;
      continue;
    }
    switch (_label[v]) {
      case kCycle:
        _a.state[v] = State::kOnCycle;
        break;
      case kBehind:
        _a.state[v] = State::kBehindCycle;
        break;
      case kUnlistedChain:
        _a.state[v] = State::kWaitsForUnlisted;
        break;
      case kCutOffChain:
        _a.state[v] =
            _source[v] == v || (_stopPosition != 0 && _firstListed[v] > _stopPosition)
                ? CutOff(v, State::kNotOffered, State::kOfferedTooEarly, State::kUnexplained)
                : CutOff(_source[v], State::kWaitsForNotOffered, State::kWaitsForOfferedTooEarly,
                         State::kWaitsForSkippedSweep);
        break;
      default:
        _a.state[v] = State::kUnexplained;
    }
  }
}

// The chain's first entities along the parents, then its cause, with an elision between them
// when entities are left out: a few steps whatever the chain's length.
void Diagnosis::ChainOf(uint32_t v, ShownWalk<kShownChain>& chain) const {
  static_assert(kChainHead + 2 <= kShownChain, "an entry holds the chain it shows");
  uint32_t x = v;
  for (;;) {
    chain.push_back(x);
    if (_parent[x] == kNone) return;
    x = _parent[x];
    if (chain.size() == kChainHead) break;
  }
  if (x != _source[v]) chain.push_back(kElided);
  chain.push_back(_source[v]);
}

// A prerequisite of v placed last: the one not yet placed when the first pass offered v.
// Many entities can wait for one cut-off entity, so each answer is kept.
uint32_t Diagnosis::LatestPrerequisite(uint32_t v) {
  if (_latestOf.empty()) _latestOf.assign(_n, kNone);
  if (_latestOf[v] != kNone) return _latestOf[v];
  uint32_t latest = kNone;
  for (uint32_t p : _graph.Pre(v))
    if (latest == kNone || _a.position[p] > _a.position[latest]) latest = p;
  _latestOf[v] = latest;
  return latest;
}

uint32_t Diagnosis::CauseIndex(uint32_t cause) {
  if (_causeIndexOf[cause] == kNone) {
    _causeIndexOf[cause] = static_cast<uint32_t>(_a.causes.size());
    _a.causes.push_back(cause);
  }
  return _causeIndexOf[cause];
}

void Diagnosis::MakeEntries() {
  // For entities without a node, when some is listed: a later line of a repeated relation ID
  // that names them.
  std::vector<uint32_t> repeatLineOf;
  for (uint32_t v : _structure.inputs) {
    if (_graph.HasNode(v)) continue;
    repeatLineOf.assign(_n, kNone);
    break;
  }
  for (size_t i = 0; !repeatLineOf.empty() && i < _structure.relations.size(); ++i) {
    if (!RepeatsWithOtherEnds(_structure, i)) continue;
    const RelationLine& line = _structure.relations[i];
    for (uint32_t end : {line.aggregating, line.aggregated})
      if (!_graph.HasNode(end) && repeatLineOf[end] == kNone)
        repeatLineOf[end] = static_cast<uint32_t>(i);
  }
  // The entries go in list order, but are filled in name order, in which every per-name array
  // is read front to back: each entity to order not placed finds its entry by the rank of its
  // first listing among theirs.
  const std::vector<uint32_t>& inputs = _structure.inputs;
  std::vector<uint32_t> entryAt(inputs.size(), 0);  // per list position: 1 for an entry's
  for (uint32_t v = 0; v < _n; ++v)
    if (_a.timesListed[v] != 0 && _a.position[v] == 0) entryAt[_firstListed[v] - 1] = 1;
  uint32_t entries = 0;
  for (uint32_t& at : entryAt) {
    const uint32_t isEntry = at;
    at = entries;  // the rank, kept for the entries' positions only
    entries += isEntry;
  }
  _a.unplaced.resize(entries);
  for (uint32_t v = 0; v < _n; ++v) {
    if (_a.timesListed[v] == 0 || _a.position[v] != 0) continue;
    Unplaced& entry = _a.unplaced[entryAt[_firstListed[v] - 1]];
    entry.entity = v;
    entry.state = _a.state[v];
    if (entry.state == State::kNoAggregationRelation) entry.repeatLine = repeatLineOf[v];
    FillEntry(entry, _firstListed[v]);
  }
  // Causes are numbered in the order of their first use, in list order.
  _causeIndexOf.assign(_n, kNone);
  for (Unplaced& entry : _a.unplaced)
    if (entry.waitsFor != kNone) entry.causeIndex = CauseIndex(entry.cause);
}

// The chain, cycle, prerequisite and groups of an entry of an unplaced entity with a node.
void Diagnosis::FillEntry(Unplaced& entry, size_t listPosition) {
  const uint32_t v = entry.entity;
  switch (entry.state) {
    case State::kOnCycle:
      entry.cycle.assign(_cycles.Through(v));
      break;
    case State::kBehindCycle:
      // No cycle: the text names the cause's group, whose line shows its cycle.
      ChainOf(v, entry.chain);
      break;
    case State::kOfferedTooEarly:
      entry.prerequisite = LatestPrerequisite(v);
      break;
    case State::kWaitsForOfferedTooEarly:
      entry.prerequisite = LatestPrerequisite(_source[v]);
      ChainOf(v, entry.chain);
      break;
    case State::kWaitsForUnlisted:
    case State::kWaitsForNotOffered:
    case State::kWaitsForSkippedSweep:
      ChainOf(v, entry.chain);
      break;
    case State::kUnexplained:
      if (_label[v] == kCutOffChain && _source[v] != v &&
          !(_stopPosition != 0 && listPosition > _stopPosition))
        ChainOf(v, entry.chain);
      break;
    default:
      break;
  }
  if (!_unplaced[v]) return;
  if (_parent[v] != kNone) {
    entry.waitsFor = _parent[v];
    entry.cause = _source[v];
  }
  entry.group = _a.groupOf[v];
  entry.behindSet = _groupSets.SetOf(_component[v]);
  if (entry.behindSet != kNone)
    entry.behindCount = _groupSets.size[entry.behindSet] - (entry.group != kNone ? 1 : 0);
  if (_label[v] == kBehind) {
    entry.nearestGroup = _a.groupOf[_source[v]];
  } else if (_label[v] == kCycle && _nearestUpstream[_internalGroup[v]] != kNone) {
    entry.nearestGroup = _numberOf[_nearestUpstream[_internalGroup[v]]];
  }
}

// The unlisted entities on the chains of the entries, so that each chain can be followed to
// its end.
void Diagnosis::FindWaiting() {
  std::vector<uint8_t> onChain(_n, 0);
  for (const Unplaced& e : _a.unplaced) {
    if (e.waitsFor == kNone) continue;
    for (uint32_t x = e.waitsFor; x != kNone && !onChain[x] && _a.timesListed[x] == 0;
         x = _parent[x])
      onChain[x] = 1;
  }
  for (uint32_t v = 0; v < _n; ++v)
    if (onChain[v])
      _a.waiting.push_back(Waiting{v, _parent[v], _source[v], CauseIndex(_source[v])});
}

}  // namespace

OrderAnalysis AnalyzeOrder(const Structure& structure, const AggregationGraph& graph,
                           const std::vector<uint32_t>& order, GroupSetCount groupSets) {
  return Diagnosis(structure, graph, order).Run(groupSets);
}

}  // namespace plmorder
