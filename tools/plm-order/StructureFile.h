// The input files of plm-order. ReadStructure streams a structure file into a Structure and
// checks every line; ReadPairs reads a pair list into the same Structure. Nothing is handed to
// the platform's repository before the whole file has been read and found good. Both read the
// file in blocks, line by line: memory grows with what the file declares, not with its length.
//
// The structure file: types, relations and the entities to order, one statement a line.
//
//   type NAME relation NATURE     a relation type of that nature
//   type NAME entity              a type that is no relation type
//   rel ID TYPE AGGREGATING AGGREGATED
//   order ID ...                  entities to order, appended in the order given
//
// The pair list: names separated by white space, taken two at a time, the first of a pair
// aggregating the second; a name paired with itself stands in no relation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "NameTable.h"

namespace plmorder {

struct TypeInfo {
  std::string name;
  bool isRelation = false;
  int nature = 0;
  uint32_t line = 0;         // where it was declared; 0 for a type known without declaration
  bool aggregation = false;  // one of the three aggregation types
};

// One `rel` line: name indices of the relation and of its two ends.
struct RelationLine {
  uint32_t relation;
  uint32_t aggregating;
  uint32_t aggregated;
};

enum class NameKind : uint8_t { kEntity, kRelation };

struct Structure {
  NameTable names;              // entities and relations share one namespace
  std::vector<NameKind> kinds;  // per name
  // Per name: the line where it was first used; emptied by FinishReading.
  std::vector<uint32_t> firstLine;
  // Per name: for a relation, the index in `relations` of its first line; kNone for an entity.
  std::vector<uint32_t> firstRelationLine;
  std::vector<TypeInfo> types;
  std::vector<uint32_t> relationType;  // per `rel` line: index in `types`
  std::vector<RelationLine> relations;
  std::vector<uint32_t> relationFileLine;  // per `rel` line: its line number in the file
  std::vector<uint32_t> inputs;            // name indices of the `order` lines, in file order
  uint32_t entityCount = 0;
  uint32_t relationCount = 0;  // distinct relation names
};

// Whether rel line `i` is of one of the aggregation types.
inline bool IsAggregationLine(const Structure& structure, size_t i) {
  return structure.types[structure.relationType[i]].aggregation;
}

// The ends a computation links for rel line `i`: with `migration` the line's own, else those of
// the first line of its relation ID.
inline const RelationLine& LinkedEnds(const Structure& structure, size_t i, bool migration) {
  const RelationLine& line = structure.relations[i];
  return migration ? line : structure.relations[structure.firstRelationLine[line.relation]];
}

// Whether rel line `i` is an aggregation line that repeats the ID of an earlier line with other
// ends: the default computation then links the earlier line's ends for it.
inline bool RepeatsWithOtherEnds(const Structure& structure, size_t i) {
  const RelationLine& line = structure.relations[i];
  const RelationLine& first = LinkedEnds(structure, i, false);
  return &first != &line && IsAggregationLine(structure, i) &&
         (line.aggregating != first.aggregating || line.aggregated != first.aggregated);
}

// The longest line either reader accepts, line break excluded: room for an `order` line of
// 10^6 names of up to 60 bytes.
constexpr size_t kMaxLineBytes = size_t{64} << 20;

enum class ReadStatus {
  kOk,
  kBad,          // `error` says why: "DISPLAYNAME:LINE: message", or a read failure
  kOutOfMemory,  // an allocation failed while reading line `line`; `error` is left as it was
};

// Reads the whole of `file` into `structure`, which must be fresh. A UTF-8 byte order mark at
// the start is skipped; CR LF line ends are read as LF.
ReadStatus ReadStructure(std::FILE* file, const std::string& displayName, Structure& structure,
                         std::string& error, uint32_t& line);

// Reads a pair list into `structure`, which must be fresh. Every pair of two different names
// becomes a relation of type "Proposed Activities" with an ID of its own, "pair N" for the N-th
// such pair: it holds a space, so no name of a pair list can be it. Every name is listed to
// order once, in the order of its first appearance.
ReadStatus ReadPairs(std::FILE* file, const std::string& displayName, Structure& structure,
                     std::string& error, uint32_t& line);

// Gives back what only the reading needed: the lookup of names, the first line of each name
// and the room reserved beyond what the file held. Names are then asked for by index only.
void FinishReading(Structure& structure);

// `text` fit for a message on a terminal: every byte below 0x20 but tab, 0x7F and every byte
// that is no part of valid UTF-8 is written as \xHH.
std::string Printable(std::string_view text);
// The length of the valid UTF-8 sequence at the start of `text`, or 0 (also for empty text).
size_t Utf8Length(std::string_view text);

// Appends Printable(text) to `out`.
void AppendPrintable(std::string& out, std::string_view text);

}  // namespace plmorder
