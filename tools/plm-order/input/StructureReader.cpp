// Reading and checking a structure file: the line reader, the tokenizer, and one check per
// statement.

#include "input/StructureReader.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "input/StructureTokenizer.h"
#include "util/Text.h"

namespace plmorder {

namespace {

std::string DescribeType(bool isRelation, int nature) {
  return isRelation ? "relation " + std::to_string(nature) : std::string("entity");
}

// Checks statement after statement and records them in the structure.
class StructureBuilder {
 public:
  explicit StructureBuilder(Structure& structure) : _s(structure) {
    for (const char* name : kAggregationTypeNames) AddType(AggregationType(name));
  }

  // Records one tokenized line; false with `message` set when it is bad.
  bool Record(const Statement& tokens, uint32_t line, std::string& message) {
    _line = line;
    const std::string_view keyword = tokens[0];
    if (keyword == "type") return Type(tokens, message);
    if (keyword == "rel") return Rel(tokens, message);
    if (keyword == "order") return Order(tokens, message);
    message = "unknown statement " + Quoted(keyword) + ": expected type, rel or order";
    return false;
  }

 private:
  void AddType(const TypeInfo& type) {
    bool added = false;
    _typeNames.Intern(type.name, added);
    _s.types.push_back(type);
  }

  bool Type(const Statement& tokens, std::string& message) {
    if (tokens.size() < 3) {
      message = "type needs a name and a kind: type NAME relation NATURE, or type NAME entity";
      return false;
    }
    const std::string_view name = tokens[1];
    const std::string_view kind = tokens[2];
    TypeInfo type;
    type.name = std::string(name);
    type.line = _line;
    if (kind == "relation") {
      if (tokens.size() != 4) {
        message = tokens.size() < 4 ? "a relation type needs a nature: type NAME relation NATURE"
                                    : "too many tokens: type NAME relation NATURE";
        return false;
      }
      const Parsed parsed = ParseInt(tokens[3], type.nature);
      if (parsed != Parsed::kOk) {
        message = "the nature " + Quoted(tokens[3]) + " of type " + Quoted(name) +
                  (parsed == Parsed::kNotInteger
                       ? " is not an integer"
                       : " is out of range: a nature is from -2147483648 to 2147483647");
        return false;
      }
      type.isRelation = true;
    } else if (kind == "entity") {
      if (tokens.size() != 3) {
        message = "too many tokens: type NAME entity takes nothing after entity";
        return false;
      }
    } else {
      message = "unknown kind " + Quoted(kind) + " of type " + Quoted(name) +
                ": expected relation or entity";
      return false;
    }
    if (name.empty()) {
      message = "empty type name";
      return false;
    }
    const uint32_t known = _typeNames.Find(name);
    if (known == NameTable::kNone) {
      AddType(type);
      return true;
    }
    const TypeInfo& earlier = _s.types[known];
    if (earlier.isRelation == type.isRelation && earlier.nature == type.nature) return true;
    const std::string wanted = DescribeType(type.isRelation, type.nature);
    if (earlier.aggregation) {
      message = Quoted(name) + " is an aggregation type, a relation type of nature 4; it cannot " +
                "be declared as " + wanted;
    } else {
      message = "type " + Quoted(name) + " was declared on line " + std::to_string(earlier.line) +
                " as " + DescribeType(earlier.isRelation, earlier.nature) +
                "; it cannot be declared again as " + wanted;
    }
    return false;
  }

  // The entry tag of an entity; a relation's tag is the index of its type.
  static constexpr uint32_t kEntityTag = UINT32_MAX;

  // The index of `name` used as an entity (type kEntityTag) or as a relation of type `type`;
  // kNone with `message` set when the name is empty or stands for something else already.
  uint32_t Use(const Token& token, uint32_t type, std::string& message) {
    const std::string_view name = token.text;
    if (name.empty()) {
      message = "empty name";
      return NameTable::kNone;
    }
    const bool asRelation = type != kEntityTag;
    bool added = false;
    NameTable::Entry& entry = _s.names.Intern(name, token.hash, added);
    if (added) {
      entry.tag = type;
      _s.kinds.push_back(asRelation ? NameKind::kRelation : NameKind::kEntity);
      _s.firstLine.push_back(_line);
      _s.firstRelationLine.push_back(asRelation ? static_cast<uint32_t>(_s.relations.size())
                                                : NameTable::kNone);
      if (asRelation) {
        ++_s.relationCount;
      } else {
        ++_s.entityCount;
      }
      return entry.index;
    }
    if (entry.tag == type) return entry.index;
    const std::string earlier = " on line " + std::to_string(_s.firstLine[entry.index]);
    if (asRelation && entry.tag != kEntityTag) {
      message = "relation " + Quoted(name) + " has type " + Quoted(_s.types[type].name) +
                " here but type " + Quoted(_s.types[entry.tag].name) + earlier;
    } else {
      message = Quoted(name) + " is used as " + (asRelation ? "a relation" : "an entity") +
                " here but as " + (asRelation ? "an entity" : "a relation") + earlier;
    }
    return NameTable::kNone;
  }

