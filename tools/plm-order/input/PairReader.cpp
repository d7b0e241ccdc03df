// The pair tokenizer and the building of relations from pairs.

#include "input/PairReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "input/StructureTokenizer.h"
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

}  // namespace plmorder
