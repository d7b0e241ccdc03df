// A streaming JSON writer for the --json output: it places the commas, the line breaks and the
// indentation, and escapes every string in one place. Nothing of the document is kept but the
// stack of open containers; the text goes straight to a Writer. Used by report/Json.cpp.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "util/Writer.h"

namespace plmorder {

class JsonWriter {
 public:
  // How the elements of a container are laid out: each on a line of its own, indented by its
  // depth, or one after the other on the line of the container.
  enum class Layout : uint8_t { kLines, kInline };

  explicit JsonWriter(Writer& out) : _out(out), _exceptions(std::uncaught_exceptions()) {}
  // Hands what is staged to the Writer, unless the run is being unwound (memory ran out), as
  // the Writer does: handing it on might allocate.
  ~JsonWriter() {
    if (std::uncaught_exceptions() == _exceptions) Drain();
  }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject(Layout layout = Layout::kInline);
  void EndObject();
  void BeginArray(Layout layout = Layout::kInline);
  void EndArray();
  // The key of the next member of the open object. REQUIRES: printable ASCII other than the
  // quote and the backslash, as the writers' own keys are: it is written without escapes.
  // Inline, so that the size of a literal key is known where it is copied.
  void Key(std::string_view key) {
    Separate();
    if (key.size() + 4 > sizeof _stage - _staged) {
      Put('"');
      Put(key);
      Put("\": ");
    } else {
      char* pAt = _stage + _staged;
      *pAt = '"';
      std::memcpy(pAt + 1, key.data(), key.size());
      std::memcpy(pAt + 1 + key.size(), "\": ", 3);
      _staged += key.size() + 4;
    }
    _afterKey = true;
  }
  // Values: each is an element of the open array or the value of the last Key.
  void String(std::string_view text);
  void Number(long long value) {
    Separate();
    constexpr size_t kDigits = 24;
    if (kDigits > sizeof _stage - _staged) Drain();
    _staged = static_cast<size_t>(
        std::to_chars(_stage + _staged, _stage + _staged + kDigits, value).ptr - _stage);
  }
  // A key and its value in one call.
  void Member(std::string_view key, std::string_view text) {
    Key(key);
    String(text);
  }
  void Member(std::string_view key, long long value) {
    Key(key);
    Number(value);
  }
  // Ends the document with a line break and hands it all to the Writer. REQUIRES: every
  // container closed.
  void Finish() {
    Put('\n');
    Drain();
  }

  // The text goes through a small stage, so that the many short pieces of a document reach
  // the Writer in blocks: public for the string escaping, which writes to either.
  void Put(std::string_view text) {
    if (text.size() > sizeof _stage - _staged) {
      Drain();
      if (text.size() > sizeof _stage) {
        _out.Put(text);
        return;
      }
    }
    std::memcpy(_stage + _staged, text.data(), text.size());
    _staged += text.size();
  }
  void Put(char c) {
    if (_staged == sizeof _stage) Drain();
    _stage[_staged++] = c;
  }

 private:
  struct Open {
    Layout layout;
    bool empty;
  };
  // Before a value or a key: the comma and the line break its place asks for.
  void Separate() {
    if (_afterKey) {
      _afterKey = false;
      return;
    }
    SeparateElement();
  }
  void SeparateElement();
  void Begin(char bracket, Layout layout);
  void End(char bracket);

  void Drain();

  Writer& _out;
  int _exceptions;  // in flight when the writer was made
  char _stage[4096];
  size_t _staged = 0;
  std::vector<Open> _open;
  bool _afterKey = false;  // the next value belongs to a key already written
};

// `text` as a JSON string, quotes included: bytes that are no valid UTF-8 become U+FFFD.
void PutJsonString(Writer& out, std::string_view text);

}  // namespace plmorder
