// The counts of an order against the list to order, for the summary line.

#include "analysis/OrderAnalysis.h"

namespace plmorder {

OrderAnalysis CountOrder(const Structure& structure, const std::vector<uint32_t>& order) {
  const uint32_t n = structure.names.Size();
  OrderAnalysis a;
  a.position.assign(n, 0);
  // Places count from 1, so 0 is left to mean not placed; an entity that occurs twice keeps its
  // first place.
  for (size_t k = 0; k < order.size(); ++k)
    if (a.position[order[k]] == 0) a.position[order[k]] = static_cast<uint32_t>(k + 1);
  a.timesListed.assign(n, 0);
  for (uint32_t v : structure.inputs) {
    // The increment comes before the second test: for a list A B A, the second A raises its count
    // to 2 and enters `repeated`, and a third would not enter it again. `listed` and `placed` thus
    // count distinct entities, here 2 listed.
    if (a.timesListed[v]++ == 0) {
      ++a.listed;
      if (a.position[v] != 0) ++a.placed;
    } else if (a.timesListed[v] == 2) {
      a.repeated.push_back(v);
    }
  }
  for (uint32_t v : order)
    if (a.timesListed[v] == 0) a.unlisted.push_back(v);
  return a;
}

UnorderedTypes FindUnorderedTypes(const Structure& structure) {
  UnorderedTypes u;
  std::vector<uint32_t> uses(structure.types.size(), 0);
  for (size_t i = 0; i < structure.relations.size(); ++i) ++uses[TypeOfLine(structure, i)];
  std::vector<uint32_t> entry(structure.types.size(), NameTable::kNone);
  for (uint32_t t = 0; t < structure.types.size(); ++t) {
    const TypeInfo& type = structure.types[t];
    if (!type.isRelation || type.nature != 4 || type.aggregation || uses[t] == 0) continue;
    entry[t] = static_cast<uint32_t>(u.types.size());
    u.types.push_back(t);
    u.uses.push_back(uses[t]);
  }
  // `typeOf` stays empty in this case, so check `types` before indexing it by name.
  if (u.types.empty()) return u;
  u.typeOf.assign(structure.names.Size(), NameTable::kNone);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    const uint32_t t = TypeOfLine(structure, i);
    if (entry[t] == NameTable::kNone) continue;
    // The first matching rel line in file order decides an entity's type; later ones leave it
    // unchanged.
    for (uint32_t end : {structure.relations[i].aggregating, structure.relations[i].aggregated})
      if (u.typeOf[end] == NameTable::kNone) u.typeOf[end] = t;
  }
  return u;
}

}  // namespace plmorder
