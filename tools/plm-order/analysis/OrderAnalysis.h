// What plm-order tells about an order beyond the order itself: the aggregation graph the
// library built from the file, why each entity to order was not placed, which placed entities
// were not asked for, and the generation of every placed entity. Everything is derived from
// the file and from the order the library returned; nothing here computes an order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "input/Structure.h"

namespace plmorder {

// Where an entity stands after the order: placed, or why it is not. Every unplaced entity has
// exactly one state; the explanation, the JSON and both pictures read it and nothing else.
enum class State : uint8_t {
  kPlaced,                   // in the order, or neither listed nor an end of an aggregation
  kNoAggregationRelation,    // it has no node, so the first pass failed on it
  kNotOffered,               // listed after the entity the first pass stopped at
  kOfferedTooEarly,          // offered before a prerequisite was placed, never offered again
  kOnCycle,                  // it lies on a cycle
  kBehindCycle,              // a chain of prerequisites leads to a cycle
  kWaitsForUnlisted,         // ... to an entity nothing offered, not being in the list
  kWaitsForNotOffered,       // ... to an entity listed after the stop
  kWaitsForOfferedTooEarly,  // ... to an entity offered too early
  kWaitsForSkippedSweep,     // ... to an entity only the sweep could offer, and it did not run
  kUnexplained               // every prerequisite placed, and yet not placed
};

// Marks entities left out of a long chain or cycle in the text.
constexpr uint32_t kElided = UINT32_MAX - 1;

// The few entities of a chain or cycle that an entry shows, held in the entry itself: there is
// an entry for every entity to order not placed, and none allocates memory of its own.
template <size_t kCapacity>
class ShownWalk {
 public:
  // REQUIRES: size() < kCapacity.
  void push_back(uint32_t v) { _items[_size++] = v; }
  // REQUIRES: walk.size() <= kCapacity.
  void assign(const std::vector<uint32_t>& walk) {
    _size = 0;
    for (uint32_t v : walk) push_back(v);
  }
  size_t size() const { return _size; }
  bool empty() const { return _size == 0; }
  const uint32_t* begin() const { return _items; }
  const uint32_t* end() const { return _items + _size; }
  uint32_t front() const { return _items[0]; }
  uint32_t back() const { return _items[_size - 1]; }
  uint32_t operator[](size_t k) const { return _items[k]; }

 private:
  uint32_t _items[kCapacity];
  uint8_t _size = 0;
};

// The most entities an entry shows of its chain (five, an elision, the cause) and of its cycle
// (five from the entity, an elision, four back to it).
constexpr size_t kShownChain = 7;
constexpr size_t kShownCycle = 10;

// What the analysis found for one entity to order that is not placed.
struct Unplaced {
  uint32_t entity;
  State state;
  // From the entity back to the one it waits for, each aggregated by the next; long chains
  // shortened with kElided, for the text only.
  ShownWalk<kShownChain> chain;
  // A closed walk, first == last: the cycle the entity lies on, shortened with kElided when
  // long, for the text only. Empty for every other state: behind a cycle, the text names the
  // group of the chain's last entity, whose cycle CycleGroup holds.
  ShownWalk<kShownCycle> cycle;
  // For the offered-too-early reasons: a prerequisite placed after the entity was offered.
  uint32_t prerequisite = NameTable::kNone;
  // The next entity on the chain (the prerequisite it waits for directly) and the chain's
  // last entity; kNone without chain. Following waitsFor from entity to entity gives the
  // whole chain.
  uint32_t waitsFor = NameTable::kNone;
  uint32_t cause = NameTable::kNone;
  uint32_t causeIndex = NameTable::kNone;  // of `cause` in OrderAnalysis::causes
  // Indices into OrderAnalysis::groups: the group the entity lies in (on a cycle), and the
  // nearest other group it waits behind. It waits behind behindCount other groups: those of
  // the set behindSet of OrderAnalysis, less its own.
  uint32_t group = NameTable::kNone;
  uint32_t nearestGroup = NameTable::kNone;
  uint32_t behindCount = 0;
  uint32_t behindSet = NameTable::kNone;
  // For an entity without a node: a rel line (index) that names it but repeats the ID of an
  // earlier line with other ends, so that the default computation links the earlier ends.
  uint32_t repeatLine = NameTable::kNone;
};

// A strongly connected group of unplaced entities with at least one cycle. Its number (its
// index in OrderAnalysis::groups, plus one) depends only on the groups: the largest first, then
// the one whose first member has the lowest name index.
struct CycleGroup {
  std::vector<uint32_t> members;  // in name order
  std::vector<uint32_t> cycle;    // one closed walk through members, first == last, in full
  // Entities to order outside it that wait behind it, through any chain (group sets only).
  uint32_t blocked = 0;
  // Entities to order, members included, that nothing but this group holds back: breaking it
  // alone would place them (group sets only).
  uint32_t wouldPlace = 0;
  // Entities to order outside it whose nearest group it is; counted without group sets.
  uint32_t nearest = 0;
  uint32_t listedMembers = 0;  // members that are entities to order
};

// An unplaced entity not in the list to order that lies on the chain of one that is.
struct Waiting {
  uint32_t entity;
  uint32_t waitsFor;  // kNone when it is the chain's last entity
  uint32_t cause;
  uint32_t causeIndex;  // of `cause` in OrderAnalysis::causes
};

struct OrderAnalysis {
  std::vector<uint32_t> position;         // per name: 1-based place in the order, 0: not placed
  std::vector<uint32_t> timesListed;      // per name: how often the `order` lines list it
  uint32_t listed = 0;                    // distinct entities to order
  uint32_t placed = 0;                    // how many of them are in the order
  uint32_t stoppedAt = NameTable::kNone;  // the entity at which the first pass failed
  std::vector<uint32_t> notOffered;       // entities listed after it and not placed
  std::vector<Unplaced> unplaced;         // entities to order not placed, in list order
  std::vector<uint32_t> unlisted;         // placed entities the list does not hold, in order
  // Per entry of `unlisted`: the prerequisite placed last, whose placing let the sweep offer
  // it, or kNone. Only AnalyzeOrder fills it.
  std::vector<uint32_t> unlistedBy;
  std::vector<uint32_t> repeated;  // entities listed more than once, in list order
  // Per name: its state, listed or not. Only AnalyzeOrder fills it (CountOrder leaves it empty).
  std::vector<State> state;
  // Per name: 1 for an entity listed after the one at which the first pass stopped, and not
  // placed (the entities of notOffered).
  std::vector<uint8_t> afterStop;

