// The structure a file describes, as the readers hand it to the rest of plm-order: names, types,
// rel lines and the list to order. The readers fill it; host/, analysis/ and report/ read it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/NameTable.h"

namespace plmorder {

struct TypeInfo {
  std::string name;
  bool isRelation = false;
  int nature = 0;
  uint32_t line = 0;         // where it was declared; 0 for a type known without declaration
  bool aggregation = false;  // one of the three aggregation types
};

// One `rel` line: name indices of its two ends. Its relation ID: RelationOfLine.
struct RelationLine {
  uint32_t aggregating;
  uint32_t aggregated;
};

// 64 relation names in a row, for RelationOfLine: where the first is, and where all 64 are
// listed in Structure::relationNamesListed when they lie too far apart to be counted in
// Structure::kinds (kNotListed otherwise).
struct RelationNameBlock {
  static constexpr uint32_t kNames = 64;
  static constexpr uint32_t kNotListed = UINT32_MAX;
  uint32_t first;
  uint32_t listed;
};

// A `rel` line that repeats the relation ID of an earlier line, and that ID's first line: both
// indices in Structure::relations.
struct RepeatLine {
  uint32_t line;
  uint32_t first;
};

// Rel lines written on consecutive lines of the file, from rel line `first` (an index in
// Structure::relations) on file line `fileLine` to the next run's first.
struct FileLineRun {
  uint32_t first;
  uint32_t fileLine;
};

enum class NameKind : uint8_t { kEntity, kRelation };

struct Structure {
  NameTable names;              // entities and relations share one namespace
  std::vector<NameKind> kinds;  // per name
  // Per name: the line where it was first used; emptied by FinishReading.
  std::vector<uint32_t> firstLine;
  // Per name: for a relation, the index in `relations` of its first line; kNone for an entity.
  // The readers fill it; FinishReading keeps only `repeats` of it. Ask FirstLineOf.
  std::vector<uint32_t> firstRelationLine;
  // Once read: the rel lines that repeat the ID of an earlier line, in file order; every other
  // line is the first line of its ID.
  std::vector<RepeatLine> repeats;
  std::vector<TypeInfo> types;
  // Per `rel` line: index in `types`. The readers fill it; once read, the indices are kept in
  // `relationTypeBytes` instead when every type index fits a byte. Ask TypeOfLine.
  std::vector<uint32_t> relationType;
  std::vector<uint8_t> relationTypeBytes;
  std::vector<RelationLine> relations;
  // Per `rel` line: the name index of its relation ID. The readers fill it; FinishReading gives
  // it back when, as the readers give them, the relation names come in the order of their
  // relations' first lines: the k-th line that is no repeat names the k-th relation name, found
  // in `kinds` by way of `relationNameBlocks`. Ask RelationOfLine.
  std::vector<uint32_t> relationOfLine;
  std::vector<RelationNameBlock> relationNameBlocks;  // per 64 relation names
  std::vector<uint32_t> relationNamesListed;
  // Per `rel` line: its line number in the file. The readers fill it; once read, it is kept as
  // `fileLineRuns` instead where that is smaller (rel lines mostly follow one another). Ask
  // FileLineOf and RelLineAt.
  std::vector<uint32_t> relationFileLine;
  std::vector<FileLineRun> fileLineRuns;
  std::vector<uint32_t> inputs;  // name indices of the `order` lines, in file order
  uint32_t entityCount = 0;
  uint32_t relationCount = 0;  // distinct relation names
};

// The index in `types` of the type of rel line `i`.
inline uint32_t TypeOfLine(const Structure& structure, size_t i) {
  return structure.relationType.empty() ? structure.relationTypeBytes[i]
                                        : structure.relationType[i];
}

// Whether rel line `i` is of one of the aggregation types.
inline bool IsAggregationLine(const Structure& structure, size_t i) {
  return structure.types[TypeOfLine(structure, i)].aggregation;
}

// The line number in the file of rel line `i`.
inline uint32_t FileLineOf(const Structure& structure, size_t i) {
  if (!structure.relationFileLine.empty()) return structure.relationFileLine[i];
  const auto run =
      std::upper_bound(structure.fileLineRuns.begin(), structure.fileLineRuns.end(), i,
                       [](size_t line, const FileLineRun& r) { return line < r.first; });
  return run[-1].fileLine + static_cast<uint32_t>(i - run[-1].first);
}

// The index of the rel line written on line `number` of the file, or SIZE_MAX when none is.
size_t RelLineAt(const Structure& structure, uint32_t number);

// The index of the first rel line of the relation ID of rel line `i`.
inline size_t FirstLineOf(const Structure& structure, size_t i) {
  if (!structure.firstRelationLine.empty())
    return structure.firstRelationLine[structure.relationOfLine[i]];
  if (structure.repeats.empty()) return i;
  const RepeatLine* pEnd = structure.repeats.data() + structure.repeats.size();
  const RepeatLine* pFound =
      std::lower_bound(structure.repeats.data(), pEnd, i,
                       [](const RepeatLine& repeat, size_t line) { return repeat.line < line; });
  return pFound != pEnd && pFound->line == i ? pFound->first : i;
}

// The first name after `name` (from the first name when it is kNone) that is a relation's;
// kNone when none is.
uint32_t NextRelationName(const Structure& structure, uint32_t name);

// The index of the `k`-th relation name (from 0), once FinishReading has given relationOfLine
// back.
uint32_t NthRelationName(const Structure& structure, size_t k);

// The name index of the relation ID of rel line `i`.
inline uint32_t RelationOfLine(const Structure& structure, size_t i) {
  if (!structure.relationOfLine.empty()) return structure.relationOfLine[i];
  // The rank of its first line among the lines that repeat no ID.
  const size_t first = FirstLineOf(structure, i);
  const auto repeatsBefore =
      std::lower_bound(structure.repeats.begin(), structure.repeats.end(), first,
                       [](const RepeatLine& repeat, size_t line) { return repeat.line < line; });
  return NthRelationName(structure,
                         first - static_cast<size_t>(repeatsBefore - structure.repeats.begin()));
}

// The relation names of the rel lines one line after another, as RelationOfLine gives them,
// at a constant cost a line: for a walk over every line in order.
class LineRelations {
 public:
  explicit LineRelations(const Structure& structure)
      : _structure(structure), _pRepeat(structure.repeats.data()) {}
  // REQUIRES: asked for the lines 0, 1, 2 ... in turn.
  uint32_t Next(size_t i) {
    if (!_structure.relationOfLine.empty()) return _structure.relationOfLine[i];
    if (_pRepeat != _structure.repeats.data() + _structure.repeats.size() && _pRepeat->line == i) {
      ++_pRepeat;
      return RelationOfLine(_structure, i);
    }
    _name = NextRelationName(_structure, _name);
    return _name;
  }

