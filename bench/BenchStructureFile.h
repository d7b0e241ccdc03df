// Structure files for the benchmarks of plm-order as a whole process: the shapes of
// BenchShapes.h and the file shapes below, written as a plm-order structure file (one `rel`
// line per relation in relation order, then `order` lines) or as the whitespace-separated
// pairs that tsort reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BenchShapes.h"

namespace MORPLMREBench {

// The file shapes that MakeFileShape builds beyond those of MakeShape, for N relations (N
// others, N names); bench/shapes.txt says which of them the suite runs at which sizes:
//   hubcycles  shaped like a real dependency graph: N relations over 3N/13 entities (2.6x10^5
//              over 6x10^4), names of 5 to 40 characters, four hubs each aggregating a sixth of
//              the entities, one of them on a cycle and one behind one, and up to 60 cycle
//              groups of 2 to 11 entities that most entities wait behind; every entity listed,
//              shuffled; relations in random order
//   hub        x <-> y, x aggregating N others; x appears first; x, y, then the others listed
//   fan        a <-> b, b aggregating N others; a appears first; the others, then a, b listed
//   early      f listed first, then its N/2 parents, then its N/2 children, then an entity in
//              no relation, which stops the first pass
//   flood      N entities in a chain, named so that FloodHash gives every name the same low
//              32 bits, so that a table probed with it puts them all in one run; listed shuffled
//
// The shape `name`, one of MakeShape's or of those above, with `relations` relations (for a
// file shape, the N above); false for an unknown name. REQUIRES: relations >= 1.
bool MakeFileShape(const std::string& name, size_t relations, uint64_t seed, Shape& out);

// The name hash that the `flood` names defeat: plm-order's name table hash as it stood when
// the shape was made (the tool's own may change since).
uint64_t FloodHash(std::string_view name);

// Entities are named as the shape says (e<index> by default), relations r<index>; the
// relation types cycle over the three aggregation types. False when the file cannot be
// written.
bool WriteStructureFile(const Shape& shape, uint64_t seed, const std::string& path);

// One line "aggregating aggregated" per relation, names as in WriteStructureFile; a listed
// entity in no relation as a pair of itself, which tsort reads as an entity without relation.
bool WritePairFile(const Shape& shape, const std::string& path);

}  // namespace MORPLMREBench
