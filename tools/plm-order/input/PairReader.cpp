// The pair tokenizer and the building of relations from pairs.

#include "input/PairReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "input/StructureTokenizer.h"
#include "util/Prefetch.h"
#include "util/Text.h"

namespace plmorder {

namespace {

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
    _s.relations.push_back(RelationLine{_pending, entry.index});
    _s.relationOfLine.push_back(relation.index);
    _s.relationType.push_back(0);
    _s.relationFileLine.push_back(_pendingLine);
  }

  // An error naming the name left without a partner at the end of the list.
  Error Finish(const std::string& displayName) const {
    if (!_havePending) return Error();
    return Error(ErrorKind::kInput, displayName, _pendingLine,
                 UnpairedName(_s.names.Name(_pending)));
  }

 private:
  Structure& _s;
  bool _havePending = false;
  uint32_t _pending = 0;
  uint32_t _pendingLine = 0;
};

// The tokens of line `line` of a pair list from `i` on, appended to `tokens` until the line ends
// or `tokens` holds `maxTokens` (`i` then before the next one): runs of bytes other than white
// space. An error without place when the line is bad; its NUL bytes are looked for at i == 0.
Error TokenizePairLine(std::string_view line, uint32_t lineNumber, size_t& i, size_t maxTokens,
                       std::vector<PairToken>& tokens) {
  if (i == 0 && std::memchr(line.data(), '\0', line.size()) != nullptr)
    return Error(ErrorKind::kInput, "NUL byte");
  const size_t n = line.size();
  for (;;) {
    while (i < n && IsSpace(line[i])) ++i;
    if (i == n || tokens.size() == maxTokens) return Error();
    const size_t start = i;
    while (i < n && !IsSpace(line[i])) ++i;
    if (i - start > NameTable::kMaxNameBytes) return Error(ErrorKind::kInput, NameTooLong());
    tokens.push_back(PairToken{line.substr(start, i - start), 0, lineNumber});
  }
}

// Reads a pair list chunk by chunk: the names of a chunk are found first, then interned while
// the name table's slots and entries of the names a little ahead are fetched into the cache.
class PairFileReader {
 public:
  PairFileReader(std::FILE* file, const std::string& displayName, Structure& structure,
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
      if (status != ChunkReader::Status::kChunk) {
        Error error = Finished(status, _reader, _displayName, _lineNumber);
        return error.Failed() ? error : _builder.Finish(_displayName);
      }
      size_t position = 0;
      while (position < chunk.size() || _inLine) {
        Error error = TokenizeGroup(chunk, position);
        if (error.Failed()) return error;
        InternChunk();
        if (_badLine.Failed()) {
          _current = _lineNumber;
          return std::move(_badLine);
        }
      }
    }
  }

 private:
  // The names held at once: bounded, however long a line.
  static constexpr size_t kGroupTokens = size_t{1} << 16;

  // The names of `chunk` from `position` on, a group's worth, up to its first bad line, which is
  // kept in _badLine and told once the names before it are interned. A line can end one group
  // and start the next. Returns an error that ends the reading at once: too many lines, or one
  // too long.
  Error TokenizeGroup(std::string_view chunk, size_t& position) {
    _tokens.clear();
    while (_tokens.size() < kGroupTokens) {
      if (!_inLine) {
        if (position >= chunk.size()) break;
        _line = NextLine(chunk, position);
        if (!CountLine(_line, _lineNumber)) return LineCountError(_line, _displayName, _lineNumber);
        _current = _lineNumber;
        _inLine = true;
        _next = 0;
      }
      Error bad = TokenizePairLine(_line, _lineNumber, _next, kGroupTokens, _tokens);
      if (bad.Failed()) {
        _badLine = Error(ErrorKind::kInput, _displayName, _lineNumber, bad.Message());
        _inLine = false;
        position = chunk.size();
        break;
      }
      if (_tokens.size() < kGroupTokens) _inLine = false;
    }
    for (PairToken& token : _tokens) token.hash = _names.Hash(token.text);
    return Error();
  }

  void InternChunk() {
    constexpr size_t kSlotsAhead = 16;
    constexpr size_t kEntriesAhead = 8;
    size_t slotsFetched = 0;
    size_t entriesFetched = 0;
    for (size_t t = 0; t < _tokens.size(); ++t) {
      _current = _tokens[t].line;
      if (kPrefetch) {
        for (; slotsFetched < std::min(_tokens.size(), t + kSlotsAhead); ++slotsFetched)
          _names.PrefetchSlot(_tokens[slotsFetched].hash);
        for (; entriesFetched < std::min(_tokens.size(), t + kEntriesAhead); ++entriesFetched)
          _names.PrefetchEntry(_tokens[entriesFetched].text, _tokens[entriesFetched].hash);
      }
      _builder.Name(_tokens[t]);
    }
  }

  ChunkReader _reader;
  const std::string& _displayName;
  PairBuilder _builder;
  NameTable& _names;
  uint32_t& _current;
  uint32_t _lineNumber = 0;
  std::vector<PairToken> _tokens;
  Error _badLine;
  std::string_view _line;  // the line being tokenized
  size_t _next = 0;        // where its next name starts
  bool _inLine = false;    // whether its names are not all taken
};

}  // namespace

std::string UnpairedName(std::string_view name) {
  return "an odd number of names: " + Quoted(name) + " is the last one and has no partner";
}

std::string NameTooLong() {
  return "a name longer than " + std::to_string(NameTable::kMaxNameBytes) + " bytes";
}

Error ReadPairs(std::FILE* file, const std::string& displayName, Structure& structure,
                uint32_t& line) {
  line = 1;
  // A name takes at least one byte of the file: room to grow the lookup where it is.
  structure.names.ReserveSpace(RegularFileBytes(file));
  return PairFileReader(file, displayName, structure, line).Read();
}

}  // namespace plmorder