 private:
  const Structure& _structure;
  const RepeatLine* _pRepeat;  // the next line that repeats an ID
  uint32_t _name = NameTable::kNone;
};

// The ends a computation links for rel line `i`: with `migration` the line's own, else those of
// the first line of its relation ID.
inline const RelationLine& LinkedEnds(const Structure& structure, size_t i, bool migration) {
  return structure.relations[migration ? i : FirstLineOf(structure, i)];
}

// Whether rel line `i` is an aggregation line that repeats the ID of an earlier line with other
// ends: the default computation then links the earlier line's ends for it.
inline bool RepeatsWithOtherEnds(const Structure& structure, size_t i) {
  const RelationLine& line = structure.relations[i];
  const RelationLine& first = LinkedEnds(structure, i, false);
  return &first != &line && IsAggregationLine(structure, i) &&
         (line.aggregating != first.aggregating || line.aggregated != first.aggregated);
}

// The three aggregation types, which every structure knows without declaration.
extern const char* const kAggregationTypeNames[3];
// One of the aggregation types, a relation type of nature 4.
TypeInfo AggregationType(const char* name);

// Gives back what only the reading needed: the lookup of names, the first line of each name,
// the first rel line of each relation name (only the lines that repeat an ID are kept, in
// `repeats`), the relation name of each line where `kinds` tells it, and the room reserved
// beyond what the file held; keeps the lines' types in a byte each where they fit and their
// line numbers as runs where that is smaller, and packs the names (NameTable::Pack). Names are
// then asked for by index only. With `threads` above 1, the names are packed while the arrays
// are gone through on up to two other threads; an allocation failure on any is thrown here.
void FinishReading(Structure& structure, unsigned threads = 1);

}  // namespace plmorder
