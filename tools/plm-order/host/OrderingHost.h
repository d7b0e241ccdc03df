// What makes plm-order a host of the ordering library: it fills the platform's repository with
// a structure read from a file, runs one computation through the component's exported
// interface, and translates the order back into the file's names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MORIdentification.h"
#include "input/Structure.h"
#include "util/Error.h"

namespace plmorder {

struct OrderingOutcome {
  int result = 0;               // the computation's result code
  std::vector<uint32_t> order;  // name indices, in the library's order
};

// Runs ComputeOrdering, or ComputeMigrationOrdering when `migration` is set, on a fresh
// repository and a fresh component. An error of kind kOrdering when the structure is too large
// for one computation or the library hands back an identifier that names no entity of it.
// `pLeftOut`, when given, marks per rel line those that are left out of the relation list.
// `beforeComputation`, when set, is called once the repository is filled, just before the
// computation: ids[name] is the identifier given to that name.
using BeforeComputation = std::function<void(const std::vector<MORPLMID>& ids)>;
Error RunOrdering(const Structure& structure, bool migration, OrderingOutcome& outcome,
                  const BeforeComputation& beforeComputation = nullptr,
                  const std::vector<uint8_t>* pLeftOut = nullptr);

}  // namespace plmorder
