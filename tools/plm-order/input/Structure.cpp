// The aggregation types and what is given back once a file is read.

#include "input/Structure.h"

#include <algorithm>
#include <cstdint>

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

// The lines' numbers as runs of consecutive lines, when the runs take no more room than the
// numbers: a run takes two.
void KeepFileLineRuns(Structure& structure) {
  const std::vector<uint32_t>& lines = structure.relationFileLine;
  size_t runs = lines.empty() ? 0 : 1;
  for (size_t i = 1; i < lines.size(); ++i) runs += lines[i] != lines[i - 1] + 1 ? 1 : 0;
  if (runs == 0 || 2 * runs > lines.size()) return;
  std::vector<FileLineRun> kept;
  kept.reserve(runs);
  for (size_t i = 0; i < lines.size(); ++i)
    if (i == 0 || lines[i] != lines[i - 1] + 1)
      kept.push_back(FileLineRun{static_cast<uint32_t>(i), lines[i]});
  structure.fileLineRuns.swap(kept);
  std::vector<uint32_t>().swap(structure.relationFileLine);
}

}  // namespace

size_t RelLineAt(const Structure& structure, uint32_t number) {
  if (!structure.relationFileLine.empty() || structure.fileLineRuns.empty()) {
    const std::vector<uint32_t>& lines = structure.relationFileLine;
    const auto at = std::lower_bound(lines.begin(), lines.end(), number);
    return at != lines.end() && *at == number ? static_cast<size_t>(at - lines.begin()) : SIZE_MAX;
  }
  const std::vector<FileLineRun>& runs = structure.fileLineRuns;
  const auto after =
      std::upper_bound(runs.begin(), runs.end(), number,
                       [](uint32_t line, const FileLineRun& r) { return line < r.fileLine; });
  if (after == runs.begin()) return SIZE_MAX;
  const FileLineRun& run = after[-1];
  const size_t end = after == runs.end() ? structure.relations.size() : after->first;
  const size_t line = run.first + static_cast<size_t>(number - run.fileLine);
  return line < end ? line : SIZE_MAX;
}

void FinishReading(Structure& structure) {
  structure.names.ReleaseLookup();
  structure.names.Pack();
  std::vector<uint32_t>().swap(structure.firstLine);
  KeepRepeats(structure);
  ShrinkToFit(structure.kinds);
  ShrinkToFit(structure.relations);
  NarrowTypes(structure);
  ShrinkToFit(structure.relationType);
  KeepFileLineRuns(structure);
  ShrinkToFit(structure.relationFileLine);
  ShrinkToFit(structure.inputs);
}

}  // namespace plmorder
