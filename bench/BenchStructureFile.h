// Writes a shape as the text a host tool reads: a plm-order structure file (one `rel` line per
// relation in relation order, then `order` lines with every entity in a shuffled order), or
// the same relations as the whitespace-separated pairs that tsort reads.
#pragma once

#include <cstdint>
#include <string>

#include "BenchShapes.h"

namespace MORPLMREBench {

// Entities are named e<index>, relations r<index>; the relation types cycle over the three
// aggregation types. False when the file cannot be written.
bool WriteStructureFile(const Shape& shape, uint64_t seed, const std::string& path);

// One line "aggregating aggregated" per relation, names as in WriteStructureFile.
bool WritePairFile(const Shape& shape, const std::string& path);

}  // namespace MORPLMREBench
