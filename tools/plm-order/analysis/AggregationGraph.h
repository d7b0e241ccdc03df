// The aggregation graph of a computation as adjacency arrays over name indices. The analysis,
// the cycle breaking, the levels and the DOT writers walk it; PlmOrder builds it once per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/Structure.h"

namespace plmorder {

// The aggregation relations of a computation as edges over name indices: Post(v) holds the
// entities that v aggregates, Pre(v) those that aggregate v, one entry per relation in the
// relation list (a relation listed twice links twice). The default computation links the ends
// of a relation's first line for each of its lines, the migration each line's own ends.
// `pLeftOut`, when given, marks per rel line those left out of the relation list.
class AggregationGraph {
 public:
  struct Range {
    const uint32_t* pBegin;
    const uint32_t* pEnd;
    const uint32_t* begin() const { return pBegin; }
    const uint32_t* end() const { return pEnd; }
    bool empty() const { return pBegin == pEnd; }
  };

  AggregationGraph(const Structure& structure, bool migration,
                   const std::vector<uint8_t>* pLeftOut = nullptr);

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
  // Offsets of 32 bits, as rel line indices are: half the memory of the walks' most read arrays.
  std::vector<uint32_t> _postStart;  // VertexCount() + 1 offsets into _post
  std::vector<uint32_t> _post;
  std::vector<uint32_t> _preStart;
  std::vector<uint32_t> _pre;
};

}  // namespace plmorder
