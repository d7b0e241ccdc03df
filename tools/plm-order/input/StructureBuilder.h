// Checks the statements of a structure file and records them in a Structure: the one place
// that says what a good statement is and what a bad one is told. The sequential reader
// (StructureReader) and the block reader (BlockReader) both check through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/NameTable.h"
#include "input/Structure.h"
#include "input/StructureTokenizer.h"
#include "util/Error.h"

namespace plmorder {

class StructureBuilder {
 public:
  // The entry tag of an entity; a relation's tag is the index of its type.
  static constexpr uint32_t kEntityTag = UINT32_MAX;
  // A line longer than this is tokenized and recorded a window of tokens at a time, so that
  // the tokens of one line never take more room than a small multiple of the line.
  static constexpr size_t kLongLineBytes = size_t{64} << 10;

  explicit StructureBuilder(Structure& structure);

  // Records one tokenized line; an error without place when it is bad.
  Error Record(const Statement& tokens, uint32_t line);
  // Tokenizes and records one line, a window of tokens at a time: the same verdict and the
  // same structure as Tokenize and Record, with bounded room for the tokens.
  Error RecordInWindows(std::string_view line, uint32_t number);
  // Checks and records a type line.
  Error Type(const Statement& tokens, uint32_t line);

  // The index in the structure's types of the type named `name`, or NameTable::kNone. Safe to
  // call from several threads while nothing is recorded.
  uint32_t FindType(std::string_view name) const { return _typeNames.Find(name); }
  // The last few types found, kept by a caller of FindType: rel lines mostly cycle through a
  // few types, and comparing with those costs less than a lookup.
  struct RecentTypes {
    static constexpr size_t kCount = 4;
    uint32_t types[kCount] = {NameTable::kNone, NameTable::kNone, NameTable::kNone,
                              NameTable::kNone};
    size_t next = 0;
  };
  // FindType(name), looked for among `recent` first, which keeps what it finds.
  uint32_t FindType(std::string_view name, RecentTypes& recent) const;

  // The errors (without place) of the checks the block reader makes itself.
  static Error UnknownStatement(std::string_view keyword);
  static Error RelTokenCount(size_t names);
  static Error UnknownType(std::string_view name);
  static Error OrderNeedsEntity();
  static Error EmptyName();
  // `name`, used here with tag `tag`, was first used on line `earlierLine` with tag `earlier`.
  Error Conflict(std::string_view name, uint32_t tag, uint32_t earlier, uint32_t earlierLine) const;

 private:
  void AddType(const TypeInfo& type);
  // The index of `name` used as an entity (type kEntityTag) or as a relation of type `type`;
  // kNone with _useError set when the name is empty or stands for something else already.
  uint32_t Use(const Token& token, uint32_t type);
  Error Rel(const Statement& tokens);
  Error Order(const Statement& tokens);
  // Room for `more` entities to order, growing as push_back would, but to the exact size
  // for a list longer than what is held.
  void ReserveInputs(size_t more);

  Structure& _s;
  NameTable _typeNames;      // index in the table == index in _s.types
  RecentTypes _recentTypes;  // of Rel
  uint32_t _line = 0;
  std::vector<Token> _window;  // RecordInWindows's tokens
  std::string _scratch;        // RecordInWindows's quoted tokens
  std::string _firstScratch;   // the same for its first window
  Error _useError;             // why the last Use() failed
};

}  // namespace plmorder
