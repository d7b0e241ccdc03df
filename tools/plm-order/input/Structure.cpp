// The aggregation types and what is given back once a file is read.

#include "input/Structure.h"

#include "util/Memory.h"

namespace plmorder {

const char* const kAggregationTypeNames[3] = {"Proposed Activities", "Realized Activities",
                                              "ParameterAggregation"};

TypeInfo AggregationType(const char* name) {
  TypeInfo type;
  type.name = name;
  type.isRelation = true;
  type.nature = 4;
  type.aggregation = true;
  return type;
}

void FinishReading(Structure& structure) {
  structure.names.ReleaseLookup();
  structure.names.Pack();
  std::vector<uint32_t>().swap(structure.firstLine);
  ShrinkToFit(structure.kinds);
  ShrinkToFit(structure.firstRelationLine);
  ShrinkToFit(structure.relations);
  ShrinkToFit(structure.relationType);
  ShrinkToFit(structure.relationFileLine);
  ShrinkToFit(structure.inputs);
}

}  // namespace plmorder
