// Reading and checking a structure file: the line reader, the tokenizer, and one check per
// statement.

#include "input/StructureReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "input/StructureBuilder.h"
#include "input/StructureTokenizer.h"
#include "util/Memory.h"
#include "util/Prefetch.h"
#include "util/Text.h"

namespace plmorder {

namespace {

// Reads a structure file chunk by chunk. A group of lines of a chunk is tokenized first and then
// recorded line by line, while the name table's slots and entries of the names a little ahead are
// fetched into the cache: finding names is dominated by memory latency, and this lets the fetches
// of many names overlap.
class StructureFileReader {
 public:
  StructureFileReader(std::FILE* file, const std::string& displayName, Structure& structure,
                      uint32_t& current, uint64_t fileBytes)
      : _reader(file),
        _displayName(displayName),
        _builder(structure),
        _structure(structure),
        _names(structure.names),
        _current(current),
        _fileBytes(fileBytes) {}

  Error Read() {
    std::string_view chunk;
    for (;;) {
      _current = _lineNumber + 1;
      const ChunkReader::Status status = _reader.Next(chunk);
      if (status != ChunkReader::Status::kChunk)
        return Finished(status, _reader, _displayName, _lineNumber);
      size_t position = 0;
      // One look for a NUL byte in the whole chunk, instead of one per line: a chunk with one
      // is looked at line by line, so that the line that has it is told.
      _chunkHasNul = std::memchr(chunk.data(), '\0', chunk.size()) != nullptr;
      while (position < chunk.size()) {
        std::string_view longLine;
        Error error = TokenizeGroup(chunk, position, longLine);
        if (error.Failed()) return error;
        error = RecordGroup();
        if (error.Failed()) return error;
        _current = _lineNumber;
        if (_badLine.Failed()) return std::move(_badLine);
        if (longLine.data() != nullptr) {
          error = _builder.RecordInWindows(longLine, _lineNumber);
          if (error.Failed())
            return Error(ErrorKind::kInput, _displayName, _lineNumber, error.Message());
        }
      }
      if (_readBytes == 0) ReserveAhead(chunk.size());
      _readBytes += chunk.size();
    }
  }

 private:
  struct Line {
    size_t firstToken;
    size_t tokenCount;
    size_t firstName;  // in `_nameTokens`
    uint32_t number;
  };

  // The quoted tokens of a group of lines.
  static constexpr size_t kScratchBytes = 4 * StructureBuilder::kLongLineBytes;
  // The tokens of a group: bounded, whatever the length of the chunk, and few enough that the
  // tokens and the lines they point into are still in the core's own cache when recorded.
  static constexpr size_t kGroupTokens = size_t{1} << 12;

  // Splits the lines of `chunk` from `position` on into tokens, up to a group's worth, a line
  // too long to tokenize at once (left in `longLine` for RecordInWindows) or the first bad line,
  // which is kept in _badLine and told once the lines before it are recorded. Returns an error
  // that ends the reading at once: too many lines, or one too long.
  Error TokenizeGroup(std::string_view chunk, size_t& position, std::string_view& longLine) {
    _lines.clear();
    _tokens.clear();
    _nameTokens.clear();
    if (_scratch.size() < kScratchBytes) _scratch.resize(kScratchBytes);
    char* pOut = &_scratch[0];
    while (position < chunk.size() && _tokens.size() < kGroupTokens &&
           static_cast<size_t>(_scratch.data() + kScratchBytes - pOut) >=
               StructureBuilder::kLongLineBytes) {
      const std::string_view line = NextLine(chunk, position);
      if (!CountLine(line, _lineNumber)) return LineCountError(line, _displayName, _lineNumber);
      _current = _lineNumber;
      if (line.size() > StructureBuilder::kLongLineBytes) {
        longLine = line;
        break;
      }
      const size_t first = _tokens.size();
      Error bad =
          _chunkHasNul ? Tokenize(line, _tokens, pOut) : TokenizeWithoutNul(line, _tokens, pOut);
      if (bad.Failed()) {
        _badLine = Error(ErrorKind::kInput, _displayName, _lineNumber, bad.Message());
        position = chunk.size();
        break;
      }
      const size_t count = _tokens.size() - first;
      if (count > 0) AddLine(first, count);
    }
    for (size_t t : _nameTokens) _tokens[t].hash = _names.Hash(_tokens[t].text);
    return Error();
  }

