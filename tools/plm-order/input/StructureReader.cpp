// Reading and checking a structure file: the line reader, the tokenizer, and one check per
// statement.

#include "input/StructureReader.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "input/StructureTokenizer.h"
#include "util/Text.h"

namespace plmorder {

namespace {

Error Bad(std::string message) { return Error(ErrorKind::kInput, std::move(message)); }

std::string DescribeType(bool isRelation, int nature) {
  return isRelation ? "relation " + std::to_string(nature) : std::string("entity");
}

// Checks statement after statement and records them in the structure.
class StructureBuilder {
 public:
  explicit StructureBuilder(Structure& structure) : _s(structure) {
    for (const char* name : kAggregationTypeNames) AddType(AggregationType(name));
  }

  // Records one tokenized line; an error without place when it is bad.
  Error Record(const Statement& tokens, uint32_t line) {
    _line = line;
    const std::string_view keyword = tokens[0];
    if (keyword == "type") return Type(tokens);
    if (keyword == "rel") return Rel(tokens);
    if (keyword == "order") return Order(tokens);
    return Bad("unknown statement " + Quoted(keyword) + ": expected type, rel or order");
  }

 private:
  void AddType(const TypeInfo& type) {
    bool added = false;
    _typeNames.Intern(type.name, added);
    _s.types.push_back(type);
  }

  Error Type(const Statement& tokens) {
    if (tokens.size() < 3) {
      return Bad("type needs a name and a kind: type NAME relation NATURE, or type NAME entity");
    }
    const std::string_view name = tokens[1];
    const std::string_view kind = tokens[2];
    TypeInfo type;
    type.name = std::string(name);
    type.line = _line;
    if (kind == "relation") {
      if (tokens.size() != 4) {
        return Bad(tokens.size() < 4 ? "a relation type needs a nature: type NAME relation NATURE"
                                     : "too many tokens: type NAME relation NATURE");
      }
      const Parsed parsed = ParseInt(tokens[3], type.nature);
      if (parsed != Parsed::kOk) {
        return Bad("the nature " + Quoted(tokens[3]) + " of type " + Quoted(name) +
                   (parsed == Parsed::kNotInteger
                        ? " is not an integer"
                        : " is out of range: a nature is from -2147483648 to 2147483647"));
      }
      type.isRelation = true;
    } else if (kind == "entity") {
      if (tokens.size() != 3) {
        return Bad("too many tokens: type NAME entity takes nothing after entity");
      }
    } else {
      return Bad("unknown kind " + Quoted(kind) + " of type " + Quoted(name) +
                 ": expected relation or entity");
    }
    if (name.empty()) {
      return Bad("empty type name");
    }
    const uint32_t known = _typeNames.Find(name);
    if (known == NameTable::kNone) {
      AddType(type);
      return Error();
    }
    const TypeInfo& earlier = _s.types[known];
    if (earlier.isRelation == type.isRelation && earlier.nature == type.nature) return Error();
    const std::string wanted = DescribeType(type.isRelation, type.nature);
    if (earlier.aggregation)
      return Bad(Quoted(name) + " is an aggregation type, a relation type of nature 4; it cannot " +
                 "be declared as " + wanted);
    return Bad("type " + Quoted(name) + " was declared on line " + std::to_string(earlier.line) +
               " as " + DescribeType(earlier.isRelation, earlier.nature) +
               "; it cannot be declared again as " + wanted);
  }

  // The entry tag of an entity; a relation's tag is the index of its type.
  static constexpr uint32_t kEntityTag = UINT32_MAX;

  // The index of `name` used as an entity (type kEntityTag) or as a relation of type `type`;
  // kNone with _useError set when the name is empty or stands for something else already.
  uint32_t Use(const Token& token, uint32_t type) {
    const std::string_view name = token.text;
    if (name.empty()) {
      _useError = Bad("empty name");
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
      _useError = Bad("relation " + Quoted(name) + " has type " + Quoted(_s.types[type].name) +
                      " here but type " + Quoted(_s.types[entry.tag].name) + earlier);
    } else {
      _useError = Bad(Quoted(name) + " is used as " + (asRelation ? "a relation" : "an entity") +
                      " here but as " + (asRelation ? "an entity" : "a relation") + earlier);
    }
    return NameTable::kNone;
  }

  Error Rel(const Statement& tokens) {
    if (tokens.size() != 5) {
      return Bad("rel needs 4 names, rel ID TYPE AGGREGATING AGGREGATED, and has " +
                 std::to_string(tokens.size() - 1));
    }
    // Rel lines mostly repeat the type of the line before.
    if (_lastType == NameTable::kNone || tokens[2] != _s.types[_lastType].name)
      _lastType = _typeNames.Find(tokens[2]);
    const uint32_t type = _lastType;
    if (type == NameTable::kNone) {
      return Bad("unknown type " + Quoted(tokens[2]) +
                 " (declare it with a type line before its first use)");
    }
    const uint32_t relation = Use(tokens.pTokens[1], type);
    if (relation == NameTable::kNone) return std::move(_useError);
    const uint32_t aggregating = Use(tokens.pTokens[3], kEntityTag);
    if (aggregating == NameTable::kNone) return std::move(_useError);
    const uint32_t aggregated = Use(tokens.pTokens[4], kEntityTag);
    if (aggregated == NameTable::kNone) return std::move(_useError);
    _s.relations.push_back(RelationLine{relation, aggregating, aggregated});
    _s.relationType.push_back(type);
    _s.relationFileLine.push_back(_line);
    return Error();
  }

