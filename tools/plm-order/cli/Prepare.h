// The prepare stage of a run and its helpers: by default the library sees only the listed
// entities that stand in an aggregation relation, each once; the others are placed ahead of
// its order. The pipeline calls these between reading and ordering, and again when
// --break-cycles orders without some relations.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"

namespace plmorder {

// The list to order split in two: the entities in no aggregation relation of the file, which
// need nothing before them, and the others, for the library; each entity once, in list order.
struct ListSplit {
  std::vector<uint32_t> unrelated;
  std::vector<uint32_t> related;   // moved into Structure::inputs by the pipeline
  std::vector<uint32_t> repeated;  // entities listed more than once, in list order
};

// Splits `list`; `pLeftOut`, when given, marks per rel line those left out of the relation
// list, whose ends then need nothing before them either.
ListSplit SplitList(const Structure& structure, const std::vector<uint32_t>& list, bool migration,
                    const std::vector<uint8_t>* pLeftOut);

// True when the order holds exactly the entities to order, each once.
bool OrderMatchesList(const Structure& structure, const std::vector<uint32_t>& order);

// Makes an analysis of the library's order tell about the order with the unrelated entities
// in front, and about `list`, the list as it was written, which `split` was made from. How often
// the list names each entity is counted here, once the computation has given its memory back.
void PlaceUnrelatedFirst(OrderAnalysis& a, const ListSplit& split,
                         const std::vector<uint32_t>& list);

}  // namespace plmorder
