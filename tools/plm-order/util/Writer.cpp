// Flushing the checked writer.

#include "util/Writer.h"

#include <cerrno>

namespace plmorder {

// Empties the buffer even when fwrite falls short; a failure stays remembered, so later flushes
// return false too.
bool Writer::Flush() {
  if (!_buffer.empty()) {
    if (std::fwrite(_buffer.data(), 1, _buffer.size(), _file) != _buffer.size()) Failed();
    _buffer.clear();
  }
  if (std::fflush(_file) != 0) Failed();
  return !_failed;
}

void Writer::Failed() {
  // EIO stands in for a zero errno, so Error() is nonzero after a failure.
  if (!_failed) _error = errno != 0 ? errno : EIO;
  _failed = true;
}

}  // namespace plmorder
