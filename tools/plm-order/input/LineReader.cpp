// Reading in blocks and handing out whole lines.

#include "input/LineReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/Text.h"

namespace plmorder {

ChunkReader::Status ChunkReader::Next(std::string_view& chunk) {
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

bool ChunkReader::Fill() {
  const size_t pending = _end - _begin;
  if (_begin > 0) {
    std::memmove(_buffer.get(), _buffer.get() + _begin, pending);
    _begin = 0;
    _end = pending;
  }
  if (_capacity - _end < _blockBytes / 2) {
    const size_t capacity =
        std::max(_blockBytes, std::min(2 * _capacity, kMaxLineBytes + _blockBytes));
    std::unique_ptr<char[]> buffer(new char[capacity]);
    if (_end > 0) std::memcpy(buffer.get(), _buffer.get(), _end);
    _buffer = std::move(buffer);
    _capacity = capacity;
  }
  const bool first = !_started;
  _started = true;
  if (_pFiller != nullptr) {
    size_t got = 0;
    if (!_pFiller->Read(_buffer.get() + _end, _capacity - _end, got, _eof, _error)) return false;
    _end += got;
  }
  while (_pFiller == nullptr && _end < _capacity && !_eof) {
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

Error Finished(ChunkReader::Status status, const ChunkReader& reader,
               const std::string& displayName, uint32_t lineNumber) {
  if (status == ChunkReader::Status::kEnd) return Error();
  if (status == ChunkReader::Status::kLineTooLong)
    return Error(ErrorKind::kInput, displayName, lineNumber + 1,
                 "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
  return Error(ErrorKind::kInput,
               "cannot read " + Printable(displayName) + ": " + std::strerror(reader.Error()));
}

Error LineCountError(std::string_view line, const std::string& displayName, uint32_t lineNumber) {
  if (line.size() <= kMaxLineBytes)
    return Error(ErrorKind::kInput, displayName, 0, "too many lines");
  return Error(ErrorKind::kInput, displayName, lineNumber,
               "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
}

uint64_t RegularFileBytes(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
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

}  // namespace plmorder