  Error Order(const Statement& tokens) {
    if (tokens.size() < 2) {
      return Bad("order needs at least one entity: order ID ...");
    }
    for (size_t i = 1; i < tokens.size(); ++i) {
      const uint32_t entity = Use(tokens.pTokens[i], kEntityTag);
      if (entity == NameTable::kNone) return std::move(_useError);
      _s.inputs.push_back(entity);
    }
    return Error();
  }

  Structure& _s;
  NameTable _typeNames;  // index in the table == index in _s.types
  uint32_t _lastType = NameTable::kNone;
  uint32_t _line = 0;
  Error _useError;  // why the last Use() failed
};

// Reads a structure file chunk by chunk. A chunk is tokenized first and then recorded line by
// line, while the name table's slots and entries of the names a little ahead are fetched into
// the cache: finding names is dominated by memory latency, and this lets the fetches of many
// names overlap.
class StructureFileReader {
 public:
  StructureFileReader(std::FILE* file, const std::string& displayName, Structure& structure,
                      uint32_t& current)
      : _reader(file),
        _displayName(displayName),
        _builder(structure),
        _names(structure.names),
        _current(current) {}

  Error Read() {
    std::string_view chunk;
    for (;;) {
      _current = _lineNumber + 1;
      const ChunkReader::Status status = _reader.Next(chunk);
      if (status != ChunkReader::Status::kChunk)
        return Finished(status, _reader, _displayName, _lineNumber);
      Error error = TokenizeChunk(chunk);
      if (error.Failed()) return error;
      error = RecordChunk();
      if (error.Failed()) return error;
      if (_badLine.Failed()) {
        _current = _lineNumber;
        return std::move(_badLine);
      }
    }
  }

 private:
  struct Line {
    size_t firstToken;
    size_t tokenCount;
    size_t firstName;  // in `_nameTokens`
    uint32_t number;
  };

  // Splits `chunk` into lines and tokens up to its first bad line, which is kept in _badLine
  // and told once the lines before it are recorded. Returns an error that ends the reading at
  // once: too many lines, or one too long.
  Error TokenizeChunk(std::string_view chunk) {
    _lines.clear();
    _tokens.clear();
    _nameTokens.clear();
    if (_scratch.size() < chunk.size()) _scratch.resize(chunk.size());
    char* pOut = &_scratch[0];
    size_t position = 0;
    while (position < chunk.size()) {
      const std::string_view line = NextLine(chunk, position);
      if (!CountLine(line, _lineNumber)) return LineCountError(line, _displayName, _lineNumber);
      _current = _lineNumber;
      const size_t first = _tokens.size();
      Error bad = Tokenize(line, _tokens, pOut);
      if (bad.Failed()) {
        _badLine = Error(ErrorKind::kInput, _displayName, _lineNumber, bad.Message());
        break;
      }
      const size_t count = _tokens.size() - first;
      if (count > 0) AddLine(first, count);
    }
    for (size_t t : _nameTokens) _tokens[t].hash = _names.Hash(_tokens[t].text);
    return Error();
  }

  void AddLine(size_t first, size_t count) {
    _lines.push_back(Line{first, count, _nameTokens.size(), _lineNumber});
    const std::string_view keyword = _tokens[first].text;
    if (keyword == "rel" && count == 5) {
      for (size_t k : {size_t{1}, size_t{3}, size_t{4}}) _nameTokens.push_back(first + k);
    } else if (keyword == "order") {
      for (size_t k = 1; k < count; ++k) _nameTokens.push_back(first + k);
    }
  }

  Error RecordChunk() {
    constexpr size_t kSlotsAhead = 16;
    constexpr size_t kEntriesAhead = 8;
    size_t slotsFetched = 0;
    size_t entriesFetched = 0;
    for (const Line& line : _lines) {
      _current = line.number;
      const size_t slotsWanted = std::min(_nameTokens.size(), line.firstName + kSlotsAhead);
      for (; slotsFetched < slotsWanted; ++slotsFetched)
        _names.PrefetchSlot(_tokens[_nameTokens[slotsFetched]].hash);
      const size_t entriesWanted = std::min(_nameTokens.size(), line.firstName + kEntriesAhead);
      for (; entriesFetched < entriesWanted; ++entriesFetched)
        _names.PrefetchEntry(_tokens[_nameTokens[entriesFetched]].hash);
      Error bad =
          _builder.Record(Statement{&_tokens[line.firstToken], line.tokenCount}, line.number);
      if (bad.Failed()) return Error(ErrorKind::kInput, _displayName, line.number, bad.Message());
    }
    return Error();
  }

  ChunkReader _reader;
  const std::string& _displayName;
  StructureBuilder _builder;
  NameTable& _names;
  uint32_t& _current;
  uint32_t _lineNumber = 0;
  std::vector<Line> _lines;
  std::vector<Token> _tokens;
  std::vector<size_t> _nameTokens;  // indices in `_tokens` of the names, in the order of use
  std::string _scratch;
  Error _badLine;
};

}  // namespace

Error ReadStructure(std::FILE* file, const std::string& displayName, Structure& structure,
                    uint32_t& line) {
  line = 1;
  return StructureFileReader(file, displayName, structure, line).Read();
}

}  // namespace plmorder
