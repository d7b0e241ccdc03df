// What makes plm-order a host of the ordering library: it fills the platform's repository with
// a structure read from a file, runs one computation through the component's exported
// interface, and translates the order back into the file's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StructureFile.h"

namespace plmorder {

struct OrderingOutcome {
  int result = 0;               // the computation's result code
  std::vector<uint32_t> order;  // name indices, in the library's order
};

// Runs ComputeOrdering, or ComputeMigrationOrdering when `migration` is set, on a fresh
// repository and a fresh component. False with `error` set when the library hands back an
// identifier that names no entity of the structure. `pLeftOut`, when given, marks per rel
// line those that are left out of the relation list.
bool RunOrdering(const Structure& structure, bool migration, OrderingOutcome& outcome,
                 std::string& error, const std::vector<uint8_t>* pLeftOut = nullptr);

}  // namespace plmorder
