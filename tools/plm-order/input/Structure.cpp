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

namespace {

// The lines that repeat an ID, from the first line of every relation name, which then goes.
void KeepRepeats(Structure& structure) {
  if (structure.firstRelationLine.empty()) return;
  size_t count = 0;
  for (size_t i = 0; i < structure.relations.size(); ++i)
    count += structure.firstRelationLine[structure.relations[i].relation] != i ? 1 : 0;
  std::vector<RepeatLine> repeats;
  repeats.reserve(count);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    const uint32_t first = structure.firstRelationLine[structure.relations[i].relation];
    if (first != i) repeats.push_back(RepeatLine{static_cast<uint32_t>(i), first});
  }
  structure.repeats.swap(repeats);
  std::vector<uint32_t>().swap(structure.firstRelationLine);
}

// The lines' types in a byte each, when every type index fits one.
void NarrowTypes(Structure& structure) {
  if (structure.relationType.empty() || structure.types.size() > 256) return;
  std::vector<uint8_t> bytes(structure.relationType.begin(), structure.relationType.end());
  structure.relationTypeBytes.swap(bytes);
  std::vector<uint32_t>().swap(structure.relationType);
}

}  // namespace

void FinishReading(Structure& structure) {
  structure.names.ReleaseLookup();
  structure.names.Pack();
  std::vector<uint32_t>().swap(structure.firstLine);
  KeepRepeats(structure);
  ShrinkToFit(structure.kinds);
  ShrinkToFit(structure.relations);
  NarrowTypes(structure);
  ShrinkToFit(structure.relationType);
  ShrinkToFit(structure.relationFileLine);
  ShrinkToFit(structure.inputs);
}

}  // namespace plmorder
