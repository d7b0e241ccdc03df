// The order as lines; names are written as the file gave them.

#include "report/OrderLines.h"

namespace plmorder {

void WriteOrderLines(Writer& out, const Structure& structure, const std::vector<uint32_t>& order,
                     const std::vector<uint32_t>* pLevels) {
  // Names are looked up in random order: fetch them a little ahead.
  constexpr size_t kIndexAhead = 16;
  constexpr size_t kNameAhead = 8;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k + kIndexAhead < order.size()) structure.names.PrefetchIndex(order[k + kIndexAhead]);
    if (k + kNameAhead < order.size()) structure.names.PrefetchName(order[k + kNameAhead]);
    out.Put(structure.names.Name(order[k]));
    if (pLevels != nullptr) {
      out.Put('\t');
      out.PutNumber((*pLevels)[k]);
    }
    out.Put('\n');
  }
}

}  // namespace plmorder
