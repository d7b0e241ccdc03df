// The checked writer of plm-order: output collected in a large buffer and written with fwrite,
// a failed write remembered. Every writer of report/ and the notes on stderr go through it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace plmorder {

// Collects output in a large buffer and writes it with fwrite; remembers a failed write.
class Writer {
 public:
  explicit Writer(std::FILE* file) : _file(file), _exceptions(std::uncaught_exceptions()) {
    _buffer.reserve(kCapacity);
  }
  // Flushes, unless the run is being unwound (memory ran out): half a line is then left out
  // rather than written before the message that tells what happened.
  ~Writer() {
    if (std::uncaught_exceptions() == _exceptions) Flush();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(std::string_view text) {
    _buffer.append(text.data(), text.size());
    if (_buffer.size() >= kCapacity) Flush();
  }
  void Put(char c) {
    _buffer.push_back(c);
    if (_buffer.size() >= kCapacity) Flush();
  }
  void PutNumber(long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Put(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  // False when some write failed.
  bool Flush();
  // The errno of the first failed write, or 0.
  int Error() const { return _error; }

 private:
  static constexpr size_t kCapacity = size_t{1} << 16;
  void Failed();
  std::FILE* _file;
  std::string _buffer;
  int _exceptions;  // in flight when the writer was made
  bool _failed = false;
  int _error = 0;
};

}  // namespace plmorder
