// Reading and checking a structure file: a buffered line reader, the tokenizer (white space,
// `#` comments, double-quoted tokens with \" and \\), and one check per statement.

#include "StructureFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace plmorder {

namespace {

constexpr const char* kAggregationTypeNames[] = {"Proposed Activities", "Realized Activities",
                                                 "ParameterAggregation"};

// Hands out a file in chunks of whole lines, reading it in large blocks. A chunk ends with a
// line break, except the last one of a file that does not; it is valid until the next call.
class ChunkReader {
 public:
  explicit ChunkReader(std::FILE* file)
      : _file(file), _buffer(size_t{1} << 20), _begin(0), _end(0), _eof(false), _error(0) {}

  // False at the end of the file or on a read error.
  bool Next(std::string_view& chunk) {
    for (;;) {
      const char* pStart = _buffer.data() + _begin;
      size_t length = _end - _begin;
      while (length > 0 && pStart[length - 1] != '\n') --length;
      if (length > 0 || (_eof && _begin < _end)) {
        if (length == 0) length = _end - _begin;
        chunk = std::string_view(pStart, length);
        _begin += length;
        return true;
      }
      if (_eof) return false;
      // Keep the unfinished line at the front, make room, read on.
      const size_t pending = _end - _begin;
      if (_begin > 0) {
        std::memmove(_buffer.data(), pStart, pending);
        _begin = 0;
        _end = pending;
      }
      if (_end == _buffer.size()) _buffer.resize(_buffer.size() * 2);
      while (_end < _buffer.size() && !_eof) {
        const size_t got = std::fread(_buffer.data() + _end, 1, _buffer.size() - _end, _file);
        _end += got;
        if (got == 0) {
          if (std::ferror(_file)) {
            _error = errno != 0 ? errno : EIO;
            return false;
          }
          _eof = true;
        }
      }
    }
  }

  // The errno of a failed read, or 0.
  int Error() const { return _error; }

 private:
  std::FILE* _file;
  std::vector<char> _buffer;
  size_t _begin;
  size_t _end;
  bool _eof;
  int _error;
};

struct Token {
  std::string_view text;
  uint64_t hash;  // of a name, for the name table; 0 for other tokens
};

// The tokens of one statement.
struct Statement {
  const Token* pTokens;
  size_t count;
  size_t size() const { return count; }
  std::string_view operator[](size_t i) const { return pTokens[i].text; }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Appends the tokens of `line` to `tokens`. Unquoted tokens point into `line`, quoted ones to
// `pOut`, where their unescaped text is written (never more bytes than `line` has). On a bad
// token returns false with `message` set.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, char*& pOut,
              std::string& message) {
  if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
    message = "the line holds a NUL byte";
    return false;
  }
  const size_t n = line.size();
  size_t i = 0;
  for (;;) {
    while (i < n && IsSpace(line[i])) ++i;
    if (i == n || line[i] == '#') return true;
    if (line[i] == '"') {
      char* pToken = pOut;
      ++i;
      bool closed = false;
      while (i < n) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i == n || (line[i] != '"' && line[i] != '\\')) {
            message = i == n ? std::string("unterminated quote")
                             : "unknown escape \\" + std::string(1, line[i]) +
                                   " in quotes (only \\\" and \\\\ are known)";
            return false;
          }
          c = line[i++];
        }
        *pOut++ = c;
      }
      if (!closed) {
        message = "unterminated quote";
        return false;
      }
      if (i < n && !IsSpace(line[i]) && line[i] != '#') {
        message = "a closing quote must end its token";
        return false;
      }
      tokens.push_back(Token{std::string_view(pToken, pOut - pToken), 0});
      if (tokens.back().text.size() > NameTable::kMaxNameBytes) {
        message = "a token longer than " + std::to_string(NameTable::kMaxNameBytes) + " bytes";
        return false;
      }
      continue;
    }
    const size_t start = i;
    while (i < n && !IsSpace(line[i]) && line[i] != '#') {
      if (line[i] == '"') {
        message = "a double quote inside a token: put the whole token in quotes";
        return false;
      }
      ++i;
    }
    tokens.push_back(Token{line.substr(start, i - start), 0});
    if (tokens.back().text.size() > NameTable::kMaxNameBytes) {
      message = "a token longer than " + std::to_string(NameTable::kMaxNameBytes) + " bytes";
      return false;
    }
  }
}

// `text` as the file would write it: in double quotes, with \" and \\.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

bool ParseInt(std::string_view text, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

std::string DescribeType(bool isRelation, int nature) {
  return isRelation ? "relation " + std::to_string(nature) : std::string("entity");
}

// Checks statement after statement and records them in the structure.
class StructureBuilder {
 public:
  explicit StructureBuilder(Structure& structure) : _s(structure) {
    for (const char* name : kAggregationTypeNames) {
      TypeInfo type;
      type.name = name;
      type.isRelation = true;
      type.nature = 4;
      type.aggregation = true;
      AddType(type);
    }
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
      if (!ParseInt(tokens[3], type.nature)) {
        message =
            "the nature " + Quoted(tokens[3]) + " of type " + Quoted(name) + " is not an integer";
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

}  // namespace

bool ReadStructure(std::FILE* file, const std::string& displayName, Structure& structure,
                   std::string& error) {
  ChunkReader reader(file);
  StructureBuilder builder(structure);
  NameTable& names = structure.names;
  // A `rel` line of short names takes some 40 bytes and brings at most three names: sizing the
  // table for a name every 32 bytes of a regular file spares most regrowth.
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
    names.Reserve(static_cast<size_t>(status.st_size) / 32);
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
  while (reader.Next(chunk)) {
    lines.clear();
    tokens.clear();
    nameTokens.clear();
    if (scratch.size() < chunk.size()) scratch.resize(chunk.size());
    char* pOut = &scratch[0];
    bool tokenized = true;
    size_t position = 0;
    while (position < chunk.size()) {
      const void* pBreak = std::memchr(chunk.data() + position, '\n', chunk.size() - position);
      const size_t end =
          pBreak == nullptr ? chunk.size() : static_cast<const char*>(pBreak) - chunk.data();
      const std::string_view line = chunk.substr(position, end - position);
      position = end + 1;
      if (lineNumber == UINT32_MAX - 1) {
        error = displayName + ": too many lines";
        return false;
      }
      ++lineNumber;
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
    for (size_t t : nameTokens) tokens[t].hash = NameTable::Hash(tokens[t].text);
    size_t slotsFetched = 0;
    size_t entriesFetched = 0;
    for (const Line& line : lines) {
      const size_t slotsWanted = std::min(nameTokens.size(), line.firstName + kSlotsAhead);
      for (; slotsFetched < slotsWanted; ++slotsFetched)
        names.PrefetchSlot(tokens[nameTokens[slotsFetched]].hash);
      const size_t entriesWanted = std::min(nameTokens.size(), line.firstName + kEntriesAhead);
      for (; entriesFetched < entriesWanted; ++entriesFetched)
        names.PrefetchEntry(tokens[nameTokens[entriesFetched]].hash);
      if (!builder.Record(Statement{&tokens[line.firstToken], line.tokenCount}, line.number,
                          message)) {
        error = displayName + ":" + std::to_string(line.number) + ": " + message;
        return false;
      }
    }
    if (!tokenized) {
      error = displayName + ":" + std::to_string(lineNumber) + ": " + message;
      return false;
    }
  }
  if (reader.Error() != 0) {
    error = "plm-order: cannot read " + displayName + ": " + std::strerror(reader.Error());
    return false;
  }
  return true;
}

}  // namespace plmorder
