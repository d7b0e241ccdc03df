// Reading and checking a structure file: a buffered line reader, the tokenizer (white space,
// `#` comments, double-quoted tokens with \" and \\), and one check per statement.

#include "StructureFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

namespace plmorder {

namespace {

constexpr const char* kAggregationTypeNames[] = {"Proposed Activities", "Realized Activities",
                                                 "ParameterAggregation"};

// Hands out a file in chunks of whole lines, reading it in blocks. A chunk ends with a line
// break, except the last one of a file that does not; it is valid until the next call. The
// buffer holds what was read and not handed out yet: at most one unfinished line and a block.
class ChunkReader {
 public:
  enum class Status {
    kChunk,
    kEnd,
    kReadError,    // Error() tells which
    kLineTooLong,  // the next line is longer than kMaxLineBytes
  };

  explicit ChunkReader(std::FILE* file) : _file(file) {}

  Status Next(std::string_view& chunk) {
    for (;;) {
      const char* pStart = _buffer.get() + _begin;
      const size_t pending = _end - _begin;
      if (pending > 0) {
        const void* pLast = memrchr(pStart, '\n', pending);
        size_t length = pLast == nullptr ? 0 : static_cast<const char*>(pLast) - pStart + 1;
        // An unfinished line with a NUL byte is bad however it goes on: hand it out now, so
        // that a stream of NUL bytes fails at once instead of filling the memory.
        if (length == 0 && (_eof || std::memchr(pStart, '\0', pending) != nullptr)) {
          length = pending;
          _eof = true;
        }
        if (length > 0) {
          chunk = std::string_view(pStart, length);
          _begin += length;
          return Status::kChunk;
        }
      }
      if (_eof) return Status::kEnd;
      if (pending > kMaxLineBytes) return Status::kLineTooLong;
      if (!Fill()) return Status::kReadError;
    }
  }

  // The errno of a failed read, or 0.
  int Error() const { return _error; }

 private:
  static constexpr size_t kBlockBytes = size_t{1} << 20;

  // Keeps the unfinished line at the front and reads on until the buffer is full or the file
  // ends. The buffer grows only while one line does not fit in it, to at most about twice
  // the line length limit. False on a read error.
  bool Fill() {
    const size_t pending = _end - _begin;
    if (_begin > 0) {
      std::memmove(_buffer.get(), _buffer.get() + _begin, pending);
      _begin = 0;
      _end = pending;
    }
    if (_capacity - _end < kBlockBytes / 2) {
      const size_t capacity =
          std::max(kBlockBytes, std::min(2 * _capacity, kMaxLineBytes + kBlockBytes));
      std::unique_ptr<char[]> buffer(new char[capacity]);
      if (_end > 0) std::memcpy(buffer.get(), _buffer.get(), _end);
      _buffer = std::move(buffer);
      _capacity = capacity;
    }
    const bool first = !_started;
    _started = true;
    while (_end < _capacity && !_eof) {
      const size_t got = std::fread(_buffer.get() + _end, 1, _capacity - _end, _file);
      _end += got;
      if (got == 0) {
        if (std::ferror(_file)) {
          _error = errno != 0 ? errno : EIO;
          return false;
        }
        _eof = true;
      }
    }
    // A UTF-8 byte order mark, as editors on some systems write, is no part of line 1.
    if (first && _end >= 3 && std::memcmp(_buffer.get(), "\xEF\xBB\xBF", 3) == 0) _begin = 3;
    return true;
  }

