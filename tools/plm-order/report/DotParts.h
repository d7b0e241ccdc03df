// What both DOT writers share: how an entity is drawn, the legend, nodes and arrows, and the
// escaping of DOT text. Only report/Dot.cpp and report/ProblemsDot.cpp include it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Writer.h"

namespace plmorder {

// The text of a DOT double-quoted string, without the quotes.
void PutDotText(Writer& out, std::string_view text);

// How an entity is drawn; the legend shows each.
enum class Look : uint8_t {
  kPlaced,
  kPlacedUnlisted,  // placed, but the list to order does not hold it
  kOnCycle,
  kBehindCycle,  // a chain of unplaced prerequisites leads to a cycle
  kUnplaced,     // not placed for another cause
  kUnlisted,     // not placed, and the list to order does not hold it
  kNotOffered,   // listed after the entity at which the first pass stopped
  kStop,         // in no aggregation relation: the first pass stopped at it
};

// The node attributes of `look`, each after a comma.
void PutLook(Writer& out, Look look);

constexpr const char* kCycleArrow = " [color=\"#b00020\", penwidth=2]";

constexpr uint32_t LookBit(Look look) { return uint32_t{1} << static_cast<unsigned>(look); }

// The legend, a box of sample nodes; `problems` adds the causes of --dot-problems. Only the
// looks of `present` (LookBit of each) are shown, and the "+N more" sample when `more`.
// With `pairs`, the stop is told in pair words.
void PutLegend(Writer& out, bool problems, uint32_t present = ~uint32_t{0}, bool more = true,
               bool pairs = false);

// A node `n<v><suffix>` labelled with v's name and, on a second line, `note`.
void PutNode(Writer& out, const Structure& structure, uint32_t v, const char* indent,
             std::string_view note, Look look, std::string_view suffix = {});

// An arrow from `n<from>` to `n<to>` with `attributes` (empty or " [...]").
void PutArrow(Writer& out, uint32_t from, uint32_t to, const char* attributes);

// The distinct targets of v's arrows, sorted.
void DistinctPost(const AggregationGraph& graph, uint32_t v, std::vector<uint32_t>& targets);

}  // namespace plmorder
