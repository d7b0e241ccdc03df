// The text of --explain: why an entity to order was not placed, one line per cycle group, and
// why a placed entity was not asked for. PlmOrder writes these lines on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AggregationGraph.h"
#include "analysis/CycleBreaking.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Writer.h"

namespace plmorder {

// The explanation of one entry of analysis.unplaced, without the entity's name in front.
// With `pairs` (a pair list), in pair words.
std::string ExplainUnplaced(const Unplaced& entry, const OrderAnalysis& analysis,
                            const Structure& structure, bool pairs = false);
// The same in `text`, replacing what it held: a caller that explains many entries keeps one
// string for all of them.
void ExplainUnplacedInto(std::string& text, const Unplaced& entry, const OrderAnalysis& analysis,
                         const Structure& structure, bool pairs = false);
// One line for a cycle group (index into analysis.groups), without a line break: its number,
// members (the first 20 past 20), a cycle (shortened past 20 entities) and how many wait.
std::string DescribeGroup(uint32_t group, const OrderAnalysis& analysis,
                          const Structure& structure);
// The explanation of the placed entity analysis.unlisted[k], which the list does not hold.
std::string ExplainUnlisted(size_t k, const OrderAnalysis& analysis, const Structure& structure,
                            bool pairs = false);

// What --explain tells: the entries of `analysis`, the groups of `groups` (with --break-cycles,
// the run that found them) and `cuts`, the relations whose setting aside breaks them.
struct Explained {
  const OrderAnalysis& analysis;
  const OrderAnalysis& groups;
  const std::vector<SetAsideRelation>& cuts;
  bool all = false;  // every group and every entity line, no cap
  // Types of the aggregation nature that order nothing, to name where an entity has only
  // relations of them; the listed entities in no aggregation relation, placed first.
  const UnorderedTypes* pUnordered = nullptr;
  const std::vector<uint32_t>* pUnrelated = nullptr;
  bool pairs = false;  // a pair list: "X before Y" rather than "X aggregates Y"
};

// One warning a line for each type of `unordered`: its relations order nothing. `displayName`
// is the file as the user named it; it is escaped here as in every message.
void WriteUnorderedTypeWarnings(Writer& out, const Structure& structure,
                                const UnorderedTypes& unordered, const std::string& displayName);

// A line for each entity of `unrelated` (placed first) whose relations are all of a type of
// `unordered`: they order nothing.
void WriteUnorderedEntities(Writer& out, const Structure& structure,
                            const UnorderedTypes& unordered,
                            const std::vector<uint32_t>& unrelated);

// The whole of --explain: a summary (the counts, the groups that block the most first, each
// with the relations that break it), then a line for each entity to order not placed (at most
// 20 behind each cause unless `all`, then one line counting the others), each placed entity
// not listed and each entity listed more than once.
void WriteExplanation(Writer& out, const Structure& structure, const Explained& what);

}  // namespace plmorder