  std::FILE* _file;
  std::unique_ptr<char[]> _buffer;
  size_t _capacity = 0;
  size_t _begin = 0;
  size_t _end = 0;
  bool _started = false;
  bool _eof = false;
  int _error = 0;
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

// Appends `text` to `out` as Printable() describes, and with \" and \\ when `quoting`.
void AppendPrintable(std::string& out, std::string_view text, bool quoting) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (quoting && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t length = (c < 0x20 && c != '\t') || c == 0x7F ? 0 : Utf8Length(text.substr(i));
    if (length == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
}

// `text` as the file would write it, in double quotes, with \" and \\; what a terminal could
// act on is shown as \xHH.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  AppendPrintable(quoted, text, true);
  quoted += '"';
  return quoted;
}

// The bytes of the character at text[i]: its UTF-8 sequence, or the one byte when invalid.
size_t Utf8Run(std::string_view text, size_t i) {
  return std::max<size_t>(1, Utf8Length(text.substr(i)));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Appends the tokens of `line` to `tokens`. Unquoted tokens point into `line`, quoted ones to
// `pOut`, where their unescaped text is written (never more bytes than `line` has). On a bad
// token returns false with `message` set.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, char*& pOut,
              std::string& message) {
  if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
    message = "NUL byte";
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
                             : "unknown escape \\" + Printable(line.substr(i, Utf8Run(line, i))) +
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

enum class Parsed { kOk, kNotInteger, kOutOfRange };

// A decimal integer with an optional sign, within the 32-bit signed range.
Parsed ParseInt(std::string_view text, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return Parsed::kNotInteger;
  long long v = 0;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return Parsed::kNotInteger;
    if (!tooLarge) v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) tooLarge = true;
  }
  if (negative) v = -v;
  if (tooLarge || v < INT_MIN || v > INT_MAX) return Parsed::kOutOfRange;
  value = static_cast<int>(v);
  return Parsed::kOk;
}

std::string DescribeType(bool isRelation, int nature) {
  return isRelation ? "relation " + std::to_string(nature) : std::string("entity");
}

// One of the aggregation types, which every structure knows without declaration.
TypeInfo AggregationType(const char* name) {
  TypeInfo type;
  type.name = name;
  type.isRelation = true;
  type.nature = 4;
  type.aggregation = true;
  return type;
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

}  // namespace

namespace {

// What both readers do with a chunk reader's status other than a chunk: true at the end of
// the file, false with `error` set otherwise.
bool Finished(ChunkReader::Status status, const ChunkReader& reader, const std::string& displayName,
              uint32_t lineNumber, std::string& error) {
  if (status == ChunkReader::Status::kEnd) return true;
  if (status == ChunkReader::Status::kLineTooLong) {
    error = displayName + ":" + std::to_string(lineNumber + 1) + ": line longer than " +
            std::to_string(kMaxLineBytes) + " bytes";
  } else {
    error = "plm-order: cannot read " + displayName + ": " + std::strerror(reader.Error());
  }
  return false;
}

// Counts a line; false with `error` set when there are too many, or the line is too long.
bool CountLine(std::string_view line, const std::string& displayName, uint32_t& lineNumber,
               std::string& error) {
  if (lineNumber == UINT32_MAX - 1) {
    error = displayName + ": too many lines";
    return false;
  }
  ++lineNumber;
  if (line.size() > kMaxLineBytes) {
    error = displayName + ":" + std::to_string(lineNumber) + ": line longer than " +
            std::to_string(kMaxLineBytes) + " bytes";
    return false;
  }
  return true;
}

// The next line of `chunk` from `position` on, without its line break; moves `position` past it.
std::string_view NextLine(std::string_view chunk, size_t& position) {
  const void* pBreak = std::memchr(chunk.data() + position, '\n', chunk.size() - position);
  const size_t end =
      pBreak == nullptr ? chunk.size() : static_cast<const char*>(pBreak) - chunk.data();
  const std::string_view line = chunk.substr(position, end - position);
  position = end + 1;
  return line;
}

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

// One name of a pair list, with the line it stands on.
struct PairToken {
  std::string_view text;
  uint64_t hash;
  uint32_t line;
};

// Fills the structure from pairs of names: interns each name, lists it at its first
// appearance, and makes a relation of every pair of two different names.
class PairBuilder {
 public:
  explicit PairBuilder(Structure& structure) : _s(structure) {
    // The same three aggregation types as a structure file knows; every pair is of the first.
    for (const char* name : kAggregationTypeNames) _s.types.push_back(AggregationType(name));
  }

  void Name(const PairToken& token) {
    bool added = false;
    const NameTable::Entry& entry = _s.names.Intern(token.text, token.hash, added);
    if (added) {
      _s.kinds.push_back(NameKind::kEntity);
      _s.firstLine.push_back(token.line);
      _s.firstRelationLine.push_back(NameTable::kNone);
      _s.inputs.push_back(entry.index);
      ++_s.entityCount;
    }
    if (!_havePending) {
      _pending = entry.index;
      _pendingLine = token.line;
      _havePending = true;
      return;
    }
    _havePending = false;
    if (_pending == entry.index) return;
    // "pair N": no name of a pair list holds a space.
    char id[32];
    const int length = std::snprintf(id, sizeof id, "pair %u", _s.relationCount + 1);
    const std::string_view relationName(id, static_cast<size_t>(length));
    const NameTable::Entry& relation = _s.names.Intern(relationName, added);
    _s.kinds.push_back(NameKind::kRelation);
    _s.firstLine.push_back(_pendingLine);
    _s.firstRelationLine.push_back(static_cast<uint32_t>(_s.relations.size()));
    ++_s.relationCount;
    _s.relations.push_back(RelationLine{relation.index, _pending, entry.index});
    _s.relationType.push_back(0);
    _s.relationFileLine.push_back(_pendingLine);
  }