  // Once the first chunk is recorded: room in the arrays for as many rel lines, names and
  // entities to order as the rest of a regular file holds at the same rate, and a little more,
  // so that they are not copied as they grow, nor their pages cleared twice. Room that is
  // never written takes no memory; FinishReading gives it back. Only a guess: room the system
  // does not give (a file far longer than its first chunk suggests, an address-space limit)
  // is left to the arrays' growth.
  void ReserveAhead(uint64_t firstBytes) {
    if (firstBytes == 0 || _fileBytes <= firstBytes) return;
    const auto ahead = [&](size_t count, uint64_t most) {
      const uint64_t wanted = count + count / 8 + 64;
      return static_cast<size_t>(std::min(wanted * (_fileBytes / firstBytes + 1), most));
    };
    // A rel line takes at least 12 bytes, a name or an entity to order at least 2.
    const size_t lines = ahead(_structure.relations.size(), _fileBytes / 12);
    ReserveHoping(_structure.relations, 0, lines);
    ReserveHoping(_structure.relationOfLine, 0, lines);
    ReserveHoping(_structure.relationType, 0, lines);
    ReserveHoping(_structure.relationFileLine, 0, lines);
    const size_t names = ahead(_names.Size(), _fileBytes / 2);
    _names.ReserveIndex(names);
    ReserveHoping(_structure.kinds, 0, names);
    ReserveHoping(_structure.firstLine, 0, names);
    ReserveHoping(_structure.firstRelationLine, 0, names);
    if (!_structure.inputs.empty())
      ReserveHoping(_structure.inputs, 0, ahead(_structure.inputs.size(), _fileBytes / 2));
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

  Error RecordGroup() {
    constexpr size_t kSlotsAhead = 48;
    constexpr size_t kEntriesAhead = 16;
    size_t slotsFetched = 0;
    size_t entriesFetched = 0;
    for (const Line& line : _lines) {
      _current = line.number;
      if (kPrefetch) {
        const size_t slotsWanted = std::min(_nameTokens.size(), line.firstName + kSlotsAhead);
        for (; slotsFetched < slotsWanted; ++slotsFetched)
          _names.PrefetchSlot(_tokens[_nameTokens[slotsFetched]].hash);
        const size_t entriesWanted = std::min(_nameTokens.size(), line.firstName + kEntriesAhead);
        for (; entriesFetched < entriesWanted; ++entriesFetched)
          _names.PrefetchEntry(_tokens[_nameTokens[entriesFetched]].text,
                               _tokens[_nameTokens[entriesFetched]].hash);
      }
      Error bad =
          _builder.Record(Statement{&_tokens[line.firstToken], line.tokenCount}, line.number);
      if (bad.Failed()) return Error(ErrorKind::kInput, _displayName, line.number, bad.Message());
    }
    return Error();
  }

  ChunkReader _reader;
  const std::string& _displayName;
  StructureBuilder _builder;
  Structure& _structure;
  NameTable& _names;
  uint32_t& _current;
  uint64_t _fileBytes;      // of a regular file, else 0
  uint64_t _readBytes = 0;  // in the chunks recorded
  uint32_t _lineNumber = 0;
  std::vector<Line> _lines;
  std::vector<Token> _tokens;
  std::vector<size_t> _nameTokens;  // indices in `_tokens` of the names, in the order of use
  std::string _scratch;
  Error _badLine;
  bool _chunkHasNul = false;
};

}  // namespace

Error ReadStructure(std::FILE* file, const std::string& displayName, Structure& structure,
                    uint32_t& line) {
  line = 1;
  // A name takes at least one byte of the file: room to grow the lookup where it is.
  const uint64_t fileBytes = RegularFileBytes(file);
  structure.names.ReserveSpace(fileBytes);
  return StructureFileReader(file, displayName, structure, line, fileBytes).Read();
}

}  // namespace plmorder