  bool Rel(const Statement& tokens, std::string& message) {
    if (tokens.size() != 5) {
      message = "rel needs 4 names, rel ID TYPE AGGREGATING AGGREGATED, and has " +
                std::to_string(tokens.size() - 1);
      return false;
    }
    // Rel lines mostly repeat the type of the line before.
    if (_lastType == NameTable::kNone || tokens[2] != _s.types[_lastType].name)
      _lastType = _typeNames.Find(tokens[2]);
    const uint32_t type = _lastType;
    if (type == NameTable::kNone) {
      message = "unknown type " + Quoted(tokens[2]) +
                " (declare it with a type line before its first use)";
      return false;
    }
    const uint32_t relation = Use(tokens.pTokens[1], type, message);
    if (relation == NameTable::kNone) return false;
    const uint32_t aggregating = Use(tokens.pTokens[3], kEntityTag, message);
    if (aggregating == NameTable::kNone) return false;
    const uint32_t aggregated = Use(tokens.pTokens[4], kEntityTag, message);
    if (aggregated == NameTable::kNone) return false;
    _s.relations.push_back(RelationLine{relation, aggregating, aggregated});
    _s.relationType.push_back(type);
    _s.relationFileLine.push_back(_line);
    return true;
  }

  bool Order(const Statement& tokens, std::string& message) {
    if (tokens.size() < 2) {
      message = "order needs at least one entity: order ID ...";
      return false;
    }
    for (size_t i = 1; i < tokens.size(); ++i) {
      const uint32_t entity = Use(tokens.pTokens[i], kEntityTag, message);
      if (entity == NameTable::kNone) return false;
      _s.inputs.push_back(entity);
    }
    return true;
  }

  Structure& _s;
  NameTable _typeNames;  // index in the table == index in _s.types
  uint32_t _lastType = NameTable::kNone;
  uint32_t _line = 0;
};

ReadStatus ReadStructureLines(std::FILE* file, const std::string& displayName, Structure& structure,
                              std::string& error, uint32_t& current) {
  ChunkReader reader(file);
  StructureBuilder builder(structure);
  NameTable& names = structure.names;
  struct Line {
    size_t firstToken;
    size_t tokenCount;
    size_t firstName;  // in `nameTokens`
    uint32_t number;
  };
  std::vector<Line> lines;
  std::vector<Token> tokens;
  std::vector<size_t> nameTokens;  // indices in `tokens` of the names, in the order of use
  std::string scratch;
  std::string message;
  std::string_view chunk;
  uint32_t lineNumber = 0;
  // A chunk is tokenized first and then recorded line by line, while the name table's slots
  // and entries of the names a little ahead are fetched into the cache: finding names is
  // dominated by memory latency, and this lets the fetches of many names overlap.
  constexpr size_t kSlotsAhead = 16;
  constexpr size_t kEntriesAhead = 8;
  for (;;) {
    current = lineNumber + 1;
    const ChunkReader::Status status = reader.Next(chunk);
    if (status != ChunkReader::Status::kChunk)
      return Finished(status, reader, displayName, lineNumber, error) ? ReadStatus::kOk
                                                                      : ReadStatus::kBad;
    lines.clear();
    tokens.clear();
    nameTokens.clear();
    if (scratch.size() < chunk.size()) scratch.resize(chunk.size());
    char* pOut = &scratch[0];
    bool tokenized = true;
    size_t position = 0;
    while (position < chunk.size()) {
      const std::string_view line = NextLine(chunk, position);
      if (!CountLine(line, displayName, lineNumber, error)) return ReadStatus::kBad;
      current = lineNumber;
      const size_t first = tokens.size();
      if (!Tokenize(line, tokens, pOut, message)) {
        tokenized = false;
        break;
      }
      const size_t count = tokens.size() - first;
      if (count == 0) continue;
      lines.push_back(Line{first, count, nameTokens.size(), lineNumber});
      const std::string_view keyword = tokens[first].text;
      if (keyword == "rel" && count == 5) {
        for (size_t k : {size_t{1}, size_t{3}, size_t{4}}) nameTokens.push_back(first + k);
      } else if (keyword == "order") {
        for (size_t k = 1; k < count; ++k) nameTokens.push_back(first + k);
      }
    }
    for (size_t t : nameTokens) tokens[t].hash = names.Hash(tokens[t].text);
    size_t slotsFetched = 0;
    size_t entriesFetched = 0;
    for (const Line& line : lines) {
      current = line.number;
      const size_t slotsWanted = std::min(nameTokens.size(), line.firstName + kSlotsAhead);
      for (; slotsFetched < slotsWanted; ++slotsFetched)
        names.PrefetchSlot(tokens[nameTokens[slotsFetched]].hash);
      const size_t entriesWanted = std::min(nameTokens.size(), line.firstName + kEntriesAhead);
      for (; entriesFetched < entriesWanted; ++entriesFetched)
        names.PrefetchEntry(tokens[nameTokens[entriesFetched]].hash);
      if (!builder.Record(Statement{&tokens[line.firstToken], line.tokenCount}, line.number,
                          message)) {
        error = displayName + ":" + std::to_string(line.number) + ": " + message;
        return ReadStatus::kBad;
      }
    }
    if (!tokenized) {
      current = lineNumber;
      error = displayName + ":" + std::to_string(lineNumber) + ": " + message;
      return ReadStatus::kBad;
    }
  }
}

}  // namespace

ReadStatus ReadStructure(std::FILE* file, const std::string& displayName, Structure& structure,
                         std::string& error, uint32_t& line) {
  line = 1;
  try {
    return ReadStructureLines(file, displayName, structure, error, line);
  } catch (const std::bad_alloc&) {
    return ReadStatus::kOutOfMemory;
  } catch (const std::length_error&) {
    return ReadStatus::kOutOfMemory;
  }
}

}  // namespace plmorder
