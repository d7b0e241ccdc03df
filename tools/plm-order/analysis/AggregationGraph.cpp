// The adjacency arrays of the aggregation graph, built in two passes over the rel lines.

#include "analysis/AggregationGraph.h"

namespace plmorder {

AggregationGraph::AggregationGraph(const Structure& structure, bool migration,
                                   const std::vector<uint8_t>* pLeftOut) {
  const uint32_t n = structure.names.Size();
  _postStart.assign(size_t{n} + 1, 0);
  _preStart.assign(size_t{n} + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < structure.relations.size(); ++i) {
      if (!IsAggregationLine(structure, i)) continue;
      if (pLeftOut != nullptr && (*pLeftOut)[i]) continue;
      const RelationLine& line = LinkedEnds(structure, i, migration);
      if (pass == 0) {
        ++_postStart[line.aggregating + 1];
        ++_preStart[line.aggregated + 1];
      } else {
        _post[_postStart[line.aggregating]++] = line.aggregated;
        _pre[_preStart[line.aggregated]++] = line.aggregating;
      }
    }
    if (pass == 0) {
      for (uint32_t v = 0; v < n; ++v) {
        _postStart[v + 1] += _postStart[v];
        _preStart[v + 1] += _preStart[v];
      }
      _post.resize(_postStart[n]);
      _pre.resize(_preStart[n]);
    }
  }
  // The second pass moved every start to the next one's; shift them back.
  for (uint32_t v = n; v > 0; --v) {
    _postStart[v] = _postStart[v - 1];
    _preStart[v] = _preStart[v - 1];
  }
  _postStart[0] = 0;
  _preStart[0] = 0;
}

}  // namespace plmorder