  // False with `message` naming the name left without a partner at the end of the list.
  bool Finish(uint32_t& line, std::string& message) const {
    if (!_havePending) return true;
    line = _pendingLine;
    message = "an odd number of names: " + Quoted(_s.names.Name(_pending)) +
              " is the last one and has no partner";
    return false;
  }

 private:
  Structure& _s;
  bool _havePending = false;
  uint32_t _pending = 0;
  uint32_t _pendingLine = 0;
};

ReadStatus ReadPairLines(std::FILE* file, const std::string& displayName, Structure& structure,
                         std::string& error, uint32_t& current) {
  ChunkReader reader(file);
  PairBuilder builder(structure);
  NameTable& names = structure.names;
  std::vector<PairToken> tokens;
  std::string_view chunk;
  uint32_t lineNumber = 0;
  constexpr size_t kSlotsAhead = 16;
  constexpr size_t kEntriesAhead = 8;
  for (;;) {
    current = lineNumber + 1;
    const ChunkReader::Status status = reader.Next(chunk);
    if (status != ChunkReader::Status::kChunk) {
      if (!Finished(status, reader, displayName, lineNumber, error)) return ReadStatus::kBad;
      uint32_t line = 0;
      std::string message;
      if (!builder.Finish(line, message)) {
        error = displayName + ":" + std::to_string(line) + ": " + message;
        return ReadStatus::kBad;
      }
      return ReadStatus::kOk;
    }
    tokens.clear();
    size_t position = 0;
    std::string bad;  // what is wrong with line `lineNumber`
    while (position < chunk.size()) {
      const std::string_view line = NextLine(chunk, position);
      if (!CountLine(line, displayName, lineNumber, error)) return ReadStatus::kBad;
      current = lineNumber;
      if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
        bad = "NUL byte";
        break;
      }
      const size_t n = line.size();
      size_t i = 0;
      for (;;) {
        while (i < n && IsSpace(line[i])) ++i;
        if (i == n) break;
        const size_t start = i;
        while (i < n && !IsSpace(line[i])) ++i;
        if (i - start > NameTable::kMaxNameBytes) {
          bad = "a name longer than " + std::to_string(NameTable::kMaxNameBytes) + " bytes";
          break;
        }
        tokens.push_back(PairToken{line.substr(start, i - start), 0, lineNumber});
      }
      if (!bad.empty()) break;
    }
    for (PairToken& token : tokens) token.hash = names.Hash(token.text);
    size_t slotsFetched = 0;
    size_t entriesFetched = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
      current = tokens[t].line;
      for (; slotsFetched < std::min(tokens.size(), t + kSlotsAhead); ++slotsFetched)
        names.PrefetchSlot(tokens[slotsFetched].hash);
      for (; entriesFetched < std::min(tokens.size(), t + kEntriesAhead); ++entriesFetched)
        names.PrefetchEntry(tokens[entriesFetched].hash);
      builder.Name(tokens[t]);
    }
    if (!bad.empty()) {
      current = lineNumber;
      error = displayName + ":" + std::to_string(lineNumber) + ": " + bad;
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

ReadStatus ReadPairs(std::FILE* file, const std::string& displayName, Structure& structure,
                     std::string& error, uint32_t& line) {
  line = 1;
  try {
    return ReadPairLines(file, displayName, structure, error, line);
  } catch (const std::bad_alloc&) {
    return ReadStatus::kOutOfMemory;
  } catch (const std::length_error&) {
    return ReadStatus::kOutOfMemory;
  }
}

size_t Utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  size_t length;
  uint32_t min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  uint32_t code = c & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const unsigned char d = static_cast<unsigned char>(text[i]);
    if ((d & 0xC0) != 0x80) return 0;
    code = (code << 6) | (d & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void FinishReading(Structure& structure) {
  structure.names.ReleaseLookup();
  structure.names.ShrinkToFit();
  std::vector<uint32_t>().swap(structure.firstLine);
  ShrinkToFit(structure.kinds);
  ShrinkToFit(structure.firstRelationLine);
  ShrinkToFit(structure.relations);
  ShrinkToFit(structure.relationType);
  ShrinkToFit(structure.relationFileLine);
  ShrinkToFit(structure.inputs);
}

std::string Printable(std::string_view text) {
  std::string out;
  AppendPrintable(out, text, false);
  return out;
}

void AppendPrintable(std::string& out, std::string_view text) {
  // Most names are plain ASCII, which goes in as it is.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      AppendPrintable(out, text, false);
      return;
    }
  }
  out.append(text.data(), text.size());
}

}  // namespace plmorder
