// The structure file of plm-order: types, relations and the entities to order, one statement
// a line. ReadStructure streams a file into a Structure and checks every line; nothing is
// handed to the platform's repository before the whole file has been read and found good.
//
//   type NAME relation NATURE     a relation type of that nature
//   type NAME entity              a type that is no relation type
//   rel ID TYPE AGGREGATING AGGREGATED
//   order ID ...                  entities to order, appended in the order given
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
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
  NameTable names;                  // entities and relations share one namespace
  std::vector<NameKind> kinds;      // per name
  std::vector<uint32_t> firstLine;  // per name: the line where it was first used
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

// Reads the whole of `file` into `structure`, which must be fresh. On a bad line, returns
// false with `error` set to "DISPLAYNAME:LINE: message"; on a read failure, with a message
// naming the file.
bool ReadStructure(std::FILE* file, const std::string& displayName, Structure& structure,
                   std::string& error);

}  // namespace plmorder
