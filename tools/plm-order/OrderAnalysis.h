// What plm-order tells about an order beyond the order itself: the aggregation graph the
// library built from the file, why each entity to order was not placed, which placed entities
// were not asked for, and the generation of every placed entity. Everything is derived from
// the file and from the order the library returned; nothing here computes an order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StructureFile.h"

namespace plmorder {

// The aggregation relations of a computation as edges over name indices: Post(v) holds the
// entities that v aggregates, Pre(v) those that aggregate v, one entry per relation in the
// relation list (a relation listed twice links twice). The default computation links the ends
// of a relation's first line for each of its lines, the migration each line's own ends.
class AggregationGraph {
 public:
  struct Range {
    const uint32_t* pBegin;
    const uint32_t* pEnd;
    const uint32_t* begin() const { return pBegin; }
    const uint32_t* end() const { return pEnd; }
    bool empty() const { return pBegin == pEnd; }
  };

  AggregationGraph(const Structure& structure, bool migration);

  Range Post(uint32_t v) const {
    return {_post.data() + _postStart[v], _post.data() + _postStart[v + 1]};
  }
  Range Pre(uint32_t v) const {
    return {_pre.data() + _preStart[v], _pre.data() + _preStart[v + 1]};
  }
  // True for an end of an aggregation relation: the library made a node for it.
  bool HasNode(uint32_t v) const {
    return _postStart[v] != _postStart[v + 1] || _preStart[v] != _preStart[v + 1];
  }
  uint32_t VertexCount() const { return static_cast<uint32_t>(_postStart.size() - 1); }

 private:
  std::vector<size_t> _postStart;  // VertexCount() + 1 offsets into _post
  std::vector<uint32_t> _post;
  std::vector<size_t> _preStart;
  std::vector<uint32_t> _pre;
};

// Why an entity to order is not in the order.
enum class Reason : uint8_t {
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

// Marks entities left out of a long chain or cycle.
constexpr uint32_t kElided = UINT32_MAX - 1;

struct Unplaced {
  uint32_t entity;
  Reason reason;
  // From the entity back to the one it waits for, each aggregated by the next.
  std::vector<uint32_t> chain;
  // A closed walk, first == last: the cycle the entity lies on or, behind one, the cycle of
  // the chain's last entity.
  std::vector<uint32_t> cycle;
  // For the offered-too-early reasons: a prerequisite placed after the entity was offered.
  uint32_t prerequisite = NameTable::kNone;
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
  std::vector<uint32_t> repeated;         // entities listed more than once, in list order
  std::vector<uint8_t> onCycle;           // per name
  // Per name: the strongly connected component among the unplaced entities, kNone when placed.
  std::vector<uint32_t> component;
};

OrderAnalysis AnalyzeOrder(const Structure& structure, const AggregationGraph& graph,
                           const std::vector<uint32_t>& order);

// The explanation of one entry of analysis.unplaced, without the entity's name in front.
std::string ExplainUnplaced(const Unplaced& entry, const OrderAnalysis& analysis,
                            const Structure& structure);
// The explanation of a placed entity that the list to order does not hold.
std::string ExplainUnlisted(uint32_t entity, const OrderAnalysis& analysis,
                            const AggregationGraph& graph, const Structure& structure);

// The generation of each entry of `order`: 0 without prerequisite, else one more than its
// highest prerequisite's. False with `error` set when the order places an entity before one
// of its prerequisites.
bool ComputeLevels(const AggregationGraph& graph, const OrderAnalysis& analysis,
                   const Structure& structure, const std::vector<uint32_t>& order,
                   std::vector<uint32_t>& levels, std::string& error);

}  // namespace plmorder
