// The JSON object of --json: the result, the order and, with an analysis, why each entity to
// order was not placed, the cycle groups and what --break-cycles set aside.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/CycleBreaking.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Writer.h"

namespace plmorder {

// For the report page, per cycle group: the arcs among its members, as indices into its
// members (none for a group too large to draw), and the rel lines --break-cycles sets aside in it.
struct GroupDrawing {
  std::vector<std::pair<uint32_t, uint32_t>> arcs;
  std::vector<SetAsideRelation> setAside;
};

// What --json prints. `pAnalysis` is null when the library found no aggregation relation;
// `pUnrelated`, when set, holds the listed entities in no aggregation relation, placed first;
// `pBroken` is given when --break-cycles ordered again without some relations. With `pairs`
// (a pair list), the result is given as the hexadecimal text of its code and the messages in
// pair words. `pDrawings`, one per cycle group (by group index), adds them as
// "group_drawings".
void WriteJson(Writer& out, const Structure& structure, int result,
               const std::vector<uint32_t>& order, const std::vector<uint32_t>* pLevels,
               const OrderAnalysis* pAnalysis, const std::vector<uint32_t>* pUnrelated = nullptr,
               const BrokenCycles* pBroken = nullptr, bool pairs = false,
               const std::vector<GroupDrawing>* pDrawings = nullptr);

// The status word of a result code in --json: "ok", "nothing-to-order" or "failed".
const char* StatusOf(int result);

}  // namespace plmorder