  bool OnCycle(uint32_t v) const { return state[v] == State::kOnCycle; }
  // Per name: the strongly connected component among the unplaced entities, kNone when placed.
  std::vector<uint32_t> component;
  // The cycle groups, the largest first; per name its group or kNone.
  std::vector<CycleGroup> groups;
  std::vector<uint32_t> groupOf;
  // The groups in the order every listing shows them: those that block the most entities to
  // order first (by `blocked` with group sets, else by `nearest`), then the larger, then by
  // number. rankOf[g] is the place of group g in it.
  std::vector<uint32_t> ranked;
  std::vector<uint32_t> rankOf;
  bool groupSetsCounted = false;  // whether blocked, wouldPlace and the sets below are known
  // The entities at the end of the chains of `unplaced` and `waiting`, each once, in the order
  // of first use: an entry names its cause by an index into it.
  std::vector<uint32_t> causes;
  // The unlisted entities on the chains of `unplaced`, in name order.
  std::vector<Waiting> waiting;
  // The sets of groups behind which entries wait, shared by the entries that wait behind the
  // same groups: set i holds setGroup[i] (an index into `groups`, or kNone) and every group
  // of the sets setWith[setWithStart[i] .. setWithStart[i + 1]), which come before it.
  std::vector<uint32_t> setGroup;
  std::vector<uint32_t> setWithStart;
  std::vector<uint32_t> setWith;
};

// Only what a summary line needs: positions, how often each name is listed, the counts, the
// unlisted and repeated entities. Needs no graph.
OrderAnalysis CountOrder(const Structure& structure, const std::vector<uint32_t>& order);

// Which parts of the analysis an output prints.
enum class GroupSetCount : uint8_t {
  kSkip,   // states, groups, chains and cycles only: linear in the file and the order
  kExact,  // also the sets of groups behind each entity and the counts that follow from them
};

// The analysis of an order. Linear in the size of the file and of the order; with kExact, the
// sets of groups behind each entity add the cost stated in analysis/GroupSets.h, which grows
// with the number of groups times the part of the graph behind them when paths join.
OrderAnalysis AnalyzeOrder(const Structure& structure, const AggregationGraph& graph,
                           const std::vector<uint32_t>& order,
                           GroupSetCount groupSets = GroupSetCount::kExact);

// Relation types that the file declares with the aggregation nature (4) under a name other than
// the three aggregation types, and uses: the library orders nothing by their relations.
struct UnorderedTypes {
  std::vector<uint32_t> types;   // indices into Structure::types, in declaration order
  std::vector<uint32_t> uses;    // per entry of `types`: how many rel lines are of it
  std::vector<uint32_t> typeOf;  // per name: such a type of a rel line naming it, or kNone
};
UnorderedTypes FindUnorderedTypes(const Structure& structure);

}  // namespace plmorder
