// The line reader both readers drive: a file handed out in chunks of whole lines, read in
// blocks, and the counting of lines against the limits. StructureReader and PairReader use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "util/Error.h"

namespace plmorder {

// The longest line either reader accepts, line break excluded: room for an `order` line of
// 10^6 names of up to 60 bytes.
constexpr size_t kMaxLineBytes = size_t{64} << 20;

// What reads a file's bytes for a ChunkReader when it is not to read them with std::fread on
// the calling thread (the block reader reads a regular file on its threads).
class ChunkFiller {
 public:
  virtual ~ChunkFiller() = default;
  // Reads into [p, p + room), room > 0, and sets `got` to how much it read and `ended` when the
  // file has no more. False on a read error, with `error` its errno.
  virtual bool Read(char* p, size_t room, size_t& got, bool& ended, int& error) = 0;
};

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

  static constexpr size_t kBlockBytes = size_t{1} << 20;

  // `blockBytes`: about how much a chunk holds, when lines are shorter. With `pFiller`, which
  // must outlive the reader, the bytes come from it instead of from `file`.
  explicit ChunkReader(std::FILE* file, size_t blockBytes = kBlockBytes,
                       ChunkFiller* pFiller = nullptr)
      : _file(file), _pFiller(pFiller), _blockBytes(blockBytes) {}

  Status Next(std::string_view& chunk);

  // The errno of a failed read, or 0.
  int Error() const { return _error; }

 private:
  // Keeps the unfinished line at the front and reads on until the buffer is full or the file
  // ends. The buffer grows only while one line does not fit in it, to at most about twice
  // the line length limit. False on a read error.
  bool Fill();

  std::FILE* _file;
  ChunkFiller* _pFiller;
  size_t _blockBytes;
  std::unique_ptr<char[]> _buffer;
  size_t _capacity = 0;
  size_t _begin = 0;
  size_t _end = 0;
  bool _started = false;
  bool _eof = false;
  int _error = 0;
};

// What both readers do with a chunk reader's status other than a chunk: no error at the end of
// the file, else a read error or a line too long after line `lineNumber`.
Error Finished(ChunkReader::Status status, const ChunkReader& reader,
               const std::string& displayName, uint32_t lineNumber);

// Counts a line; false when there are too many, or the line is too long: LineCountError() then
// tells which.
inline bool CountLine(std::string_view line, uint32_t& lineNumber) {
  if (lineNumber == UINT32_MAX - 1) return false;
  ++lineNumber;
  return line.size() <= kMaxLineBytes;
}
Error LineCountError(std::string_view line, const std::string& displayName, uint32_t lineNumber);

// The size of `file` when it is a regular file, else 0: a bound on how many names it can hold,
// for reserving address space.
uint64_t RegularFileBytes(std::FILE* file);

// The next line of `chunk` from `position` on, without its line break; moves `position` past it.
std::string_view NextLine(std::string_view chunk, size_t& position);

}  // namespace plmorder
