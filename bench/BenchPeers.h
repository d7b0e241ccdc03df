// What a host would write instead of calling the ordering component, on the same identifier
// lists: relation i makes aggregating[i] aggregate aggregated[i], and every entity of
// inputPlmids is to be ordered. Both map the 16-byte identifiers to dense vertex indices with a
// std::unordered_map (input entities first, in input order), order the vertices, and hand the
// order back as a list of identifiers.
#pragma once

#include "MORIdentification.h"

namespace MORPLMREBench {

// Boost.Graph: an adjacency_list, topological_sort, the result reversed.
void BoostTopologicalSort(const MORListValMORPLMID& aggregating,
                          const MORListValMORPLMID& aggregated,
                          const MORListValMORPLMID& inputPlmids, MORListValMORPLMID& order);

// Kahn's algorithm over a compressed adjacency array, sources taken in input order.
void KahnCSR(const MORListValMORPLMID& aggregating, const MORListValMORPLMID& aggregated,
             const MORListValMORPLMID& inputPlmids, MORListValMORPLMID& order);

}  // namespace MORPLMREBench
